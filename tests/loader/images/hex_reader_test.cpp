#include "images/hex_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace quilmet {
namespace {

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

Pairs Drain(ProgramWordList& list) {
  Pairs pairs;
  list.Rewind();
  uint16_t a = 0, v = 0;
  while (list.NextPair(a, v)) pairs.emplace_back(a, v);
  return pairs;
}

// One well-formed record in upper-case hex with its checksum.
std::string Record(unsigned type, unsigned address, const std::vector<unsigned>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  char text[16];
  std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                address & 0xFFFF, type);
  std::string record = text;
  for (unsigned byte : data) {
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    record += text;
    sum += byte;
  }
  std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return record + text;
}

TEST(HexDigits, OnlyUpperCaseDigitsCount) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10},   {'F', 15},
                                        {'a', -1}, {'f', -1}, {'G', -1},   {'\0', -1},
                                        {' ', -1}, {':', -1}, {'\xC1', -1}};
  for (const auto& [c, value] : cases) {
    EXPECT_EQ(HexDigitValue(c), value) << "character " << static_cast<int>(c);
  }
}

TEST(HexDigits, FieldIsLowPairThenHighPair) {
  EXPECT_EQ(HexFieldValue('F', 'F', '3', 'F'), 0x3FFF);
  EXPECT_EQ(HexFieldValue('1', '0', '0', '0'), 0x10);
  EXPECT_EQ(HexFieldValue('3', '4', '1', '2'), 0x1234);
  EXPECT_EQ(HexFieldValue('F', 'F', '3', 'f'), -1);
  EXPECT_EQ(HexFieldValue('F', '\0', '0', '0'), -1);
}

struct RecordCase {
  const char* token;
  bool accepted;
  Pairs pairs;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << (*c.token != '\0' ? c.token : "empty");
}

