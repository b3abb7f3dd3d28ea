// Device identification: the stability rule of the ID reads and the
// identification line with the sizes it sets.
#include "device_id.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

#include "icsp_fakes.h"

namespace brantok_test {
namespace {

using brantok::IcspLines;

struct IdReads {
  const char* name;
  std::vector<uint16_t> words;  // the last one repeats
  uint16_t expected;
  int reads;
};

void PrintTo(const IdReads& c, std::ostream* os) {
  *os << c.name;
}

class ReadDeviceIdTest : public ::testing::TestWithParam<IdReads> {};

TEST_P(ReadDeviceIdTest, NeedsOneValueFiveTimesInARow) {
  const IdReads& c = GetParam();
  Recorder rec;
  IcspLines lines{rec, rec, brantok::Timing{1, 10, 10}};
  rec.DeliverWords([&](int frame) {
    return c.words[std::min<size_t>(static_cast<size_t>(frame), c.words.size() - 1)];
  });
  EXPECT_EQ(brantok::ReadDeviceId(lines, 0x3F8), c.expected);
  EXPECT_EQ(rec.CountReads(), c.reads * 14);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ReadDeviceIdTest,
    ::testing::Values(
        IdReads{"Steady", {0x09A5}, 0x09A5, 5},
        IdReads{"RestartsAfterADifferentRead",
                {0x0D00, 0x0D00, 0x0D01, 0x0D01, 0x0D01, 0x0D01, 0x0D01},
                0x0D01,
                7},
        IdReads{
            "SingleGlitchInTheRun", {0x0960, 0x0960, 0x0960, 0x0960, 0x3FFF, 0x0960}, 0x0960, 10},
        IdReads{"StuckHigh", {0x3FFF}, 0x3FFF, 5}, IdReads{"StuckLow", {0x0000}, 0x0000, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadDeviceId, AlternatingValuesFailAfter1001Reads) {
  Recorder rec;
  IcspLines lines{rec, rec, brantok::Timing{1, 10, 10}};
  rec.DeliverWords([](int frame) { return frame % 2 ? uint16_t{0x09A0} : uint16_t{0x09A1}; });
  EXPECT_EQ(brantok::ReadDeviceId(lines, 0x3F8), 0);
  EXPECT_EQ(rec.CountReads(), 1001 * 14);
}

TEST(ReadDeviceId, RunCompletedOnTheLastAllowedReadStillFails) {
  Recorder rec;
  IcspLines lines{rec, rec, brantok::Timing{1, 10, 10}};
  // Alternating for 996 reads, then steady: the fifth equal read is read 1001.
  rec.DeliverWords([](int frame) {
    if (frame >= 996) return uint16_t{0x09A0};
    return frame % 2 ? uint16_t{0x09A1} : uint16_t{0x09A0};
  });
  EXPECT_EQ(brantok::ReadDeviceId(lines, 0x3F8), 0);
  EXPECT_EQ(rec.CountReads(), 1001 * 14);
}

struct DeviceRowCase {
  uint16_t id;
  const char* text;  // what follows "mikroradic: "
  int32_t program_size, eeprom_size;
};

void PrintTo(const DeviceRowCase& c, std::ostream* os) {
  const std::ios_base::fmtflags flags = os->flags();
  *os << "id_0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(4) << c.id;
  os->flags(flags);
}

class ShowDeviceTest : public ::testing::TestWithParam<DeviceRowCase> {};

TEST_P(ShowDeviceTest, WritesTheTopRowInWhiteAndSetsTheSizes) {
  const DeviceRowCase& c = GetParam();
  brantok::TextScreen screen;
  const brantok::ChipSizes sizes = brantok::ShowDevice(screen, c.id);
  EXPECT_EQ(sizes.ProgramSize, c.program_size);
  EXPECT_EQ(sizes.EepromSize, c.eeprom_size);
  // The A parts are erased and programmed their own way; unknown IDs as the
  // older parts.
  const bool a_part = std::string(c.text).find("A ,") != std::string::npos;
  EXPECT_EQ(sizes.family,
            a_part ? brantok::ChipFamily::kPic16f87xA : brantok::ChipFamily::kPic16f87x);
  const std::string expected = std::string("                       mikroradic: ") + c.text;
  EXPECT_EQ(Trimmed(screen, 1), expected);
  for (int column = 24; column <= static_cast<int>(expected.size()); ++column) {
    EXPECT_EQ(screen.At(column, 1).colour, 15) << column;
  }
  EXPECT_EQ(screen.colour(), 7);
  EXPECT_EQ(Trimmed(screen, 2), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShowDeviceTest,
    ::testing::Values(DeviceRowCase{0x0D05, "PIC16F870 , rev.number: 5", 2048, 64},
                      DeviceRowCase{0x0D3F, "PIC16F871 , rev.number:31", 2048, 64},
                      DeviceRowCase{0x08E1, "PIC16F872 , rev.number: 1", 2048, 64},
                      DeviceRowCase{0x0960, "PIC16F873 , rev.number: 0", 4096, 128},
                      DeviceRowCase{0x0920, "PIC16F874 , rev.number: 0", 4096, 128},
                      DeviceRowCase{0x09EA, "PIC16F876 , rev.number:10", 8192, 256},
                      DeviceRowCase{0x09A5, "PIC16F877 , rev.number: 5", 8192, 256},
                      DeviceRowCase{0x0E4F, "PIC16F873A , rev.number:15", 4096, 128},
                      DeviceRowCase{0x0E61, "PIC16F874A , rev.number: 1", 4096, 128},
                      DeviceRowCase{0x0E03, "PIC16F876A , rev.number: 3", 8192, 256},
                      DeviceRowCase{0x0E28, "PIC16F877A , rev.number: 8", 8192, 256},
                      // Bit 4 belongs to the A parts' device field.
                      DeviceRowCase{0x0E30, "neidentifikovany s ID cislem:3632", 8192, 256},
                      DeviceRowCase{0x3FFF, "neidentifikovany s ID cislem:16383", 8192, 256},
                      DeviceRowCase{0x0000, "neidentifikovany s ID cislem:0", 8192, 256}));

}  // namespace
}  // namespace brantok_test
