// DataWriteJob against the simulated board.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "test_files.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;
using A = QuestionAnswer;

class DataWriteJobTest : public JobTest {
 protected:
  void SetUp() override { Connect(); }
  void Load(const std::vector<uint32_t>& elements) {
    DataFileImage& image = state.DataFileImage;
    image.element_count = static_cast<uint32_t>(elements.size());
    image.elements = std::make_unique<uint32_t[]>(elements.size());
    std::memcpy(image.elements.get(), elements.data(), elements.size() * sizeof(uint32_t));
    state.DataLoaded = true;
  }
};

TEST_F(DataWriteJobTest, EepromPairSendsTheWriteAndTheReadBack) {
  state.CheckWriting1Ticked = true;
  Load({0x1E05, 0x41});
  Run(DataWriteJob);
  EXPECT_EQ(board.host_log(), (std::vector<uint8_t>{'E', 0x05, 0x41, 'G', 'e', 0x05, 'G'}));
  EXPECT_EQ(board.eeprom_byte(5), 0x41);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(view.CallsStartingWith("status"),
            (std::vector<std::string>{std::string("status!:") + t::kWritingData,
                                      std::string("status:") + t::kReady}));
}

TEST_F(DataWriteJobTest, FlashPairWritesAWord) {
  state.CheckWriting1Ticked = true;
  Load({0x0010, 0x1234});
  Run(DataWriteJob);
  EXPECT_EQ(board.flash_word(0x10), 0x1234);
  EXPECT_EQ(board.counters().word_writes, 1u);
  EXPECT_EQ(board.counters().word_reads, 1u);
}

TEST_F(DataWriteJobTest, HighHalvesOfTheElementsAreIgnored) {
  Load({0x00011E05, 0x00020041, 0xABCD0020, 0x12340123});
  Run(DataWriteJob);
  EXPECT_EQ(board.eeprom_byte(5), 0x41);
  EXPECT_EQ(board.flash_word(0x20), 0x0123);
}

TEST_F(DataWriteJobTest, WideEepromValueNeverSucceedsAndIsAskedAboutEveryTwenty) {
  view.answers = {A::Retry, A::Cancel};
  Load({0x1E05, 0x141});
  Run(DataWriteJob);
  // Each attempt stops at the value's echo: 'E', address, value, and no 'G'.
  // The chip then waits for a 'G', so the next attempt's 'E' ends that
  // transaction unanswered and the attempt after it starts afresh.
  EXPECT_EQ(CountSent('E'), 41u);
  EXPECT_EQ(CountSent('G'), 0u);
  EXPECT_EQ(board.host_log().size(), 21u * 3 + 20u);
  EXPECT_EQ(view.Questions(),
            (std::vector<std::string>{t::kLinkQuestionLower, t::kLinkQuestionLower}));
  EXPECT_EQ(board.eeprom_byte(5), 0xFF);
}

