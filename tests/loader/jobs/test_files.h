// Files for the job tests: a fresh temporary folder per test, HEX and data files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quilmet::testing {

// A path in a folder of its own for the running test (the folder exists, the
// file does not).
std::string TempPath(const std::string& file_name);

// An Intel HEX file with one record per (word address, word value) pair and an
// end record; word addresses below 0x8000.
void WriteHexFile(const std::string& path, const std::vector<std::pair<uint16_t, uint16_t>>& words);

// A data file: the pair count, then the elements (address, value, ...).
void WriteDataFileElements(const std::string& path, const std::vector<uint32_t>& elements);

// The whole file as little-endian 32-bit elements (count first), or nothing if
// it cannot be read or its length is not a multiple of 4.
std::optional<std::vector<uint32_t>> ReadElements(const std::string& path);

bool FileExists(const std::string& path);

}  // namespace quilmet::testing
