// The checks made before the erase, once the chip is identified. Problems:
// what the HEX file holds that this chip cannot take the way the file means
// it (brantok refuses such a file unless told to go on). Losses: what the
// erase takes from the chip that the file does not put back (brantok says so
// and asks).
#pragma once

#include <string>
#include <vector>

#include "chip_reader.h"
#include "device_id.h"
#include "hex_reader.h"
#include "memory_image.h"

namespace brantok {

enum class FindingKind {
  // Problems.
  kBeyondProgram,  // program words past the chip's program memory
  kBeyondEeprom,   // EEPROM bytes past the chip's EEPROM
  kOutsideChip,    // words where the chip has no memory at all
  kWideWord,       // a program or ID word with bits above 14
  kAbove64K,       // data records above 64K
  kForeignConfig,  // a configuration word written for the other family
  kNoEndRecord,    // the file stops without its end record
  // Losses.
  kNoConfiguration,  // the erased configuration word stays
  kBootloader,       // the chip's bootloader goes, the file has none
  kCodeProtected,    // a protected chip is erased unread
};

struct Finding {
  FindingKind kind;
  std::vector<std::string> lines;  // what the screen shows, at most 74 characters each
};

// value in hexadecimal with 0x and at least digits digits ("0x2007").
std::string HexNumber(uint32_t value, int digits);

// A finding's lines as one text, for the summary.
std::string FindingText(const Finding& finding);

// The problems of a file for a chip of these sizes. known: the chip was
// identified, so its family's configuration word is known.
std::vector<Finding> FileProblems(const MemoryImage& image, const HexReadState& facts,
                                  const ChipSizes& sizes, bool known);

// True when the file has a word in the chip's top block (its own bootloader,
// or whatever is to live there).
bool FileHasTopBlock(const MemoryImage& image, const ChipSizes& sizes);

// What the erase takes from a chip read as chip that the file does not give
// back.
std::vector<Finding> EraseLosses(const MemoryImage& image, const ChipSizes& sizes,
                                 const ChipBeforeErase& chip);

}  // namespace brantok
