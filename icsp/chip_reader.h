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

// What the configuration word protects: the older parts' CP1:CP0 in bits
// 13:12 and 5:4 (11 is off), the A parts' CP in bit 13; CPD (bit 8) = 0
// protects the EEPROM on both.
bool CodeProtected(uint16_t config, ChipFamily family);
bool EepromProtected(uint16_t config);

// The top block of program memory, where a bootloader lives (ZAVADEC in
// 0x1E00-0x1FFF of an 8K chip), and ZAVADEC's mark at its end: RETLW 'Z',
// RETLW 'A' in the block's words 508 and 509 (0x1FFC, 0x1FFD).
constexpr int32_t kTopBlockWords = 512;
constexpr int32_t kSignatureOffset = 508;
constexpr uint16_t kSignature[2] = {0x345A, 0x3441};
constexpr int32_t TopBlockFirst(const ChipSizes& sizes) {
  return sizes.ProgramSize - kTopBlockWords;
}

// What a chip holds that its erase takes away, read before the erase.
struct ChipBeforeErase {
  uint16_t config = MemoryImage::kErasedWord;
  bool code_protected = false;
  bool eeprom_protected = false;
  bool top_block_read = false;  // the top block was looked at
  bool top_block_used = false;  // it holds a word that is not erased
  uint32_t first_top_word = 0;  // the first such word's address
  bool signature = false;       // ZAVADEC's mark is there
};

// Reads the configuration word right after ReadDeviceId (the address counter
// at 0x2006) and, when look_at_top_block is set and the chip is not
// code-protected (protected words read 0), the top block of program memory
// in a programming-mode session of its own. Read commands only.
ChipBeforeErase ReadBeforeErase(IcspLines& lines, uint16_t base, const ChipSizes& sizes,
                                bool look_at_top_block);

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
