// The ICSP command layer of the PIC16F87x: 6-bit commands, 16-cycle data
// frames, and the compound operations (erase, program, verify) built on them.
// The chip keeps its own address counter; callers count their increments.
#pragma once

#include <cstdint>

#include "line_driver.h"

namespace brantok {

enum IcspCommand : uint8_t {
  kLoadConfiguration = 0,  // moves to 0x2000, followed by a load frame
  kEraseSetup1 = 1,        // first step of the code-protection erase
  kLoadProgramData = 2,
  kLoadEepromData = 3,
  kReadProgramData = 4,
  kReadEepromData = 5,
  kIncrementAddress = 6,
  kEraseSetup2 = 7,  // second step of the code-protection erase
  kBeginProgramming = 8,
  kChipErase = 31,  // the PIC16F87XA's erase, code protection included
};

// Reads that a verification makes at most before it gives up.
constexpr int kVerifyReads = 50;
// The word that the load-configuration frame carries.
constexpr uint16_t kConfigurationLoadWord = 0x3FFF;

// The bits a program, ID or configuration word holds.
constexpr uint16_t kProgramWordMask = 0x3FFF;

// The data line's samples of one read frame; they hold the word once
// FinishLines returned (at once for a backend that does not batch).
struct DataWordSamples {
  uint8_t msr[14];
};

void SendCommand(IcspLines& lines, uint16_t base, uint8_t command);
void LoadDataWord(IcspLines& lines, uint16_t base, uint16_t value);
uint16_t ReadDataWord(IcspLines& lines, uint16_t base);
// ReadDataWord's frame, its samples left for a batching backend to gather
// with more; DataWordValue gives the word once they are there.
void QueueDataWordRead(IcspLines& lines, uint16_t base, DataWordSamples* samples);
uint16_t DataWordValue(const DataWordSamples& samples);
uint16_t ReadProgramWord(IcspLines& lines, uint16_t base);
uint16_t ReadEepromByte(IcspLines& lines, uint16_t base);
// Erases the whole chip, code protection included; leaves the address
// counter in configuration memory.
void BulkErase(IcspLines& lines, uint16_t base);
// The PIC16F87XA's erase: Chip Erase with the address counter in
// configuration memory, so that the ID locations go too. Leaves the address
// counter at 0x2000.
void ChipErase(IcspLines& lines, uint16_t base);
// Load Data for Program Memory: one latch (or the word) at the current address.
void LoadProgramData(IcspLines& lines, uint16_t base, uint16_t value);
// Begin Erase/Programming, then a programming cycle's wait.
void BeginProgramming(IcspLines& lines, uint16_t base);
// Programs the current location; the address does not move.
void ProgramWord(IcspLines& lines, uint16_t base, uint16_t value);
void ProgramEepromByte(IcspLines& lines, uint16_t base, uint16_t value);
// Read back until the value equals expected in the bits the cell holds (14
// for a program, ID or configuration word, 8 for an EEPROM byte; compilers
// write configuration words with bits 14-15 set), at most 50 reads with a
// programming cycle's wait between two of them.
bool VerifyWord(IcspLines& lines, uint16_t base, uint16_t expected);
bool VerifyEepromByte(IcspLines& lines, uint16_t base, uint16_t expected);

}  // namespace brantok
