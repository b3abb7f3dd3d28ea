// The ".dat" data file: a count N, then N (address, value) pairs, all unsigned
// 32-bit little-endian elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quilmet {

struct DataFileImage {
  uint32_t element_count = 0;            // 2 * N
  std::unique_ptr<uint32_t[]> elements;  // address, value, address, value, ...
  void Release() {
    elements.reset();
    element_count = 0;
  }
};

// Why a data file was not read.
struct DataReadError {
  enum class Kind {
    None,
    CannotOpen,    // `error` holds errno
    ReadFailed,    // reading failed part-way; `error` holds errno
    NoCount,       // shorter than the 4 bytes of the record count
    ShortRecords,  // the count promises more records than the file holds
    TooLarge,      // no memory for the records the count promises
  };
  Kind kind = Kind::None;
  int error = 0;
  uint32_t records_promised = 0;
  uint32_t records_found = 0;  // whole records present (ShortRecords)
};

// One line of English for the user, such as "the count says 3 records, the
// file holds 2 (record 3 is missing)".
std::string DescribeDataReadError(const DataReadError& error);

// Replaces the image with the file's records; on failure the image is empty.
bool ReadDataFile(DataFileImage& image, const char* path);
// ReadDataFile that also tells why it failed.
bool ReadDataFile(DataFileImage& image, const char* path, DataReadError& error);

// Writes `pair_count` pairs (2 * pair_count elements) as a data file. True when
// the whole file was written and closed.
bool WriteDataFile(const char* path, const uint32_t* elements, uint32_t pair_count);

}  // namespace quilmet
