#include "support/hex_text.h"

#include <cstdio>

namespace test_support {
namespace {

std::string Record(uint32_t word_address, const std::vector<uint16_t>& words,
                   const std::string& line_end) {
  const uint32_t byte_address = 2u * word_address;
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
  return line + line_end;
}

}  // namespace

std::string HexRecord(uint32_t word_address, const std::vector<uint16_t>& words) {
  return Record(word_address, words, "\r\n");
}

std::string HexFileText(const std::vector<std::pair<uint32_t, uint16_t>>& words,
                        const std::string& line_end) {
  std::string text;
  size_t i = 0;
  while (i < words.size()) {
    std::vector<uint16_t> run = {words[i].second};
    const uint32_t start = words[i].first;
    ++i;
    while (i < words.size() && run.size() < 8 && words[i].first == start + run.size()) {
      run.push_back(words[i].second);
      ++i;
    }
    text += Record(start, run, line_end);
  }
  return text + ":00000001FF" + line_end;
}

std::string HexFileText(const std::map<uint32_t, uint16_t>& words, const std::string& line_end) {
  return ":020000040000FA" + line_end +
         HexFileText(std::vector<std::pair<uint32_t, uint16_t>>(words.begin(), words.end()),
                     line_end);
}

}  // namespace test_support
