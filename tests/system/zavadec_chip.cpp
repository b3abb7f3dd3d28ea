#include "zavadec_chip.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "images/hex_reader.h"

namespace quilmet::testing {

gpsim_board::GpsimBoardOptions ZavadecBoardOptions(bool recall) {
  gpsim_board::GpsimBoardOptions options;
  options.hex = kFirmwareHex;
  options.pace = kPace;
  options.recall = recall;
  return options;
}

void LayWord(std::vector<int>& flash, int address, int value) {
  if (address >= 4) {
    if (address < kFlashWords) flash[address] = value;
    return;
  }
  if (address == 3)
    for (int w = 0; w < 3; ++w) flash[kSlot + w] = 0x0000;
  flash[kSlot + address] = value;
}

int ReadBack(const std::vector<uint16_t>& flash, int address) {
  return flash[address < 4 ? kSlot + address : address];
}

bool LayHex(const std::string& path, std::vector<int>& flash, bool through_firmware) {
  ProgramWordList words;
  if (!ReadHexFile(words, path.c_str())) return false;
  words.Rewind();
  uint16_t address = 0;
  uint16_t value = 0;
  while (words.NextPair(address, value)) {
    if (through_firmware)
      LayWord(flash, address, value);
    else if (address < kFlashWords)
      flash[address] = value;
  }
  return true;
}

std::vector<int> FreshChip() {
  std::vector<int> flash(kFlashWords, 0x3FFF);
  EXPECT_TRUE(LayHex(kFirmwareHex, flash, /*through_firmware=*/false));
  return flash;
}

void ExpectFlash(const gpsim_board::BoardDump& dump, const std::vector<int>& expected) {
  ASSERT_EQ(dump.flash.size(), expected.size());
  int mismatches = 0;
  for (size_t a = 0; a < expected.size(); ++a) {
    if (dump.flash[a] != expected[a] && ++mismatches <= 5) {
      ADD_FAILURE() << "word 0x" << std::hex << a << ": 0x" << dump.flash[a] << ", expected 0x"
                    << expected[a];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace quilmet::testing
