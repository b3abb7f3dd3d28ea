// Little-endian bytes for the binary files the tests build by hand.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

inline std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

inline std::string Le16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// `text` behind its length, as quilmet's files store a string.
inline std::string Counted(const std::string& text) {
  return Le32(static_cast<uint32_t>(text.size())) + text;
}

}  // namespace test_support
