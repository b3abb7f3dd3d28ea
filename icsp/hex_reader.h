// brantok's Intel HEX reader: records of type 00 (data), 01 (end of file) and
// 04 (extended linear address) fill the MemoryImage by word address (byte
// address div 2). Lines end at CR, LF or CR LF; Ctrl-Z ends the file, and so
// does the end-of-file record: what follows it (the comment lines some
// compilers append) is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "memory_image.h"

namespace brantok {

// Characters of a line that count; the rest of a longer line is skipped.
constexpr size_t kMaxHexLine = 255;

// What one file's records carry from line to line.
// What one file's records carry from line to line, and what the file held
// that the image has no cell for (for the checks against the chip).
struct HexReadState {
  uint16_t upper_address = 0;  // from the last type-04 record
  bool ended = false;          // an end-of-file record was accepted
  // Words below 64K at word addresses without a cell (0x2004-0x2006,
  // 0x2008-0x20FF, 0x2200 and up): how many, the first and the last.
  uint32_t outside_words = 0;
  uint32_t first_outside = 0;
  uint32_t last_outside = 0;
  // Words of data records above 64K (under an upper address other than 0),
  // and the byte address of the first.
  uint32_t above_64k_words = 0;
  uint32_t first_above_64k = 0;
};

// 0..15 for a hexadecimal digit (either case), -1 otherwise.
int32_t HexCharValue(char c);
// The 16-bit number with low byte c1c2 and high byte c3c4, or -1.
int32_t HexWordValue(char c1, char c2, char c3, char c4);

// Interprets one line and applies it to the image; false when it is rejected.
// Data under an upper linear address other than 0 lie outside the chip and
// are dropped.
bool LoadHexLine(MemoryImage& image, std::string_view line, HexReadState& state);

// Clears the image and reads the whole text; false at the first rejected line
// (what earlier lines stored stays). facts, if given, gets the reading's end
// state.
bool LoadHexText(MemoryImage& image, std::string_view text, HexReadState* facts = nullptr);

// The same from a file. False, with the image untouched, when the path is
// empty or the file cannot be opened; false too when reading it fails.
bool LoadHexFile(MemoryImage& image, const std::string& path, HexReadState* facts = nullptr);

}  // namespace brantok