TEST_F(DataWriteJobTest, PairsOutsideTheMapSendNothingButAdvanceTheBar) {
  Load({0, 1, 2, 5, 0x1F00, 1, 0xFFFF, 2});
  Run(DataWriteJob);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(view.CallsStartingWith("pos:"),
            (std::vector<std::string>{"pos:2", "pos:4", "pos:6", "pos:8", "pos:0"}));
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(DataWriteJobTest, ProgressRangeAndRefreshPoints) {
  std::vector<uint32_t> elements;
  for (uint32_t a = 0x100; a < 0x100 + 12; ++a) elements.insert(elements.end(), {a, a});
  Load(elements);
  Run(DataWriteJob);
  EXPECT_EQ(view.CallsStartingWith("min:"), std::vector<std::string>{"min:0"});
  EXPECT_EQ(view.CallsStartingWith("max:"), (std::vector<std::string>{"max:24", "max:100"}));
  EXPECT_EQ(view.RefreshedPositions(), (std::vector<int>{20, 0}));
}

TEST_F(DataWriteJobTest, ElementCountOfTwoWritesExactlyOnePair) {
  Load({0x10, 0x1111, 0x11, 0x2222});
  state.DataFileImage.element_count = 2;
  Run(DataWriteJob);
  EXPECT_EQ(board.counters().word_writes, 1u);
  EXPECT_EQ(board.flash_word(0x11), 0x3FFF);
}

struct LinkQuestionCase {
  const char* name;
  uint32_t address;
  bool fail_read_back;  // the write works, the read-back does not
  const char* question;
};

void PrintTo(const LinkQuestionCase& c, std::ostream* os) {
  *os << c.name;
}

class DataWriteJobQuestions : public DataWriteJobTest,
                              public ::testing::WithParamInterface<LinkQuestionCase> {};

TEST_P(DataWriteJobQuestions, EachFailureHasItsQuestion) {
  const LinkQuestionCase& c = GetParam();
  state.CheckWriting1Ticked = true;
  view.answers = {A::Cancel};
  if (c.fail_read_back) {
    board.firmware().set_on_host_byte([this](uint8_t byte) {
      if (byte == 'R' || byte == 'e') board.firmware().set_stalled(true);
    });
  } else {
    board.firmware().set_stalled(true);
  }
  Load({c.address, 0x12});
  Run(DataWriteJob);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{c.question});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DataWriteJobQuestions,
    ::testing::Values(LinkQuestionCase{"FlashWrite", 0x10, false, t::kFlashWriteQuestion},
                      LinkQuestionCase{"FlashReadBack", 0x10, true, t::kLinkQuestionLower},
                      LinkQuestionCase{"EepromWrite", 0x1E10, false, t::kLinkQuestionLower},
                      LinkQuestionCase{"EepromReadBack", 0x1E10, true, t::kLinkQuestionLower}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataWriteJobTest, EepromReadBackMismatchAsksTheVerifyQuestion) {
  state.CheckWriting1Ticked = true;
  view.answers = {A::Cancel};
  // The byte changes behind the write's back before it is read again.
  board.firmware().set_on_host_byte([this](uint8_t byte) {
    if (byte == 'e') board.set_eeprom_byte(7, 0x99);
  });
  Load({0x1E07, 0x12});
  Run(DataWriteJob);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{t::kVerifyQuestion});
}

TEST_F(DataWriteJobTest, StopWhileAReadBackKeepsFailingWritesThatWordNoMore) {
  state.CheckWriting1Ticked = true;
  int reads = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte != 'R') return;
    board.firmware().set_stalled(true);
    if (++reads == 5) flags.StopRequested = true;
  });
  Load({0x10, 0x1234, 0x11, 0x2222});
  Run(DataWriteJob);
  EXPECT_EQ(CountSent('W'), 1u);
  EXPECT_EQ(reads, 5);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(DataWriteJobTest, AutomaticRefreshWritesTheFileAsItIsNow) {
  const std::string path = TempPath("input.dat");
  WriteDataFileElements(path, {0x1E01, 0x11});
  ASSERT_TRUE(view.LoadDataFile(path.c_str()));
  state.DataPath.Set(path);
  WriteDataFileElements(path, {0x1E02, 0x22, 0x0050, 0x0555});
  state.AutomaticReadRefresh1Ticked = true;
  Run(DataWriteJob);
  EXPECT_EQ(board.eeprom_byte(1), 0xFF);
  EXPECT_EQ(board.eeprom_byte(2), 0x22);
  EXPECT_EQ(board.flash_word(0x50), 0x0555);
}

TEST_F(DataWriteJobTest, FailedAutomaticRefreshWritesNothing) {
  Load({0x10, 1});
  state.DataPath.Set(TempPath("missing.dat"));
  state.AutomaticReadRefresh1Ticked = true;
  Run(DataWriteJob);
  EXPECT_FALSE(state.DataLoaded);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_TRUE(view.CallsStartingWith("status").empty());
  EXPECT_EQ(view.CallsStartingWith("pos:"), std::vector<std::string>{"pos:0"});
}

}  // namespace
}  // namespace quilmet::testing
