// ReadDataFile: a good read holds exactly the promised records, a failed one
// holds nothing, and no count makes it reserve more than the file can fill.
#include <cstdint>
#include <cstring>

#include "fuzz_input_file.h"
#include "images/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile file("dat");
  static quilmet::DataFileImage image;

  const bool ok = quilmet::ReadDataFile(image, file.Fill(data, size));
  if (!ok) {
    if (image.element_count != 0 || image.elements) __builtin_trap();
    if (size >= 4) {
      const uint64_t n = data[0] | data[1] << 8 | data[2] << 16 | uint64_t{data[3]} << 24;
      if (4 + 8 * n <= size) __builtin_trap();  // a backed count must read
    }
    return 0;
  }
  if (size < 4) __builtin_trap();
  const uint64_t n = data[0] | data[1] << 8 | data[2] << 16 | uint64_t{data[3]} << 24;
  if (image.element_count != 2 * n || 4 + 8 * n > size) __builtin_trap();
  if (n > 0 && !image.elements) __builtin_trap();
  for (uint32_t i = 0; i < image.element_count; ++i) {
    const uint8_t* p = data + 4 + 4 * i;
    const uint32_t expected = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
    if (image.elements[i] != expected) __builtin_trap();
  }
  return 0;
}
