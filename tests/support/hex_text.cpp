#include "support/hex_text.h"

#include <cstdio>

namespace test_support {
namespace {

std::string Record(uint32_t word_address, const std::vector<uint16_t>& words,
                   const std::string& line_end) {
  std::vector<int> bytes;
  for (uint16_t word : words) {
    bytes.push_back(word & 0xFF);
    bytes.push_back(word >> 8);
  }
  return HexRecordText(static_cast<int>(bytes.size()), 2u * word_address, 0, bytes, line_end);
}

}  // namespace

std::string HexRecordText(int count, uint32_t byte_address, int type, const std::vector<int>& data,
                          const std::string& line_end) {
  char text[16];
  std::snprintf(text, sizeof text, ":%02X%04X%02X", count & 0xFF,
                static_cast<unsigned>(byte_address & 0xFFFF), type & 0xFF);
  std::string line = text;
  unsigned sum = static_cast<unsigned>(count) + ((byte_address >> 8) & 0xFF) +
                 (byte_address & 0xFF) + static_cast<unsigned>(type);
  for (int byte : data) {
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte & 0xFF));
    line += text;
    sum += static_cast<unsigned>(byte);
  }
  std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text + line_end;
}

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
