// Byte-by-byte little-endian reading and writing of 32-bit values on stdio
// streams, so quilmet's files look the same whatever the host's byte order.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quilmet {

inline void StoreLittleEndian32(uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t LoadLittleEndian32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// True when all four bytes were written.
inline bool WriteLittleEndian32(uint32_t value, std::FILE* file) {
  unsigned char bytes[4];
  StoreLittleEndian32(value, bytes);
  return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

// True when four whole bytes were read; `value` is untouched otherwise.
inline bool ReadLittleEndian32(std::FILE* file, uint32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  value = LoadLittleEndian32(bytes);
  return true;
}

}  // namespace quilmet