class ParseHexRecordTable : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ParseHexRecordTable, AcceptsOrRejectsAndStoresWords) {
  const RecordCase& c = GetParam();
  ProgramWordList list;
  list.AppendPair(0xAAAA, 0x5555);  // earlier contents stay
  EXPECT_EQ(ParseHexRecord(list, c.token), c.accepted);
  Pairs expected{{0xAAAA, 0x5555}};
  expected.insert(expected.end(), c.pairs.begin(), c.pairs.end());
  EXPECT_EQ(Drain(list), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ParseHexRecordTable,
    ::testing::Values(
        // Accepted records.
        RecordCase{":00000001FF", true, {}},      // shortest record: 11 characters
        RecordCase{":00000001ff", true, {}},      // a lower-case pair counts 0xFF
        RecordCase{":020000040000FA", true, {}},  // upper address is not applied
        RecordCase{":02001000FF3FB0", true, {{0x0008, 0x3FFF}}},
        RecordCase{":03000000FF3F01BE", true, {{0x0000, 0x3FFF}}},  // odd last byte ignored
        RecordCase{":0400000001020304F2", true, {{0, 0x0201}, {1, 0x0403}}},
        RecordCase{":04FFFE0001020304F5", true, {{0x7FFF, 0x0201}, {0x8000, 0x0403}}},
        RecordCase{":02000100FF3FBF", true, {{0x0000, 0x3FFF}}},  // odd byte address halved
        RecordCase{":020G1000FF3FB1", true, {{0x0000, 0x3FFF}}},  // bad address counts 0
        RecordCase{":0200000000GGFF", true, {{0x0000, 0xFFFF}}},  // bad word becomes 0xFFFF
        RecordCase{":G000000001", true, {}},                      // bad byte count gives no word
        RecordCase{":00000001FF0000", true, {}},  // pairs after the checksum take part
        RecordCase{":00000001000", true, {}},     // lone last character adds 0xFF
        // Rejected records.
        RecordCase{"00000001FF", false, {}},  // no colon
        RecordCase{"", false, {}}, RecordCase{":", false, {}},
        RecordCase{":00000001F", false, {}},       // 10 characters
        RecordCase{":00000001FF0", false, {}},     // lone last character breaks the sum
        RecordCase{":02001000ff3fB0", false, {}},  // lower case is not hex
        RecordCase{":02001000FF3FB1", false, {}},  // wrong checksum
        RecordCase{":00000002FE", false, {}},      // types 02, 03, 05, unreadable
        RecordCase{":00000003FD", false, {}}, RecordCase{":00000005FB", false, {}},
        RecordCase{":000000G001", false, {}},
        RecordCase{":10000000F0", false, {}},        // byte count beyond the token
        RecordCase{":04000000FF3FBE", false, {}}));  // truncated: checksum fits by chance

class HexFile : public ::testing::Test {
 protected:
  bool Read(const std::string& contents) {
    return ReadHexFile(list_, scratch_.File(contents).c_str());
  }
  testing::ScratchDir scratch_;
  ProgramWordList list_;
};

struct FileCase {
  const char* what;
  std::string contents;
  bool ok;
  Pairs pairs;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.what;
}

class HexFileTable : public HexFile, public ::testing::WithParamInterface<FileCase> {};

TEST_P(HexFileTable, ReadsTokensAndStoresPairs) {
  const FileCase& c = GetParam();
  SCOPED_TRACE(c.what);
  list_.AppendPair(0xAAAA, 0x5555);  // the read clears earlier contents
  EXPECT_EQ(Read(c.contents), c.ok);
  EXPECT_EQ(Drain(list_), c.pairs);
}

// 122 data bytes make a record of exactly 255 characters: its words start at
// word address 0x80.
const std::string kLongRecord = Record(0, 0x0100, std::vector<unsigned>(122, 0x11));

Pairs LongRecordPairs() {
  Pairs pairs;
  for (uint16_t i = 0; i < 61; ++i) pairs.emplace_back(0x80 + i, 0x1111);
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HexFileTable,
    ::testing::Values(
        FileCase{"empty", "", false, {}}, FileCase{"only white space", " \t\r\n\v\f \n", false, {}},
        FileCase{"data and end, CRLF", ":02001000FF3FB0\r\n:00000001FF\r\n", true, {{8, 0x3FFF}}},
        FileCase{"data without end record", ":02001000FF3FB0\n", true, {{8, 0x3FFF}}},
        FileCase{"any white space separates",
                 "  :02001000FF3FB0\t:0400000001020304F2 :00000001FF",
                 true,
                 {{8, 0x3FFF}, {0, 0x0201}, {1, 0x0403}}},
        FileCase{"same address twice, file order",
                 ":02001000FF3FB0\n:020010003412A8\n:00000001FF\n",
                 true,
                 {{8, 0x3FFF}, {8, 0x1234}}},
        FileCase{"extended address is not applied",
                 ":020000040001F9\n:02001000FF3FB0\n:00000001FF\n",
                 true,
                 {{8, 0x3FFF}}},
        FileCase{
            "nothing after the end record is read", ":00000001FF\n:02001000FF3FB0\n", true, {}},
        FileCase{"stray byte after the end record",
                 ":02001000FF3FB0\n:00000001FF\n\x1A",
                 true,
                 {{8, 0x3FFF}}},
        FileCase{"comment lines after the end record (CCS)",
                 ":02001000FF3FB0\r\n:00000001FF\r\n;PIC16F877\r\n"
                 ";CRC=8C5F  CREATED=\"24-Dec-26 10:00\"\r\n",
                 true,
                 {{8, 0x3FFF}}},
        FileCase{"comment on the end record's line",
                 ":02001000FF3FB0\n:00000001FF ;PIC16F877A\n",
                 true,
                 {{8, 0x3FFF}}},
        FileCase{"bad end record still fails",
                 ":02001000FF3FB0\n:00000001FE\n;PIC16F877\n",
                 false,
                 {{8, 0x3FFF}}},
        FileCase{"type 02 stops the read",
                 ":02001000FF3FB0\n:020000021000EC\n:0400000001020304F2\n",
                 false,
                 {{8, 0x3FFF}}},
        FileCase{"lower-case file", ":02001000ff3fB0\n:00000001FF\n", false, {}},
        FileCase{"255-character token, then the rest of the run", kLongRecord + ":00000001FF\n",
                 true, LongRecordPairs()},
        FileCase{"run split at 255 leaves garbage", kLongRecord + "X\n", false,
                 LongRecordPairs()}));

TEST_F(HexFile, KeepsTheFirst65536WordsAndSucceeds) {
  std::string contents;
  std::vector<unsigned> data(32);
  for (unsigned record = 0; record < 4097; ++record) {  // 16 words each: 65552 words
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned word = record * 16 + i;
      data[2 * i] = word & 0xFF;
      data[2 * i + 1] = (word >> 8) & 0xFF;
    }
    contents += Record(0, (record * 32) & 0xFFFF, data) + "\n";
  }
  contents += ":00000001FF\n";
  ASSERT_TRUE(Read(contents));
  EXPECT_EQ(list_.SlotCount(), ProgramWordList::kSlots);
  const Pairs pairs = Drain(list_);
  ASSERT_EQ(pairs.size(), 65536u);
  EXPECT_EQ(pairs[65535].second, 0xFFFF);
  EXPECT_EQ(pairs[65535].first, 0x7FFF);  // record 4095 starts at byte 0xFFE0
}

