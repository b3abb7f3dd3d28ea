// ProgramWriteJob against the simulated board.
#include <string>
#include <utility>
#include <vector>

#include "job_fixture.h"
#include "test_files.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;
using A = QuestionAnswer;
using Words = std::vector<std::pair<uint16_t, uint16_t>>;

class ProgramWriteJobTest : public JobTest {
 protected:
  void SetUp() override { Connect(); }
  void Load(const Words& words) {
    state.ProgramWordList.Clear();
    for (const auto& [address, value] : words) state.ProgramWordList.AppendPair(address, value);
    state.ProgramLoaded = true;
  }
  // The progress calls of a run over `pairs` pairs, before the final reset.
  static std::vector<std::string> ProgressOf(int pairs) {
    std::vector<std::string> calls = {"min:0", "max:" + std::to_string(2 * pairs)};
    for (int position = 2; position <= 2 * pairs; position += 2) {
      calls.push_back("pos:" + std::to_string(position));
      if (position % 20 == 0) calls.push_back("refresh");
    }
    return calls;
  }
  static std::vector<std::string> Reset() { return {"max:100", "pos:0", "refresh"}; }
  std::vector<std::string> ProgressCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : view.Calls()) {
      if (call.rfind("min:", 0) == 0 || call.rfind("max:", 0) == 0 || call.rfind("pos:", 0) == 0 ||
          call == "refresh") {
        calls.push_back(call);
      }
    }
    return calls;
  }
};

TEST_F(ProgramWriteJobTest, WritesAndVerifiesEveryWord) {
  state.CheckWriting1Ticked = true;
  Load({{3, 0x1111}, {4, 0x2222}, {0x1DFF, 0x3FFE}});
  Run(ProgramWriteJob);

  EXPECT_EQ(board.flash_word(3), 0x1111);
  EXPECT_EQ(board.flash_word(4), 0x2222);
  EXPECT_EQ(board.flash_word(0x1DFF), 0x3FFE);
  EXPECT_EQ(board.counters().word_writes, 3u);
  EXPECT_EQ(board.counters().word_reads, 3u);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(view.CallsStartingWith("status"),
            (std::vector<std::string>{std::string("status!:") + t::kWritingProgram,
                                      std::string("status:") + t::kReady}));
  std::vector<std::string> progress = ProgressOf(3);
  for (const std::string& call : Reset()) progress.push_back(call);
  EXPECT_EQ(ProgressCalls(), progress);
  EXPECT_EQ(view.Calls().front(), "freeze");
  EXPECT_EQ(view.Calls().back(), "restore");
}

TEST_F(ProgramWriteJobTest, ProgressIsRefreshedAtEveryTwentiethPosition) {
  Words words;
  for (uint16_t a = 0x10; a < 0x10 + 25; ++a) words.push_back({a, a});
  Load(words);
  Run(ProgramWriteJob);
  EXPECT_EQ(view.RefreshedPositions(), (std::vector<int>{20, 40, 0}));
}

TEST_F(ProgramWriteJobTest, WithoutCheckWritingNoWordIsReadBack) {
  Load({{3, 1}, {5, 2}});
  Run(ProgramWriteJob);
  EXPECT_EQ(board.counters().word_writes, 2u);
  EXPECT_EQ(CountSent('R'), 0u);
}

