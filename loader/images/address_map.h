// The bootloader's address map (LoaderAddress) and the facts of our own
// firmware's memory that hosts rely on. Every address of the map that quilmet
// and its benches use is named here, nowhere else.
//
//   0x0000-0x0002  program words 0-2: never sent (they hold the jump into the
//                  bootloader); writes skip them, reads record 0
//   0x0003-0x1DFF  program words, sent as they are
//   0x1E00-0x1EFF  data-EEPROM bytes 0x00-0xFF, sent as address - 0x1E00
//   0x1F00-0xFFFF  nothing: never sent
#pragma once

#include <cstdint>

namespace quilmet {

// Program words the jobs send.
constexpr int32_t kFirstProgramWord = 0x0003;
constexpr int32_t kLastProgramWord = 0x1DFF;
// The window onto data EEPROM.
constexpr int32_t kFirstEepromCell = 0x1E00;
constexpr int32_t kLastEepromCell = 0x1EFF;
constexpr int32_t kEepromSize = kLastEepromCell - kFirstEepromCell + 1;  // 256 bytes
// What an erased program word reads.
constexpr uint16_t kErasedProgramWord = 0x3FFF;
// From here up the map names nothing.
constexpr int32_t kFirstUnmappedAddress = 0x1F00;
// The last word of an 8K-word part's program memory: the window's read range
// starts out ending here.
constexpr int32_t kLastProgramMemoryWord = 0x1FFF;
// The highest LoaderAddress.
constexpr int32_t kLastLoaderAddress = 0xFFFF;

// 0x0003-0x1DFF: a program word the jobs write and read.
constexpr bool IsProgramWord(int32_t address) {
  return address >= kFirstProgramWord && address <= kLastProgramWord;
}

// 0x1E00-0x1EFF: a data-EEPROM byte.
constexpr bool IsEepromCell(int32_t address) {
  return address >= kFirstEepromCell && address <= kLastEepromCell;
}

// The EEPROM byte (0-255) that an EEPROM cell names; only for IsEepromCell.
constexpr int EepromOffset(int32_t address) {
  return static_cast<int>(address - kFirstEepromCell);
}

// The number of program words 0x0003-0x1DFF.
constexpr int32_t kProgramWordCount = kLastProgramWord - kFirstProgramWord + 1;

// Our firmware ("ZAVADĚČ" of firmware/), as far as hosts see it. A host uses
// these only after it has recognised the firmware by its signature; only then
// does anything of the map above change (from kBlockVersion on, the firmware's
// area takes the top 256 program words of the map, kFirstBlockFirmwareWord up).
namespace zavadec {

// Program words 0-3 go to the firmware's reset-word slot, not to flash: 'W' and
// 'R' at these addresses write and read the slot.
constexpr int32_t kFirstResetWord = 0x0000;
constexpr int32_t kLastResetWord = 0x0003;

// The firmware's own area of program memory; writes there are refused. It
// starts at kFirstFirmwareWord (version 2, and where no firmware is
// recognised), from kBlockVersion on at kFirstBlockFirmwareWord: the block
// commands live in 0x1D00-0x1DFF.
constexpr int32_t kFirstFirmwareWord = 0x1E00;
constexpr int32_t kFirstBlockFirmwareWord = 0x1D00;
constexpr int32_t kLastFirmwareWord = kLastProgramMemoryWord;

// The signature: four RETLW words at the top of program memory.
constexpr int32_t kSignatureFirst = 0x1FFC;         // RETLW 'Z'
constexpr int32_t kSignatureSecond = 0x1FFD;        // RETLW 'A'
constexpr int32_t kSignatureVersion = 0x1FFE;       // RETLW version
constexpr int32_t kSignatureCapabilities = 0x1FFF;  // RETLW capability bits
constexpr uint16_t kSignatureFirstValue = 0x345A;
constexpr uint16_t kSignatureSecondValue = 0x3441;
// Version and capabilities are RETLW words: 0x34 in the high byte.
constexpr uint16_t kRetlwMask = 0xFF00;
constexpr uint16_t kRetlwForm = 0x3400;
// The first version with the reset-word slot.
constexpr uint8_t kResetSlotVersion = 0x02;
// The first version with block transfers, whose area starts at
// kFirstBlockFirmwareWord.
constexpr uint8_t kBlockVersion = 0x03;

// The first word of the area of a firmware of `version`.
constexpr int32_t FirstFirmwareWord(uint8_t version) {
  return version >= kBlockVersion ? kFirstBlockFirmwareWord : kFirstFirmwareWord;
}
// Capability bits.
constexpr uint8_t kCapabilityResetSlot = 0x01;
constexpr uint8_t kCapabilityBlockTransfers = 0x02;  // program blocks 'p', 'b'
constexpr uint8_t kCapabilityEepromBlocks = 0x04;    // EEPROM blocks 'y', 'h' as well

}  // namespace zavadec

}  // namespace quilmet
