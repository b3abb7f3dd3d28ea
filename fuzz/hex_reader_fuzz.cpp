// ReadHexFile on whole files, and ParseHexRecord on single tokens.
#include <cstdint>
#include <cstring>

#include "fuzz_input_file.h"
#include "images/hex_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile file("hex");
  static quilmet::ProgramWordList list;

  const bool ok = quilmet::ReadHexFile(list, file.Fill(data, size));
  const int32_t slots = list.SlotCount();
  if (slots < 0 || slots % 2 != 0 || slots > quilmet::ProgramWordList::kSlots) __builtin_trap();
  if (size == 0 && ok) __builtin_trap();
  uint16_t address, value;
  int32_t handed = 0;
  while (list.NextPair(address, value)) handed += 2;
  if (handed != slots) __builtin_trap();

  // The same bytes as one token, cut where the reader would cut them.
  char token[256];
  const size_t length = size < 255 ? size : 255;
  std::memcpy(token, data, length);
  token[length] = '\0';
  list.Clear();
  if (quilmet::ParseHexRecord(list, token) && token[0] != ':') __builtin_trap();
  return 0;
}
