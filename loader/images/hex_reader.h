// Intel HEX reader for quilmet's program word list (upper-case digits only).
#pragma once

#include <string>

#include "images/program_word_list.h"

namespace quilmet {

// Why a record was rejected.
enum class HexRecordFault {
  None,        // accepted
  NoColon,     // does not start with ':'
  TooShort,    // fewer than 11 characters
  BadDigit,    // a character that is not an upper-case hex digit
  Checksum,    // the bytes do not sum to 0
  RecordType,  // a type other than 00, 01 and 04
  Truncated,   // the byte count asks for more data than the record holds
};

// Why a HEX file was not read, and where.
struct HexReadError {
  enum class Kind {
    None,
    CannotOpen,  // the file could not be opened (`error` holds errno)
    ReadFailed,  // reading failed part-way (`error` holds errno)
    NoRecords,   // the file holds no record at all
    BadRecord,   // the record on `line` was rejected for `fault`
  };
  Kind kind = Kind::None;
  int error = 0;
  int line = 0;  // 1 = the first line
  HexRecordFault fault = HexRecordFault::None;
  std::string record;  // the rejected record (at most 255 characters)
};

// One line of English for the user, such as "line 3: checksum error in
// ':02001000FF3FB1'" or "No such file or directory".
std::string DescribeHexReadError(const HexReadError& error);

// Fills `list` from the file; true when it holds at least one record and every
// record up to the end-of-file record (or the end of the file) was accepted;
// nothing after an end-of-file record is read. Pairs before a rejected record
// stay in the list.
bool ReadHexFile(ProgramWordList& list, const char* path);
// ReadHexFile that also tells why it failed.
bool ReadHexFile(ProgramWordList& list, const char* path, HexReadError& error);
// Checks one record (checksum over every character pair of the token) and
// appends its words; types 01 and 04 are accepted and store nothing. A data
// record whose bytes do not all fit in the token is rejected as truncated.
bool ParseHexRecord(ProgramWordList& list, const char* token);
// ParseHexRecord that tells why it rejected the record.
HexRecordFault CheckHexRecord(ProgramWordList& list, const char* token);
// '0'-'9' and 'A'-'F'; anything else (lower case included) gives -1.
int HexDigitValue(char c);
// Low byte c1c2, high byte c3c4; -1 when any of them is not a hex digit.
int HexFieldValue(char c1, char c2, char c3, char c4);

}  // namespace quilmet
