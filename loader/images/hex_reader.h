// Intel HEX reader for quilmet's program word list (upper-case digits only).
#pragma once

#include "images/program_word_list.h"

namespace quilmet {

// Fills `list` from the file; true when it holds at least one record and every
// record up to the end-of-file record (or the end of the file) was accepted;
// nothing after an end-of-file record is read. Pairs before a rejected record
// stay in the list.
bool ReadHexFile(ProgramWordList& list, const char* path);
// Checks one record (checksum over every character pair of the token) and
// appends its words; types 01 and 04 are accepted and store nothing. A data
// record whose bytes do not all fit in the token is rejected as truncated.
bool ParseHexRecord(ProgramWordList& list, const char* token);
// '0'-'9' and 'A'-'F'; anything else (lower case included) gives -1.
int HexDigitValue(char c);
// Low byte c1c2, high byte c3c4; -1 when any of them is not a hex digit.
int HexFieldValue(char c1, char c2, char c3, char c4);

}  // namespace quilmet
