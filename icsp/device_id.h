// Device identification: the chip's device ID word read stably from 0x2006,
// the identification line on the top screen row, and the memory sizes that
// bound the programming loops.
#pragma once

#include <cstdint>

#include "line_driver.h"
#include "text_screen.h"

namespace brantok {

struct ChipSizes {
  int32_t ProgramSize = 0;  // program-memory words
  int32_t EepromSize = 0;   // data-EEPROM bytes
};

// Equal reads in a row that make an ID stable, and the reads allowed in all.
constexpr int kStableIdReads = 5;
constexpr int kMaxIdReads = 1001;

// The device ID word once read the same five times in a row, or 0 when that
// did not happen within 1001 reads. Leaves the address counter at 0x2006.
uint16_t ReadDeviceId(IcspLines& lines, uint16_t base);

// Writes the identification line and gives the sizes of the device; an
// unknown ID gets the family's largest sizes.
ChipSizes ShowDevice(TextScreen& screen, uint16_t id);

}  // namespace brantok
