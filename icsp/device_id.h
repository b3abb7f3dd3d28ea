// Device identification: the chip's device ID word read stably from 0x2006,
// the identification line on the top screen row, and the memory sizes that
// bound the programming loops.
#pragma once

#include <cstdint>
#include <string>

#include "line_driver.h"
#include "text_screen.h"

namespace brantok {

// How a chip is erased and programmed: the PIC16F870..877 (and any chip not
// identified), or the PIC16F873A..877A.
enum class ChipFamily { kPic16f87x, kPic16f87xA };

struct ChipSizes {
  int32_t ProgramSize = 0;  // program-memory words
  int32_t EepromSize = 0;   // data-EEPROM bytes
  ChipFamily family = ChipFamily::kPic16f87x;
};

// Equal reads in a row that make an ID stable, and the reads allowed in all.
constexpr int kStableIdReads = 5;
constexpr int kMaxIdReads = 1001;

// The device ID word once read the same five times in a row, or 0 when that
// did not happen within 1001 reads. Leaves the address counter at 0x2006.
uint16_t ReadDeviceId(IcspLines& lines, uint16_t base);

// The sizes and family of a device ID; an unknown ID gets the family's
// largest sizes and the older parts' programming.
ChipSizes IdentifyDevice(uint16_t id);

// Writes the identification line and gives what IdentifyDevice gives.
ChipSizes ShowDevice(TextScreen& screen, uint16_t id);

// The configuration word's bits that exist on a family. The others read 1
// whatever was written: bit 10 on the PIC16F870..877; bits 12, 5 and 4 on
// the PIC16F873A..877A (their datasheets' configuration word tables).
constexpr uint16_t kConfigBitsPic16f87x = 0x3BFF;
constexpr uint16_t kConfigBitsPic16f87xA = 0x2FCF;
constexpr uint16_t ConfigurationBits(ChipFamily family) {
  return family == ChipFamily::kPic16f87xA ? kConfigBitsPic16f87xA : kConfigBitsPic16f87x;
}

// The device's name ("PIC16F877A"), or an empty text for an unknown ID.
std::string DeviceName(uint16_t id);
// The revision bits of a known device ID.
int DeviceRevision(uint16_t id);

}  // namespace brantok