TEST_F(HexFile, UnreadablePathsFailWithAnEmptyList) {
  for (const std::string& path : {scratch_.FreshName("missing"), scratch_.path()}) {
    list_.AppendPair(1, 2);
    EXPECT_FALSE(ReadHexFile(list_, path.c_str())) << path;
    EXPECT_EQ(list_.SlotCount(), 0) << path;
  }
}

// The first rejected record is named with its line and its fault; the rest of
// the file is not looked at.
TEST_F(HexFile, AFailedReadNamesTheFirstBadLineAndWhy) {
  using Kind = HexReadError::Kind;
  using Fault = HexRecordFault;
  const struct {
    const char* what;
    std::string contents;
    Kind kind;
    int line;
    Fault fault;
    const char* words;  // in the description
  } cases[] = {
      {"checksum", ":020000040000FA\r\n:02001000FF3FB1\r\n:02001000FF3FB1\r\n", Kind::BadRecord, 2,
       Fault::Checksum, "line 2: checksum error in ':02001000FF3FB1'"},
      {"lower case", ":02001000ff3fB0\n", Kind::BadRecord, 1, Fault::BadDigit, "not a hex digit"},
      {"record type", "\n\n  :00000002FE\n", Kind::BadRecord, 3, Fault::RecordType,
       "line 3: record type not supported"},
      {"no colon", ":00000001FF junk", Kind::None, 0, Fault::None, ""},  // after the end: unread
      {"no colon first", "02001000FF3FB0\n", Kind::BadRecord, 1, Fault::NoColon, "':'"},
      {"too short", ":00000001F\n", Kind::BadRecord, 1, Fault::TooShort, "too short"},
      {"truncated", ":04000000FF3FBE\n", Kind::BadRecord, 1, Fault::Truncated, "byte count"},
      {"control byte shown escaped", ":02001000FF3FB0\n\x1A\n", Kind::BadRecord, 2, Fault::NoColon,
       "'\\x1A'"},
      {"empty", " \r\n\t", Kind::NoRecords, 0, Fault::None, "no records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HexReadError error;
    const bool ok = ReadHexFile(list_, scratch_.File(c.contents).c_str(), error);
    EXPECT_EQ(ok, c.kind == Kind::None);
    EXPECT_EQ(ok, ReadHexFile(list_, scratch_.File(c.contents).c_str()));  // the plain call agrees
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.fault, c.fault);
    EXPECT_NE(DescribeHexReadError(error).find(c.words), std::string::npos)
        << DescribeHexReadError(error);
  }
}

TEST_F(HexFile, AFileThatCannotBeReadGivesTheSystemsReason) {
  HexReadError error;
  EXPECT_FALSE(ReadHexFile(list_, scratch_.FreshName("missing").c_str(), error));
  EXPECT_EQ(error.kind, HexReadError::Kind::CannotOpen);
  EXPECT_EQ(DescribeHexReadError(error), "No such file or directory");
  EXPECT_FALSE(ReadHexFile(list_, scratch_.path().c_str(), error));  // a folder
  EXPECT_EQ(error.kind, HexReadError::Kind::ReadFailed);
  EXPECT_EQ(DescribeHexReadError(error), "Is a directory");
}

}  // namespace
}  // namespace quilmet
