#include "images/hex_reader.h"

#include <cerrno>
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
// the file (or on a read error) when no character was read. `line` counts the
// line ends passed; the token starts on line `token_line`.
bool ReadToken(std::FILE* file, char (&token)[kTokenCapacity + 1], int& line, int& token_line) {
  int c = std::fgetc(file);
  while (c != EOF && IsWhiteSpace(c)) {
    if (c == '\n') ++line;
    c = std::fgetc(file);
  }
  token_line = line;
  size_t length = 0;
  while (c != EOF && !IsWhiteSpace(c)) {
    token[length++] = static_cast<char>(c);
    if (length == kTokenCapacity) break;
    c = std::fgetc(file);
  }
  // The white space (or EOF) that ended the token is consumed, as a run of white
  // space before the next token would be skipped anyway.
  if (c == '\n') ++line;
  token[length] = '\0';
  return length > 0;
}

// A rejected record: a character that is no hex digit names the fault before
// the checksum that it spoiled.
HexRecordFault Rejected(const char* token, size_t length, HexRecordFault fault) {
  for (size_t pos = 1; pos < length; ++pos) {
    if (HexDigitValue(token[pos]) < 0) return HexRecordFault::BadDigit;
  }
  return fault;
}

const char* FaultText(HexRecordFault fault) {
  switch (fault) {
    case HexRecordFault::None:
      return "accepted";
    case HexRecordFault::NoColon:
      return "a record must start with ':'";
    case HexRecordFault::TooShort:
      return "record too short";
    case HexRecordFault::BadDigit:
      return "not a hex digit (0-9, A-F; upper case only)";
    case HexRecordFault::Checksum:
      return "checksum error";
    case HexRecordFault::RecordType:
      return "record type not supported (00, 01 and 04 only)";
    case HexRecordFault::Truncated:
      return "record shorter than its byte count";
  }
  return "";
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
  return CheckHexRecord(list, token) == HexRecordFault::None;
}

HexRecordFault CheckHexRecord(ProgramWordList& list, const char* token) {
  if (token == nullptr || token[0] != ':') return HexRecordFault::NoColon;
  const size_t length = std::strlen(token);
  if (length < 11) return Rejected(token, length, HexRecordFault::TooShort);

  // Every pair after the colon, checksum byte and anything after it included;
  // a pair with a non-digit (or a lone last character) counts 0xFF.
  unsigned sum = 0;
  for (size_t pos = 1; pos < length; pos += 2) {
    const char second = pos + 1 < length ? token[pos + 1] : '\0';
    sum += static_cast<unsigned>(HexFieldValue(token[pos], second, '0', '0')) & 0xFFu;
  }
  if ((sum & 0xFFu) != 0) return Rejected(token, length, HexRecordFault::Checksum);

  const int count = HexFieldValue(token[1], token[2], '0', '0');
  const int address = HexFieldValue(token[5], token[6], token[3], token[4]);
  const int type = HexFieldValue(token[7], token[8], '0', '0');

  if (type != 0) {
    if (type == 1 || type == 4) return HexRecordFault::None;
    return Rejected(token, length, HexRecordFault::RecordType);
  }

  // A record whose data and checksum do not fit in the token is a truncated one.
  if (count > 0 && 11 + 2 * static_cast<size_t>(count) > length) {
    return Rejected(token, length, HexRecordFault::Truncated);
  }

  const int words = count / 2;  // -1 gives none; an odd last byte is ignored
  const int base = address < 0 ? 0 : address / 2;
  for (int i = 0; i < words; ++i) {
    const char* p = token + 9 + 4 * i;
    const int value = HexFieldValue(p[0], p[1], p[2], p[3]);
    list.AppendPair(static_cast<uint16_t>((base + i) & 0xFFFF),
                    value < 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(value));
  }
  return HexRecordFault::None;
}

bool ReadHexFile(ProgramWordList& list, const char* path) {
  HexReadError ignored;
  return ReadHexFile(list, path, ignored);
}

bool ReadHexFile(ProgramWordList& list, const char* path, HexReadError& error) {
  error = HexReadError{};
  list.Clear();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error.kind = HexReadError::Kind::CannotOpen;
    error.error = errno;
    return false;
  }

  char token[kTokenCapacity + 1];
  bool result = false;
  bool any = false;
  int line = 1;
  int token_line = 1;
  while (ReadToken(file, token, line, token_line)) {
    any = true;
    const HexRecordFault fault = CheckHexRecord(list, token);
    result = fault == HexRecordFault::None;
    if (!result) {
      error.kind = HexReadError::Kind::BadRecord;
      error.line = token_line;
      error.fault = fault;
      error.record = token;
      break;
    }
    // The end-of-file record ends the file: the comment lines that some
    // compilers write after it are not read.
    if (HexFieldValue(token[7], token[8], '0', '0') == 1) break;
  }
  // A read error means part of the file was never seen: not a good read.
  if (std::ferror(file)) {
    result = false;
    error = HexReadError{};
    error.kind = HexReadError::Kind::ReadFailed;
    error.error = errno != 0 ? errno : EIO;
  } else if (!any) {
    error.kind = HexReadError::Kind::NoRecords;
  }
  std::fclose(file);
  return result;
}

namespace {

// The record as it may be shown: control bytes as \xNN, long ones shortened.
std::string Shown(const std::string& record) {
  constexpr size_t kShownLength = 48;
  std::string shown;
  for (size_t i = 0; i < record.size() && i < kShownLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(record[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  if (record.size() > kShownLength) shown += "...";
  return shown;
}

}  // namespace

std::string DescribeHexReadError(const HexReadError& error) {
  switch (error.kind) {
    case HexReadError::Kind::None:
      return "no error";
    case HexReadError::Kind::CannotOpen:
    case HexReadError::Kind::ReadFailed:
      return std::strerror(error.error);
    case HexReadError::Kind::NoRecords:
      return "the file holds no records";
    case HexReadError::Kind::BadRecord:
      return "line " + std::to_string(error.line) + ": " + FaultText(error.fault) + " in '" +
             Shown(error.record) + "'";
  }
  return {};
}

}  // namespace quilmet
