// The HEX reader: characters, words, the rules for one record, line ends and
// the file as a whole.
#include "hex_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "icsp_fakes.h"
#include "support/hex_text.h"

namespace brantok_test {
namespace {

using brantok::HexReadState;
using brantok::MemoryImage;

// A record with a correct checksum.
std::string Record(int count, int address, int type, const std::vector<int>& data) {
  return test_support::HexRecordText(count, static_cast<uint32_t>(address), type, data);
}
std::string Data(int address, const std::vector<int>& data) {
  return Record(static_cast<int>(data.size()), address, 0, data);
}
const std::string kEnd = ":00000001FF";

int CountPresent(const MemoryImage& image) {
  int n = 0;
  for (uint32_t a = 0; a < 0x10000; ++a) {
    const brantok::ImageCell* cell = image.Cell(a);
    n += cell != nullptr && cell->present;
  }
  return n;
}

TEST(HexDigits, CharValuesInEitherCase) {
  struct Case {
    char c;
    int32_t value;
  };
  for (const Case& c : {Case{'0', 0}, Case{'9', 9}, Case{'A', 10}, Case{'F', 15}, Case{'a', 10},
                        Case{'f', 15}, Case{'G', -1}, Case{'g', -1}, Case{' ', -1}, Case{':', -1},
                        Case{'\0', -1}, Case{'\xC1', -1}}) {
    EXPECT_EQ(brantok::HexCharValue(c.c), c.value) << int(c.c);
  }
}

TEST(HexDigits, WordValueTakesTheFirstPairAsLowByte) {
  EXPECT_EQ(brantok::HexWordValue('3', '4', '1', '2'), 0x1234);
  EXPECT_EQ(brantok::HexWordValue('f', 'f', '0', '0'), 0x00FF);
  EXPECT_EQ(brantok::HexWordValue('F', 'F', 'F', 'F'), 0xFFFF);
  EXPECT_EQ(brantok::HexWordValue('1', '2', '3', 'x'), -1);
}

TEST(MemoryImage, ClearedCellsHoldErasedValuesAndOnlyListedAddressesHaveCells) {
  MemoryImage image;
  image.SetCell(5, 0x1234);
  image.ClearImage();
  EXPECT_EQ(image.Word(0).value, 0x3FFF);
  EXPECT_EQ(image.Word(8195).value, 0x3FFF);
  EXPECT_EQ(image.Config().value, 0x3FFF);
  EXPECT_EQ(image.Eeprom(255).value, 0x00FF);
  EXPECT_EQ(CountPresent(image), 0);
  for (uint32_t a : {8196u, 8198u, 8200u, 8447u, 8704u, 0xFFFFu}) {
    EXPECT_EQ(image.Cell(a), nullptr) << a;
    image.SetCell(static_cast<uint16_t>(a), 1);
  }
  EXPECT_EQ(CountPresent(image), 0);
}

// One line on a fresh image: accepted or not, and the cells it stores.
struct LineCase {
  const char* name;
  std::string line;
  bool accepted;
  std::vector<std::pair<uint16_t, uint16_t>> cells;  // every present cell afterwards
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadHexLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LoadHexLineTest, AppliesTheRecord) {
  const LineCase& c = GetParam();
  MemoryImage image;
  HexReadState state;
  EXPECT_EQ(brantok::LoadHexLine(image, c.line, state), c.accepted);
  for (const auto& [address, value] : c.cells) {
    ASSERT_NE(image.Cell(address), nullptr);
    EXPECT_TRUE(image.Cell(address)->present) << address;
    EXPECT_EQ(image.Cell(address)->value, value) << address;
  }
  EXPECT_EQ(CountPresent(image), static_cast<int>(c.cells.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Records, LoadHexLineTest,
    ::testing::Values(
        LineCase{"EndOfFile", kEnd, true, {}},
        LineCase{"EndOfFileLowerCase", ":00000001ff", true, {}}, LineCase{"Empty", "", false, {}},
        LineCase{"LeadingBlank", " " + kEnd, false, {}},
        LineCase{"NoColon", "00000001FF", false, {}},
        LineCase{"TenCharacters", ":000000011", false, {}},
        LineCase{"BadChecksum", ":00000001FE", false, {}},
        LineCase{"Type2", Record(2, 0, 2, {0, 0}), false, {}},
        LineCase{"Type3", Record(4, 0, 3, {0, 0, 0, 0}), false, {}},
        LineCase{"Type5", Record(4, 0, 5, {0, 0, 0, 0}), false, {}},
        // "0G" adds 255 to the sum; the checksum 01 makes up for it.
        LineCase{"TypeNoNumber",
                 ":000000"
                 "0G"
                 "01",
                 false,
                 {}},
        LineCase{"TwoWordsLowByteFirst",
                 Data(0, {0x01, 0x02, 0x03, 0x04}),
                 true,
                 {{0, 0x0201}, {1, 0x0403}}},
        LineCase{"ValueKeptUnmasked", Data(2, {0xFF, 0xFF}), true, {{1, 0xFFFF}}},
        LineCase{"OddByteAddress", Data(3, {0x34, 0x12}), true, {{1, 0x1234}}},
        LineCase{"OddCountDropsLastByte", Data(0x10, {1, 2, 3}), true, {{8, 0x0201}}},
        LineCase{"CountOne", Data(0x10, {7}), true, {}},
        LineCase{"CountZero", Record(0, 0x10, 0, {}), true, {}},
        LineCase{"IdLocations",
                 Data(0x4000, {1, 0, 2, 0, 3, 0, 4, 0}),
                 true,
                 {{8192, 1}, {8193, 2}, {8194, 3}, {8195, 4}}},
        LineCase{"DeviceIdAndGapDropped",
                 Data(0x4008, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}),
                 true,
                 {{8199, 4}}},
        LineCase{"ConfigurationWord", Data(0x400E, {0x72, 0x3F}), true, {{8199, 0x3F72}}},
        LineCase{"AboveConfigurationDropped", Data(0x4010, {1, 0}), true, {}},
        LineCase{"Eeprom",
                 Data(0x4200, {0xAB, 0x00, 0xCD, 0x00}),
                 true,
                 {{8448, 0x00AB}, {8449, 0x00CD}}},
        LineCase{"EepromEnd", Data(0x43FE, {0x11, 0, 0x22, 0}), true, {{8703, 0x0011}}},
        LineCase{"ExtendedLinearAddress", ":020000040000FA", true, {}},
        // More data announced than the line holds: rejected.
        LineCase{"CountBeyondLine", std::string(":10000000") + "01020304" + "E6", false, {}},
        LineCase{"CountBeyondLineByOne",
                 ":0200000001"
                 "FD",
                 false,
                 {}},
        // The checksum works out although a data pair is no number: rejected.
        LineCase{"DataNoNumber", ":02000000ZZ00FF", false, {}},
        // Characters after the 255th do not count.
        LineCase{"CutAt255", kEnd + std::string(244, '0') + "01", true, {}},
        LineCase{"OddLengthTrailingCharacter", kEnd + "X", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadHexText, ReadsEveryLineEndConvention) {
  const std::string lines[] = {Data(0, {0x34, 0x12}), Data(0x4200, {0x55, 0}), kEnd};
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    MemoryImage image;
    EXPECT_TRUE(brantok::LoadHexText(image, text)) << int(end[0]) << end[1];
    EXPECT_EQ(image.Word(0).value, 0x1234);
    EXPECT_TRUE(image.Eeprom(0).present);
    EXPECT_EQ(CountPresent(image), 2);
  }
}

TEST(LoadHexText, FileRules) {
  struct Case {
    const char* name;
    std::string text;
    bool loaded;
    int present;
  };
  const std::string d0 = Data(0, {1, 0});
  const std::string d1 = Data(2, {2, 0});
  const Case cases[] = {
      {"Empty", "", true, 0},
      {"LastLineWithoutEnd", d0 + "\r\n" + kEnd, true, 1},
      // The end-of-file record ends the file: nothing after it is read.
      {"EmptyLineAfterEnd", d0 + "\r\n" + kEnd + "\r\n\r\n", true, 1},
      {"EmptyLineAfterEndLf", kEnd + "\n\n", true, 0},
      {"EndRecordEndsTheFile", kEnd + "\r\n" + d0 + "\r\n", true, 0},
      {"CcsCommentsAfterEnd",
       d0 + "\r\n" + kEnd + "\r\n;PIC16F877\r\n;CRC=8C5F  CREATED=\"24-Dec-26 10:00\"\r\n", true,
       1},
      {"PicPasCommentAfterEnd", d0 + "\n" + kEnd + "\n;PIC16F877A\n", true, 1},
      {"GarbageAfterEndWithoutLineEnd", d0 + "\n" + kEnd + "\njunk", true, 1},
      {"BadEndRecordStillFails", d0 + "\n:00000001FE\n;PIC16F877\n", false, 1},
      {"CtrlZEndsTheFile", d0 + "\r\n\x1A" + "garbage\r\n", true, 1},
      {"CtrlZInsideALine", d0 + "\x1A" + "garbage", true, 1},
      {"FailedLineKeepsEarlierCells", d0 + "\r\n" + "junk\r\n" + d1 + "\r\n", false, 1},
      {"LeadingLinearAddress", ":020000040000FA\r\n" + d0 + "\r\n", true, 1},
      // Sections separated by a repeated upper address of 0 all stay.
      {"RepeatedLinearAddress",
       ":020000040000FA\r\n" + d0 + "\r\n:020000040000FA\r\n" + d1 + "\r\n" + kEnd, true, 2},
      // Data under another upper address lie outside the chip.
      {"OtherUpperAddressDropped",
       d0 + "\n:020000040001F9\n" + Data(4, {9, 0}) + "\n:020000040000FA\n" + d1 + "\n", true, 2},
      {"LinearAddressWithoutData", ":00000004FC\r\n", false, 0},
      {"LongLineCut", Data(0x100, std::vector<int>(122, 0)) + "9\r\n" + d0, true, 62},
      {"LongEndRecordCut", kEnd + std::string(244, '0') + "01\r\n" + d0 + "\r\n", true, 0},
      {"LfCrIsTwoLineEnds", d0 + "\n\r" + d1, false, 1},
  };
  for (const Case& c : cases) {
    MemoryImage image;
    image.SetCell(100, 1);  // cleared by the load
    EXPECT_EQ(brantok::LoadHexText(image, c.text), c.loaded) << c.name;
    EXPECT_EQ(CountPresent(image), c.present) << c.name;
  }
}

TEST(LoadHexText, UpperAddressDropsOnlyTheDataUnderIt) {
  MemoryImage image;
  const std::string text = Data(0, {1, 0}) + "\n:020000040001F9\n" + Data(0, {9, 9}) +
                           "\n:020000040000FA\n" + Data(2, {2, 0}) + "\n";
  ASSERT_TRUE(brantok::LoadHexText(image, text));
  EXPECT_EQ(image.Word(0).value, 1);
  EXPECT_EQ(image.Word(1).value, 2);
}

class LoadHexFileTest : public ::testing::Test {
 protected:
  std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ScratchDirectory scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(LoadHexFileTest, MissingFileOrEmptyPathLeavesTheImage) {
  MemoryImage image;
  image.SetCell(7, 0x0123);
  EXPECT_FALSE(brantok::LoadHexFile(image, (dir_ / "absent.hex").string()));
  EXPECT_FALSE(brantok::LoadHexFile(image, ""));
  EXPECT_TRUE(image.Word(7).present);
  EXPECT_EQ(image.Word(7).value, 0x0123);
}

TEST_F(LoadHexFileTest, DirectoryIsAFailedLoad) {
  MemoryImage image;
  EXPECT_FALSE(brantok::LoadHexFile(image, dir_.string()));
}

TEST_F(LoadHexFileTest, ReadsAFileWrittenWithLfLineEnds) {
  const auto path =
      WriteFile(dir_ / "gpasm.hex", ":020000040000FA\n" + Data(0, {0x8A, 0x01}) + "\n" +
                                        Data(0x400E, {0x72, 0x3F}) + "\n" + kEnd + "\n");
  MemoryImage image;
  ASSERT_TRUE(brantok::LoadHexFile(image, path.string()));
  EXPECT_EQ(image.Word(0).value, 0x018A);
  EXPECT_EQ(image.Config().value, 0x3F72);
}

TEST_F(LoadHexFileTest, UsesAPathLongerThan255CharactersWhole) {
  const auto path = WriteFile(dir_ / std::string(200, 'd') / (std::string(100, 'f') + ".hex"),
                              Data(0, {1, 0}) + "\r\n" + kEnd + "\r\n");
  ASSERT_GT(path.string().size(), 255u);
  MemoryImage image;
  EXPECT_TRUE(brantok::LoadHexFile(image, path.string()));
  EXPECT_TRUE(image.Word(0).present);
}

}  // namespace
}  // namespace brantok_test
