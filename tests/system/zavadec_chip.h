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
constexpr int kLastUserWord = 0x1DFF;
constexpr int kLoaderStart = 0x1E00;
constexpr int kFlashWords = 0x2000;

inline const std::string kFirmwareHex = std::string(PROJECT_SOURCE_DIR) + "/firmware/zavadec.hex";
inline const std::string kBlinkHex = std::string(PROJECT_SOURCE_DIR) + "/examples/blink.hex";
inline const std::string kSampleDat = std::string(PROJECT_SOURCE_DIR) + "/examples/sample.dat";

// The firmware on a PIC16F877 at kPace.
gpsim_board::GpsimBoardOptions ZavadecBoardOptions(bool recall = false);

// Program words of a HEX file (configuration, ID and EEPROM records left out),
// laid over `flash`.
bool LayHex(const std::string& path, std::vector<int>& flash);

// The chip as the firmware's HEX leaves it: bootloader, reset jump, erased rest.
std::vector<int> FreshChip();

// Every word of the dump against `expected` (the first few mismatches named).
void ExpectFlash(const gpsim_board::BoardDump& dump, const std::vector<int>& expected);

}  // namespace quilmet::testing
