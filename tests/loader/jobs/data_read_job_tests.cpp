// DataReadJob against the simulated board, including what it does about STOP,
// Cancel, bad ranges and "Ověřování čtení".
#include <climits>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "test_files.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;
using A = QuestionAnswer;

class DataReadJobTest : public JobTest {
 protected:
  void SetUp() override {
    Connect();
    path = TempPath("output.dat");
    state.OutputPath.Set(path);
    state.OutputChosen = true;
  }
  void Range(int32_t from, int32_t to) {
    state.RangeFrom = from;
    state.RangeTo = to;
  }
  // The output file: count, then the pairs.
  std::vector<uint32_t> Output() const {
    std::optional<std::vector<uint32_t>> elements = ReadElements(path);
    EXPECT_TRUE(elements.has_value());
    return elements.value_or(std::vector<uint32_t>{});
  }
  std::string path;
};

TEST_F(DataReadJobTest, SingleWord) {
  board.set_flash_word(5, 0x1234);
  Range(5, 5);
  Run(DataReadJob);
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 5, 0x1234}));
  EXPECT_EQ(board.host_log(), (std::vector<uint8_t>{'R', 5, 0, 'G', 'G'}));
}

TEST_F(DataReadJobTest, StatusAndProgress) {
  Range(10, 12);
  Run(DataReadJob);
  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"freeze", std::string("status!:") + t::kReading, "min:10",
                                      "max:12", "pos:10", "pos:10", "pos:11", "pos:12",
                                      std::string("status:") + t::kReady, "min:0", "pos:0",
                                      "max:8191", "refresh", "restore"}));
}

TEST_F(DataReadJobTest, UnservedLowWordsAreRecordedAsZeroWithoutSending) {
  Range(0, 2);
  Run(DataReadJob);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(Output(), (std::vector<uint32_t>{3, 0, 0, 1, 0, 2, 0}));
}

TEST_F(DataReadJobTest, RangeAcrossFlashAndEeprom) {
  board.set_flash_word(0x1DFE, 0x0101);
  board.set_flash_word(0x1DFF, 0x0202);
  board.set_eeprom_byte(0, 0x33);
  board.set_eeprom_byte(1, 0x44);
  Range(0x1DFE, 0x1E01);
  Run(DataReadJob);
  EXPECT_EQ(Output(),
            (std::vector<uint32_t>{4, 0x1DFE, 0x0101, 0x1DFF, 0x0202, 0x1E00, 0x33, 0x1E01, 0x44}));
  EXPECT_EQ(board.host_log(), (std::vector<uint8_t>{'R', 0xFE, 0x1D, 'G', 'G', 'R', 0xFF, 0x1D, 'G',
                                                    'G', 'e', 0, 'G', 'e', 1, 'G'}));
}

TEST_F(DataReadJobTest, StartRangeReadsUpToTheEepromAndRecordsTheRestAsZero) {
  Range(0, 8191);
  Run(DataReadJob);
  const std::vector<uint32_t> out = Output();
  ASSERT_EQ(out.size(), 1u + 2 * 8192);
  EXPECT_EQ(out[0], 8192u);
  EXPECT_EQ(board.counters().word_reads, 0x1DFDu);
  EXPECT_EQ(board.counters().eeprom_reads, 256u);
  for (uint32_t a = 0x1F00; a <= 0x1FFF; ++a) {
    ASSERT_EQ(out[1 + 2 * a], a);
    ASSERT_EQ(out[2 + 2 * a], 0u);
  }
  EXPECT_EQ(out[1 + 2 * 0x1E05 + 1], 0xFFu);  // erased EEPROM
}

TEST_F(DataReadJobTest, OutputInAMissingFolderReadsAndShowsNothing) {
  state.OutputPath.Set(path + ".missing/out.dat");
  Range(3, 5);
  Run(DataReadJob);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"freeze", "restore"}));
}

TEST_F(DataReadJobTest, OutputThatCannotBeWrittenIsNotReportedAsReady) {
  // /dev/full opens, but every write to it fails.
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  state.OutputPath.Set("/dev/full");
  Range(3, 4);
  Run(DataReadJob);
  EXPECT_EQ(board.counters().word_reads, 2u);
  EXPECT_EQ(view.LastStatus(), t::kOutputWriteFailed);
}

