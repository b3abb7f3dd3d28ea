#include "images/hex_reader.h"

#include <cstdio>
#include <cstring>

namespace quilmet {

namespace {

constexpr size_t kTokenCapacity = 255;  // characters, plus the NUL

// The C locale's white space, fixed here so a locale set by the GUI toolkit
// cannot change how files are split.
bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the next run of non-white-space characters, at most kTokenCapacity of
// them; the rest of a longer run is left for the next call. False at the end of
// the file (or on a read error) when no character was read.
bool ReadToken(std::FILE* file, char (&token)[kTokenCapacity + 1]) {
  int c = std::fgetc(file);
  while (c != EOF && IsWhiteSpace(c)) c = std::fgetc(file);
  size_t length = 0;
  while (c != EOF && !IsWhiteSpace(c)) {
    token[length++] = static_cast<char>(c);
    if (length == kTokenCapacity) break;
    c = std::fgetc(file);
  }
  // The white space (or EOF) that ended the token is consumed, as a run of white
  // space before the next token would be skipped anyway.
  token[length] = '\0';
  return length > 0;
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int HexFieldValue(char c1, char c2, char c3, char c4) {
  const int v1 = HexDigitValue(c1);
  const int v2 = HexDigitValue(c2);
  const int v3 = HexDigitValue(c3);
  const int v4 = HexDigitValue(c4);
  if (v1 < 0 || v2 < 0 || v3 < 0 || v4 < 0) return -1;
  return 16 * v1 + v2 + 4096 * v3 + 256 * v4;
}

bool ParseHexRecord(ProgramWordList& list, const char* token) {
  if (token == nullptr || token[0] != ':') return false;
  const size_t length = std::strlen(token);
  if (length < 11) return false;

  // Every pair after the colon, checksum byte and anything after it included;
  // a pair with a non-digit (or a lone last character) counts 0xFF.
  unsigned sum = 0;
  for (size_t pos = 1; pos < length; pos += 2) {
    const char second = pos + 1 < length ? token[pos + 1] : '\0';
    sum += static_cast<unsigned>(HexFieldValue(token[pos], second, '0', '0')) & 0xFFu;
  }
  if ((sum & 0xFFu) != 0) return false;

  const int count = HexFieldValue(token[1], token[2], '0', '0');
  const int address = HexFieldValue(token[5], token[6], token[3], token[4]);
  const int type = HexFieldValue(token[7], token[8], '0', '0');

  if (type != 0) return type == 1 || type == 4;

  // A record whose data and checksum do not fit in the token is a truncated one.
  if (count > 0 && 11 + 2 * static_cast<size_t>(count) > length) return false;

  const int words = count / 2;  // -1 gives none; an odd last byte is ignored
  const int base = address < 0 ? 0 : address / 2;
  for (int i = 0; i < words; ++i) {
    const char* p = token + 9 + 4 * i;
    const int value = HexFieldValue(p[0], p[1], p[2], p[3]);
    list.AppendPair(static_cast<uint16_t>((base + i) & 0xFFFF),
                    value < 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(value));
  }
  return true;
}

bool ReadHexFile(ProgramWordList& list, const char* path) {
  list.Clear();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;

  char token[kTokenCapacity + 1];
  bool result = false;
  while (ReadToken(file, token)) {
    result = ParseHexRecord(list, token);
    if (!result) break;
    // The end-of-file record ends the file: the comment lines that some
    // compilers write after it are not read.
    if (HexFieldValue(token[7], token[8], '0', '0') == 1) break;
  }
  // A read error means part of the file was never seen: not a good read.
  if (std::ferror(file)) result = false;
  std::fclose(file);
  return result;
}

}  // namespace quilmet
