// A path as the window keeps it: at most 511 characters and a NUL.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quilmet {

struct PathBuffer {
  static constexpr size_t kSize = 512;
  char text[kSize] = {};

  PathBuffer() = default;
  explicit PathBuffer(std::string_view s) { Set(s); }
  // Stores `s`, cut to its first 511 characters (and at an embedded NUL).
  void Set(std::string_view s) {
    size_t n = s.size() < kSize - 1 ? s.size() : kSize - 1;
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
  }
  const char* c_str() const { return text; }
  size_t length() const { return std::strlen(text); }
  // A stored path of one character or less stands for no file.
  bool NamesFile() const { return length() > 1; }
};

}  // namespace quilmet
