// Files for the reliability tests: a fresh temporary folder per test and the
// HEX and data files the jobs read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quilmet::reliability {

// A folder of its own, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reliability-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

// One Intel HEX data record (upper case) for `words` starting at word `address`.
inline std::string HexRecord(uint16_t word_address, const std::vector<uint16_t>& words) {
  const unsigned byte_address = 2u * word_address;
  std::vector<unsigned> bytes = {static_cast<unsigned>(2 * words.size()),
                                 (byte_address >> 8) & 0xFF, byte_address & 0xFF, 0};
  for (uint16_t word : words) {
    bytes.push_back(word & 0xFF);
    bytes.push_back(word >> 8);
  }
  unsigned sum = 0;
  for (unsigned b : bytes) sum += b;
  bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
  std::string line = ":";
  char digits[3];
  for (unsigned b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b & 0xFF);
    line += digits;
  }
  return line + "\r\n";
}

// A HEX file of (word address, value) pairs, eight words to a record where the
// addresses run on, and an end record.
inline std::string HexFileText(const std::vector<std::pair<uint16_t, uint16_t>>& words) {
  std::string text;
  size_t i = 0;
  while (i < words.size()) {
    std::vector<uint16_t> run = {words[i].second};
    const uint16_t start = words[i].first;
    ++i;
    while (i < words.size() && run.size() < 8 && words[i].first == start + run.size()) {
      run.push_back(words[i].second);
      ++i;
    }
    text += HexRecord(start, run);
  }
  return text + ":00000001FF\r\n";
}

}  // namespace quilmet::reliability
