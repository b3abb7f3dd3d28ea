#include "images/counted_string.h"

#include <cstring>

#include "images/little_endian.h"

namespace quilmet {

namespace {
constexpr int32_t kWriteLimit = 2048;
constexpr int32_t kLongestRead = 511;
}  // namespace

int32_t BoundedLength(const char* text, int32_t limit) {
  if (text == nullptr || limit <= 0) return 0;
  int32_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

void WriteCountedString(const char* text, std::FILE* file) {
  const int32_t length = BoundedLength(text, kWriteLimit);
  WriteLittleEndian32(static_cast<uint32_t>(length), file);
  if (length > 0) std::fwrite(text, 1, static_cast<size_t>(length), file);
}

bool ReadCountedString(char (&buffer)[512], std::FILE* file) {
  uint32_t raw_length = 0;
  if (!ReadLittleEndian32(file, raw_length)) return false;
  const auto length = static_cast<int32_t>(raw_length);
  if (length < 0 || length > kLongestRead) return false;
  // Read aside first so a short file leaves the caller's buffer as it was.
  char text[512];
  if (std::fread(text, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
    return false;
  }
  std::memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = '\0';
  return true;
}

}  // namespace quilmet
