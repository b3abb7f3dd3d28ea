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

bool LayHex(const std::string& path, std::vector<int>& flash) {
  ProgramWordList words;
  if (!ReadHexFile(words, path.c_str())) return false;
  words.Rewind();
  uint16_t address = 0;
  uint16_t value = 0;
  while (words.NextPair(address, value)) {
    if (address < kFlashWords) flash[address] = value;
  }
  return true;
}

std::vector<int> FreshChip() {
  std::vector<int> flash(kFlashWords, 0x3FFF);
  EXPECT_TRUE(LayHex(kFirmwareHex, flash));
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
