// Counted strings of quilmet's files: a 32-bit little-endian length, then the
// characters, no NUL.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quilmet {

int32_t BoundedLength(const char* text, int32_t limit);
void WriteCountedString(const char* text, std::FILE* file);
// Reads into a buffer of 512 characters; fails and leaves the buffer unchanged
// when the length lies outside 0..511 or the file ends early.
bool ReadCountedString(char (&buffer)[512], std::FILE* file);

}  // namespace quilmet
