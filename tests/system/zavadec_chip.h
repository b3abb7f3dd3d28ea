// What the end-to-end tests of the bootloader firmware on gpsim share: the
// chip's memory map, the files, the pace, and the chip contents to expect.
#pragma once

#include <string>
#include <vector>

#include "gpsim_board.h"

namespace quilmet::testing {

// gpsim runs at a few times real time here: fast, yet the firmware's inter-byte
// time-out (0.16 s of simulated time) stays far longer than any pause of a busy
// test machine between two bytes.
constexpr double kPace = 4.0;
constexpr int kFirstUserWord = 3;
// Below the firmware's area (its block transfers from 0x1D00, then the rest).
constexpr int kLastUserWord = 0x1CFF;
constexpr int kLoaderStart = 0x1E00;
constexpr int kFlashWords = 0x2000;
// Where the firmware keeps the program's words 0-3 (they never reach flash 0-3).
constexpr int kSlot = 0x1FF4;

inline const std::string kFirmwareHex = std::string(PROJECT_SOURCE_DIR) + "/firmware/zavadec.hex";
inline const std::string kBlinkHex = std::string(PROJECT_SOURCE_DIR) + "/examples/blink.hex";
inline const std::string kSampleDat = std::string(PROJECT_SOURCE_DIR) + "/examples/sample.dat";

// The firmware on a PIC16F877 at kPace. With `recall` the board resets the
// chip when a call goes unanswered, as the user does after "volat ZAVADĚČ":
// a chip that holds only the bootloader answers only after a reset.
gpsim_board::GpsimBoardOptions ZavadecBoardOptions(bool recall = true);

// A word written through the firmware, laid over `flash` where the firmware
// puts it: words 0-3 in its slot (word 3 clears slot words 0-2 to NOP).
void LayWord(std::vector<int>& flash, int address, int value);

// Program words of a HEX file (configuration, ID and EEPROM records left out),
// laid over `flash` as the firmware stores them (LayWord), in address order;
// or, not `through_firmware`, where they are (as ICSP burns them).
bool LayHex(const std::string& path, std::vector<int>& flash, bool through_firmware = true);

// The word the firmware reads back at `address`: words 0-3 from the slot.
int ReadBack(const std::vector<uint16_t>& flash, int address);

// The chip as the firmware's HEX leaves it: bootloader, reset jump, erased rest.
std::vector<int> FreshChip();

// Every word of the dump against `expected` (the first few mismatches named).
void ExpectFlash(const gpsim_board::BoardDump& dump, const std::vector<int>& expected);

}  // namespace quilmet::testing
