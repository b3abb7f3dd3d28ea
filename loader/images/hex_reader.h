// Intel HEX reader for quilmet's program word list (upper-case digits only).
#pragma once

#include "images/program_word_list.h"

namespace quilmet {

// Fills `list` from the file; true when it holds at least one record and every
// record was accepted. Pairs before a rejected record stay in the list.
bool ReadHexFile(ProgramWordList& list, const char* path);
bool ParseHexRecord(ProgramWordList& list, const char* token);
int HexDigitValue(char c);
int HexFieldValue(char c1, char c2, char c3, char c4);

}  // namespace quilmet