TEST_F(DataReadJobTest, CancelKeepsOnlyTheCompletedPairs) {
  // Address 6 stops answering; the user cancels: no pair for 6, nothing after it.
  int reads = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 'R' && ++reads == 4) board.firmware().set_stalled(true);
  });
  view.answers = {A::Cancel};
  Range(3, 10);
  for (uint16_t a = 3; a <= 10; ++a) board.set_flash_word(a, a + 0x100);
  Run(DataReadJob);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{t::kLinkQuestionLower});
  EXPECT_EQ(CountSent('R'), 3u + 11u);
  EXPECT_EQ(Output(), (std::vector<uint32_t>{3, 3, 0x103, 4, 0x104, 5, 0x105}));
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(DataReadJobTest, AttemptAfterCancelKeepsItsValue) {
  int reads = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 'R' && ++reads == 2) board.firmware().set_stalled(true);
  });
  view.on_question = [this](const std::string&) { board.firmware().set_stalled(false); };
  view.answers = {A::Cancel};
  board.set_flash_word(4, 0x0444);
  Range(3, 10);
  Run(DataReadJob);
  EXPECT_EQ(Output(), (std::vector<uint32_t>{2, 3, 0x3FFF, 4, 0x0444}));
}

TEST_F(DataReadJobTest, RetryGoesOnReading) {
  int reads = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 'R' && ++reads == 2) board.firmware().set_stalled(true);
  });
  view.on_question = [this](const std::string&) { board.firmware().set_stalled(false); };
  view.answers = {A::Retry};
  Range(3, 6);
  Run(DataReadJob);
  EXPECT_EQ(Output().at(0), 4u);
}

TEST_F(DataReadJobTest, StopEndsTheReadAfterTheAddressUnderWay) {
  view.on_position = [this](int position) {
    if (position == 6) flags.StopRequested = true;
  };
  Range(3, 100);
  Run(DataReadJob);
  EXPECT_EQ(board.counters().word_reads, 4u);
  EXPECT_EQ(Output().at(0), 4u);
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(DataReadJobTest, StopDuringAFailingReadRecordsNoPairForIt) {
  int reads = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte != 'R') return;
    ++reads;
    if (reads == 2) board.firmware().set_stalled(true);
    if (reads == 5) flags.StopRequested = true;
  });
  Range(3, 10);
  Run(DataReadJob);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 3, 0x3FFF}));
}

struct BadRange {
  const char* name;
  int32_t from;
  int32_t to;
};

void PrintTo(const BadRange& c, std::ostream* os) {
  *os << c.name;
}

class DataReadJobBadRange : public DataReadJobTest,
                            public ::testing::WithParamInterface<BadRange> {};

TEST_P(DataReadJobBadRange, IsRefusedBeforeAnythingIsRead) {
  WriteDataFileElements(path, {0x10, 0x20});  // an earlier result
  Range(GetParam().from, GetParam().to);
  Run(DataReadJob);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{
                              "freeze", std::string("status!:") + t::kBadRange, "restore"}));
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 0x10, 0x20}));  // left as it was
}

INSTANTIATE_TEST_SUITE_P(Ranges, DataReadJobBadRange,
                         ::testing::Values(BadRange{"NegativeFrom", -1, 5},
                                           BadRange{"Reversed", 6, 5},
                                           BadRange{"BeyondTheMap", 0, 0x10000},
                                           BadRange{"Widest", INT_MIN, INT_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataReadJobTest, WholeMapIsAccepted) {
  Range(0xFFFF, 0xFFFF);
  Run(DataReadJob);
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 0xFFFF, 0}));
}

TEST_F(DataReadJobTest, CheckReadingReadsEveryCellTwice) {
  state.CheckReading1Ticked = true;
  board.set_eeprom_byte(2, 0x5A);
  Range(0x1DFF, 0x1E02);
  Run(DataReadJob);
  EXPECT_EQ(board.counters().word_reads, 2u);
  EXPECT_EQ(board.counters().eeprom_reads, 6u);
  EXPECT_EQ(Output().back(), 0x5Au);
  EXPECT_TRUE(view.Questions().empty());
}

TEST_F(DataReadJobTest, CheckReadingRetriesWhenTheTwoReadsDiffer) {
  state.CheckReading1Ticked = true;
  int reads = 0;
  // The first two reads of word 5 see different values; then it settles.
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte != 'R') return;
    ++reads;
    if (reads <= 2) board.set_flash_word(5, static_cast<uint16_t>(0x100 * reads));
  });
  Range(5, 5);
  Run(DataReadJob);
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(Output(), (std::vector<uint32_t>{1, 5, 0x200}));
}

TEST_F(DataReadJobTest, CheckReadingAsksWhenTheReadsNeverAgree) {
  state.CheckReading1Ticked = true;
  view.answers = {A::Cancel};
  int reads = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 'R') board.set_flash_word(10, static_cast<uint16_t>(++reads));
  });
  Range(10, 11);
  Run(DataReadJob);
  // Ten failed double reads, the question, one more double read.
  EXPECT_EQ(reads, 22);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{t::kLinkQuestionLower});
  EXPECT_EQ(Output(), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace quilmet::testing
