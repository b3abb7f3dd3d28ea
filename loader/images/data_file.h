// The ".dat" data file: a count N, then N (address, value) pairs, all unsigned
// 32-bit little-endian elements.
#pragma once

#include <cstdint>
#include <memory>

namespace quilmet {

struct DataFileImage {
  uint32_t element_count = 0;            // 2 * N
  std::unique_ptr<uint32_t[]> elements;  // address, value, address, value, ...
  void Release() {
    elements.reset();
    element_count = 0;
  }
};

// Replaces the image with the file's records; on failure the image is empty.
bool ReadDataFile(DataFileImage& image, const char* path);

// Writes `pair_count` pairs (2 * pair_count elements) as a data file. True when
// the whole file was written and closed.
bool WriteDataFile(const char* path, const uint32_t* elements, uint32_t pair_count);

}  // namespace quilmet
