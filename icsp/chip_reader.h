// Reading a chip back: program memory and data EEPROM (as many as the device
// ID says), the ID locations and the configuration word, with read commands
// only (Load Configuration and Increment Address move the address counter;
// nothing is loaded for programming and no cycle is started). The contents
// become an Intel HEX file that brantok loads back unchanged, or are checked
// for being erased.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_id.h"
#include "line_driver.h"
#include "memory_image.h"
#include "text_screen.h"

namespace brantok {

struct ChipContents {
  uint16_t device_id = 0;
  ChipSizes sizes;
  std::vector<uint16_t> program;  // ProgramSize words
  std::vector<uint8_t> eeprom;    // EepromSize bytes
  uint16_t ids[MemoryImage::kIdCount] = {MemoryImage::kErasedWord, MemoryImage::kErasedWord,
                                         MemoryImage::kErasedWord, MemoryImage::kErasedWord};
  uint16_t config = MemoryImage::kErasedWord;
  // What the configuration word says: protected memory reads as zeros.
  bool code_protected = false;
  bool eeprom_protected = false;
};

// Reads the chip whose device ID was read in this programming-mode session;
// each part in a programming-mode session of its own. Draws the read bars
// (program memory on the top bar, EEPROM on the right one) and the
// identification line. The programming voltage stays on.
ChipContents ReadChip(IcspLines& lines, uint16_t base, uint16_t device_id, TextScreen& screen);

// INHX32: an extended linear address record of 0, then the words at byte
// address 2 x word (program memory, the ID locations at 0x4000, the
// configuration word at 0x400E) and each EEPROM byte as a word at 0x4200 +
// 2 n; 16 data bytes per record, upper-case digits, CR LF, the end record
// last. Eight-word blocks that are wholly erased are left out; the ID
// locations and the configuration word are always written.
std::string ChipHexText(const ChipContents& contents);

// The first location that is not erased, as a PIC address (EEPROM byte n as
// 0x2100 + n), with what it holds; none when the chip is blank.
struct NonBlank {
  bool found = false;
  uint32_t address = 0;
  uint16_t value = 0;
};
NonBlank FirstNonBlank(const ChipContents& contents);

}  // namespace brantok
