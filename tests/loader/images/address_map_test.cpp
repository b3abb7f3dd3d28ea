#include "images/address_map.h"

#include <gtest/gtest.h>

namespace quilmet {
namespace {

TEST(AddressMap, EachAddressIsAProgramWordAnEepromCellOrNothing) {
  const struct {
    int32_t address;
    bool word;
    bool eeprom;
    int offset;  // for EEPROM cells
  } cases[] = {
      {-1, false, false, 0},       {0x0000, false, false, 0},   {0x0002, false, false, 0},
      {0x0003, true, false, 0},    {0x1DFF, true, false, 0},    {0x1E00, false, true, 0x00},
      {0x1E05, false, true, 0x05}, {0x1EFF, false, true, 0xFF}, {0x1F00, false, false, 0},
      {0xFFFF, false, false, 0},   {0x10003, false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsProgramWord(c.address), c.word) << std::hex << c.address;
    EXPECT_EQ(IsEepromCell(c.address), c.eeprom) << std::hex << c.address;
    if (c.eeprom) {
      EXPECT_EQ(EepromOffset(c.address), c.offset) << std::hex << c.address;
    }
  }
  EXPECT_EQ(kProgramWordCount, 7677);
  EXPECT_EQ(kEepromSize, 256);
}

TEST(AddressMap, OurFirmwaresSignatureIsFourRetlwWordsAtTheTop) {
  EXPECT_EQ(zavadec::kSignatureFirstValue & zavadec::kRetlwMask, zavadec::kRetlwForm);
  EXPECT_EQ(zavadec::kSignatureFirstValue & 0xFF, 'Z');
  EXPECT_EQ(zavadec::kSignatureSecondValue & 0xFF, 'A');
  EXPECT_EQ(zavadec::kSignatureCapabilities, zavadec::kLastFirmwareWord);
  EXPECT_EQ(zavadec::kSignatureFirst + 3, zavadec::kSignatureCapabilities);
  EXPECT_EQ(zavadec::kLastResetWord - zavadec::kFirstResetWord + 1, 4);
}

}  // namespace
}  // namespace quilmet
