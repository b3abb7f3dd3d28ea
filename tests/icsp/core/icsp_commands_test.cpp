// The ICSP command layer: command and data frames bit by bit, the compound
// operations, and the read-back retries of the verifications.
#include "icsp_commands.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "icsp_fakes.h"

namespace brantok_test {
namespace {

using brantok::IcspLines;

constexpr int32_t kTime1 = 3;
constexpr int32_t kTime2 = 1000;

// The frames that the logged register writes carry: "C<n>" for a command,
// "L<hex>" for a load frame (its 14 data bits), "R" for a read frame, and "W"
// for a wait of one programming cycle.
std::vector<std::string> Frames(const Recorder& rec) {
  std::vector<std::string> frames;
  std::vector<bool> bits;
  int command = -1;  // command whose data frame is being gathered
  for (const Event& e : rec.events) {
    if (e.kind == Event::kWait && e.units == kTime2) frames.push_back("W");
    if (e.kind != Event::kWrite || (e.address & 7) != brantok::kModemControl ||
        (e.value & brantok::kMcrClock) == 0) {
      continue;
    }
    bits.push_back((e.value & brantok::kMcrDataOut) != 0);
    if (command < 0 && bits.size() == 6) {
      int code = 0;
      for (int k = 0; k < 6; ++k) code |= bits[k] << k;
      frames.push_back("C" + std::to_string(code));
      bits.clear();
      if (code == 0 || code == 2 || code == 3 || code == 4 || code == 5) command = code;
    } else if (command >= 0 && bits.size() == 16) {
      if (command == 4 || command == 5) {
        frames.push_back("R");
      } else {
        int word = 0;
        for (int k = 0; k < 14; ++k) word |= bits[k + 1] << k;
        char text[16];
        std::snprintf(text, sizeof text, "L%04X", word);
        frames.push_back(text);
      }
      bits.clear();
      command = -1;
    }
  }
  return frames;
}

struct CommandTest : ::testing::Test {
  Recorder rec;
  IcspLines lines{rec, rec, brantok::Timing{kTime1, kTime2, 777}};
};

TEST_F(CommandTest, SendCommandClocksSixBitsLsbFirstAndReleasesTheDataLine) {
  brantok::SendCommand(lines, 0x3F8, 6);
  const uint8_t mcr[] = {0x01, 0x00, 0x03, 0x02, 0x03, 0x02, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
  std::vector<Event> expected = {Wait(kTime1)};
  for (uint8_t value : mcr) {
    expected.push_back(Write(0x3FC, value));
    expected.push_back(Wait(kTime1));
  }
  expected.push_back(Write(0x3FC, 0x02));
  expected.push_back(Wait(2 * kTime1));
  EXPECT_EQ(rec.events, expected);
  EXPECT_EQ(rec.units, 15 * kTime1);
}

TEST_F(CommandTest, SendCommandIgnoresTheTopTwoBits) {
  brantok::SendCommand(lines, 0x3F8, 0x46);
  const std::vector<Event> with_high_bits = rec.events;
  rec.events.clear();
  brantok::SendCommand(lines, 0x3F8, 6);
  EXPECT_EQ(with_high_bits, rec.events);
}

TEST_F(CommandTest, LoadDataWordFramesFourteenBitsBetweenOnes) {
  struct Case {
    uint16_t value;
    std::vector<bool> bits;
  };
  std::vector<bool> zero(16, false);
  zero.front() = zero.back() = true;
  std::vector<bool> pattern = {true,  true,  false, true,  false, false, false, false,
                               false, false, false, false, false, false, true,  true};
  for (const Case& c : {Case{0x0000, zero}, Case{0xC000, zero}, Case{0x3FFF, std::vector(16, true)},
                        Case{0x2005, pattern}}) {
    rec.events.clear();
    rec.units = 0;
    brantok::LoadDataWord(lines, 0x3F8, c.value);
    EXPECT_EQ(rec.ClockedBits(), c.bits) << c.value;
    EXPECT_EQ(rec.units, 32 * kTime1);
  }
}

TEST_F(CommandTest, ReadDataWordSamplesOncePerDataCycleWithClockLow) {
  rec.msr = [](int) { return brantok::kMsrDataIn; };
  EXPECT_EQ(brantok::ReadDataWord(lines, 0x3F8), 0x3FFF);
  EXPECT_EQ(rec.CountReads(), 14);
  EXPECT_EQ(rec.ClockedBits(), std::vector(16, true));  // data line held at 1
  // Every sample follows a clock-low write and its wait.
  for (size_t i = 0; i < rec.events.size(); ++i) {
    if (rec.events[i].kind != Event::kRead) continue;
    ASSERT_GE(i, 2u);
    EXPECT_EQ(rec.events[i - 1], Wait(kTime1));
    EXPECT_EQ(rec.events[i - 2], Write(0x3FC, 0x02));
  }
  rec.msr = [](int) { return uint8_t{0xDF}; };
  EXPECT_EQ(brantok::ReadDataWord(lines, 0x3F8), 0);
}

TEST_F(CommandTest, ReadDataWordTakesBitZeroFirst) {
  rec.DeliverWords([](int) { return uint16_t{0x2A55}; });
  EXPECT_EQ(brantok::ReadDataWord(lines, 0x3F8), 0x2A55);
}

TEST_F(CommandTest, ReadEepromByteKeepsTheLowByte) {
  rec.msr = [](int) { return brantok::kMsrDataIn; };
  EXPECT_EQ(brantok::ReadEepromByte(lines, 0x3F8), 0xFF);
  EXPECT_EQ(Frames(rec), (std::vector<std::string>{"C5", "R"}));
}

TEST_F(CommandTest, BulkEraseSendsTheProtectedChipEraseSequence) {
  brantok::BulkErase(lines, 0x3F8);
  EXPECT_EQ(Frames(rec), (std::vector<std::string>{"C0", "L3FFF", "C6", "C6", "C6", "C6", "C6",
                                                   "C6", "C6", "C1", "C7", "C8", "W", "C1", "C7"}));
}

TEST_F(CommandTest, ChipEraseRunsFromConfigurationMemory) {
  brantok::ChipErase(lines, 0x3F8);
  EXPECT_EQ(Frames(rec), (std::vector<std::string>{"C0", "L3FFF", "C31", "W"}));
}

TEST_F(CommandTest, ProgramWordAndEepromByteLoadThenStartACycle) {
  brantok::ProgramWord(lines, 0x3F8, 0xC123);
  brantok::ProgramEepromByte(lines, 0x3F8, 0x00A5);
  EXPECT_EQ(Frames(rec),
            (std::vector<std::string>{"C2", "L0123", "C8", "W", "C3", "L00A5", "C8", "W"}));
}

TEST_F(CommandTest, VerifyWordMatchingAtOnceReadsOnceWithoutWaiting) {
  rec.DeliverWords([](int) { return uint16_t{0x1234}; });
  EXPECT_TRUE(brantok::VerifyWord(lines, 0x3F8, 0x1234));
  EXPECT_EQ(Frames(rec), (std::vector<std::string>{"C4", "R"}));
}

TEST_F(CommandTest, VerifyWordMatchingOnTheThirdRead) {
  rec.DeliverWords([](int frame) { return frame < 2 ? uint16_t{0} : uint16_t{0x1234}; });
  EXPECT_TRUE(brantok::VerifyWord(lines, 0x3F8, 0x1234));
  EXPECT_EQ(Frames(rec), (std::vector<std::string>{"C4", "R", "W", "C4", "R", "W", "C4", "R"}));
}

TEST_F(CommandTest, VerifyWordGivesUpAfterFiftyReadsAndFortyNineWaits) {
  rec.DeliverWords([](int) { return uint16_t{0x0000}; });
  EXPECT_FALSE(brantok::VerifyWord(lines, 0x3F8, 0x1234));
  EXPECT_EQ(rec.CountReads(), 50 * 14);
  EXPECT_EQ(rec.CountWaits(kTime2), 49);
  EXPECT_EQ(Frames(rec).back(), "R");  // no wait after the last read
}

// A cell is compared in the bits it holds: 14 for a word, 8 for a byte.
TEST_F(CommandTest, VerifyComparesTheBitsTheCellHolds) {
  struct Case {
    bool eeprom;
    uint16_t chip;
    uint16_t expected;
    bool verified;
  };
  const Case cases[] =
      {
          {true, 0x3F55, 0x0055, true},   {true, 0x3F55, 0x0155, true},
          {true, 0x3F55, 0xFF55, true},   {true, 0x3F55, 0x0056, false},
          {false, 0x3F3A, 0xFF3A, true},  // configuration word as XC8 writes it
          {false, 0x3F3A, 0x3F3A, true},  {false, 0x0123, 0xC123, true},
          {false, 0x3F3A, 0x3F3B, false},
      };
  for (const Case& c : cases) {
    rec.events.clear();
    rec.DeliverWords([&](int) { return c.chip; });
    const bool verified = c.eeprom ? brantok::VerifyEepromByte(lines, 0x3F8, c.expected)
                                   : brantok::VerifyWord(lines, 0x3F8, c.expected);
    EXPECT_EQ(verified, c.verified) << std::hex << c.chip << " " << c.expected;
    EXPECT_EQ(rec.CountWaits(kTime2), c.verified ? 0 : 49);
  }
}

}  // namespace
}  // namespace brantok_test
