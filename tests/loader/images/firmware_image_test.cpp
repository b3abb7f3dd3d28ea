// The committed bootloader image (firmware/zavadec.hex) as quilmet's reader
// sees it: the reset jump, the body at the top of program memory, the ID
// locations and the configuration word, and nothing a user program owns.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "images/hex_reader.h"

namespace quilmet {
namespace {

std::map<uint16_t, uint16_t> ReadFirmware(bool& ok) {
  ProgramWordList list;
  ok = ReadHexFile(list, FIRMWARE_DIR "/zavadec.hex");
  std::map<uint16_t, uint16_t> words;
  uint16_t a, v;
  while (list.NextPair(a, v)) words[a] = v;
  return words;
}

TEST(FirmwareImage, HoldsTheResetJumpTheBodyAndTheConfigurationOnly) {
  bool ok = false;
  const auto words = ReadFirmware(ok);
  ASSERT_TRUE(ok);
  // MOVLW 0x1E, MOVWF PCLATH, GOTO 0x1E01, the entry (the page comes from PCLATH).
  EXPECT_EQ(words.at(0), 0x301E);
  EXPECT_EQ(words.at(1), 0x008A);
  EXPECT_EQ(words.at(2), 0x2E01);
  EXPECT_EQ(words.at(0x2007), 0x3F72);
  int body = 0;
  for (const auto& [address, value] : words) {
    const bool reset = address <= 2;
    const bool loader = address >= 0x1D00 && address < 0x2000;
    const bool ids = address >= 0x2000 && address <= 0x2003;
    EXPECT_TRUE(reset || loader || ids || address == 0x2007) << std::hex << address;
    EXPECT_LE(value, 0x3FFF) << std::hex << address;
    body += loader;
  }
  // The bootloader's area begins with a jump to its "no program" word at
  // 0x1E00, which its entry follows.
  EXPECT_EQ(words.at(0x1D00), 0x2E00);
  EXPECT_EQ(words.count(0x1E00), 1u);
  EXPECT_EQ(words.count(0x1E01), 1u);
  EXPECT_GT(body, 100);
}

}  // namespace
}  // namespace quilmet