TEST_F(ProgramWriteJobTest, WordsOutsideTheWritableRangeAreSkippedButCounted) {
  state.CheckWriting1Ticked = true;
  Load({{0, 0x3000}, {1, 1}, {2, 2}, {0x1E00, 0x41}, {0x2007, 0x3F72}});
  Run(ProgramWriteJob);
  EXPECT_TRUE(board.host_log().empty());
  std::vector<std::string> progress = ProgressOf(5);
  for (const std::string& call : Reset()) progress.push_back(call);
  EXPECT_EQ(ProgressCalls(), progress);
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(ProgramWriteJobTest, NothingLoadedWritesNothingAndKeepsTheStatus) {
  Load({{3, 1}});
  state.ProgramLoaded = false;  // a reload failed
  Run(ProgramWriteJob);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_TRUE(view.CallsStartingWith("status").empty());
  EXPECT_EQ(ProgressCalls(), Reset());
}

TEST_F(ProgramWriteJobTest, AutomaticRefreshWritesTheFileAsItIsNow) {
  const std::string path = TempPath("program.hex");
  WriteHexFile(path, {{0x20, 0x0AAA}});
  ASSERT_TRUE(view.LoadProgramFile(path.c_str()));
  state.ProgramPath.Set(path);
  WriteHexFile(path, {{0x30, 0x0BBB}, {0x31, 0x0CCC}});  // changed on disk
  state.AutomaticReadRefresh1Ticked = true;
  Run(ProgramWriteJob);

  EXPECT_EQ(view.CallsStartingWith("load_program:").size(), 2u);
  EXPECT_EQ(board.flash_word(0x20), 0x3FFF);
  EXPECT_EQ(board.flash_word(0x30), 0x0BBB);
  EXPECT_EQ(board.flash_word(0x31), 0x0CCC);
}

TEST_F(ProgramWriteJobTest, FailedAutomaticRefreshWritesNothing) {
  Load({{3, 1}});
  state.ProgramPath.Set(TempPath("missing.hex"));
  state.AutomaticReadRefresh1Ticked = true;
  Run(ProgramWriteJob);
  EXPECT_FALSE(state.ProgramLoaded);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_TRUE(view.CallsStartingWith("status").empty());
}

TEST_F(ProgramWriteJobTest, VerifyMismatchAsksAndRetryWritesAgain) {
  // Bits 14 and 15 never reach the 14-bit flash, so this word never verifies.
  state.CheckWriting1Ticked = true;
  view.answers = {A::Retry, A::Cancel};
  Load({{0x40, 0xC123}, {0x41, 0x0001}});
  Run(ProgramWriteJob);

  EXPECT_EQ(view.Questions(), (std::vector<std::string>{t::kVerifyQuestion, t::kVerifyQuestion}));
  EXPECT_EQ(board.counters().word_writes, 2u);  // the word twice, the next one never
  EXPECT_EQ(board.flash_word(0x41), 0x3FFF);
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(ProgramWriteJobTest, BrokenLinkAsksAfterTenFailuresAndCancelEndsTheJob) {
  state.CheckWriting1Ticked = true;
  view.answers = {A::Retry, A::Cancel};
  board.firmware().set_stalled(true);
  Load({{0x40, 1}, {0x41, 2}});
  Run(ProgramWriteJob);

  EXPECT_EQ(view.Questions(), (std::vector<std::string>{t::kLinkQuestion, t::kLinkQuestion}));
  // 20 failed writes, one after the Cancel, then one read-back attempt: each
  // fails at its command letter.
  EXPECT_EQ(CountSent('W'), 21u);
  EXPECT_EQ(CountSent('R'), 1u);
  EXPECT_EQ(board.host_log().size(), 22u);
  EXPECT_EQ(view.LastStatus(), t::kReady);
  std::vector<std::string> calls = view.Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"max:100", "pos:0", "refresh", "restore"}));
}

TEST_F(ProgramWriteJobTest, StopEndsTheJobAfterTheWordUnderWay) {
  state.CheckWriting1Ticked = true;
  view.on_position = [this](int position) {
    if (position == 4) flags.StopRequested = true;
  };
  Load({{0x10, 1}, {0x11, 2}, {0x12, 3}});
  Run(ProgramWriteJob);
  EXPECT_EQ(board.counters().word_writes, 2u);
  EXPECT_EQ(board.counters().word_reads, 2u);
  EXPECT_EQ(board.flash_word(0x12), 0x3FFF);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

}  // namespace
}  // namespace quilmet::testing
