// RetryLoop and WriteVerifyCycle over counted fake transactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "null_channel.h"
#include "recording_view.h"

namespace quilmet::testing {
namespace {

using A = QuestionAnswer;

class RetryLoopTest : public ::testing::Test {
 protected:
  WindowState state;
  RecordingView view{state};
  TickClock clock;
  NullChannel channel{clock};
  BootloaderLink link{channel, clock};
  JobFlags flags;
  JobContext context{link, view, state, flags};

  int attempts = 0;
  // Fails the first `failures` attempts, then returns `value`.
  Transaction FailingThen(int failures, int value) {
    return [this, failures, value] { return ++attempts <= failures ? -1 : value; };
  }
  Transaction AlwaysFailing() {
    return [this] {
      ++attempts;
      return -1;
    };
  }
};

TEST_F(RetryLoopTest, FirstAttemptSucceedsAsksNothing) {
  EXPECT_EQ(RetryLoop(context, FailingThen(0, 0x3FFF), 10, "q", true), 0x3FFF);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(view.Questions().empty());
}

struct SilentLineCase {
  int n;
  std::vector<A> answers;
  int expected_attempts;
  int expected_questions;
};

void PrintTo(const SilentLineCase& c, std::ostream* os) {
  *os << "every_" << c.n;
  for (A a : c.answers) *os << (a == A::Retry ? "_Retry" : "_Cancel");
}

class RetryLoopSilentLine : public RetryLoopTest,
                            public ::testing::WithParamInterface<SilentLineCase> {};

TEST_P(RetryLoopSilentLine, AsksAfterEveryNFailuresAndMakesOneAttemptAfterCancel) {
  const SilentLineCase& c = GetParam();
  view.answers.assign(c.answers.begin(), c.answers.end());
  EXPECT_LT(RetryLoop(context, AlwaysFailing(), c.n, "otázka", true), 0);
  EXPECT_EQ(attempts, c.expected_attempts);
  EXPECT_EQ(view.Questions(), std::vector<std::string>(c.expected_questions, "otázka"));
  EXPECT_EQ(context.JobAnswer, A::Cancel);
}

INSTANTIATE_TEST_SUITE_P(Answers, RetryLoopSilentLine,
                         ::testing::Values(SilentLineCase{10, {A::Cancel}, 11, 1},
                                           SilentLineCase{10, {A::Retry, A::Cancel}, 21, 2},
                                           SilentLineCase{
                                               10, {A::Retry, A::Retry, A::Cancel}, 31, 3},
                                           SilentLineCase{20, {A::Cancel}, 21, 1},
                                           SilentLineCase{20, {A::Retry, A::Cancel}, 41, 2}));

TEST_F(RetryLoopTest, AttemptAfterCancelKeepsItsSuccess) {
  view.answers = {A::Cancel};
  EXPECT_EQ(RetryLoop(context, FailingThen(10, 42), 10, "q", true), 42);
  EXPECT_EQ(attempts, 11);
  EXPECT_EQ(view.Questions().size(), 1u);
  EXPECT_EQ(context.JobAnswer, A::Cancel);
}

TEST_F(RetryLoopTest, CancelIsStickyForLaterLoops) {
  context.JobAnswer = A::Cancel;
  EXPECT_LT(RetryLoop(context, AlwaysFailing(), 10, "q", true), 0);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(view.Questions().empty());
}

TEST_F(RetryLoopTest, StopEndsTheLoopWhenHonoured) {
  Transaction stopping_at_third = [this] {
    if (++attempts == 3) flags.StopRequested = true;
    return -1;
  };
  EXPECT_LT(RetryLoop(context, stopping_at_third, 10, "q", true), 0);
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(view.Questions().empty());
}

TEST_F(RetryLoopTest, StopIsIgnoredWhenNotHonoured) {
  Transaction stopping_at_third = [this] {
    if (++attempts == 3) flags.StopRequested = true;
    return -1;
  };
  view.answers = {A::Cancel};
  EXPECT_LT(RetryLoop(context, stopping_at_third, 10, "q", false), 0);
  EXPECT_EQ(attempts, 11);
  EXPECT_EQ(view.Questions().size(), 1u);
}

TEST_F(RetryLoopTest, ClosingWindowAnswersCancelWithoutAsking) {
  flags.WindowClosing = true;
  view.answers = {A::Retry, A::Retry};
  EXPECT_LT(RetryLoop(context, AlwaysFailing(), 10, "q", false), 0);
  EXPECT_EQ(attempts, 11);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(context.JobAnswer, A::Cancel);
}

class WriteVerifyCycleTest : public RetryLoopTest {
 protected:
  int writes = 0;
  int reads = 0;
  std::vector<int> read_results;  // one per read, then the last repeats
  Transaction Write() {
    return [this] {
      ++writes;
      return 0;
    };
  }
  Transaction Read() {
    return [this] {
      const int i = reads++;
      return read_results[static_cast<size_t>(i) < read_results.size() ? i
                                                                       : read_results.size() - 1];
    };
  }
  void Cycle(int value) { WriteVerifyCycle(context, Write(), 10, "zápis", Read(), "čtení", value); }
};

TEST_F(WriteVerifyCycleTest, WithoutCheckWritingWritesOnceAndNeverReads) {
  read_results = {0};
  Cycle(0x1234);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(view.Questions().empty());
}

TEST_F(WriteVerifyCycleTest, MatchingReadBackEndsTheCycle) {
  state.CheckWriting1Ticked = true;
  read_results = {0x1234};
  Cycle(0x1234);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(view.Questions().empty());
}

struct MismatchCase {
  std::vector<A> answers;
  int expected_cycles;
};

void PrintTo(const MismatchCase& c, std::ostream* os) {
  const char* separator = "";
  for (A a : c.answers) {
    *os << separator << (a == A::Retry ? "Retry" : "Cancel");
    separator = "_";
  }
}

class WriteVerifyMismatch : public WriteVerifyCycleTest,
                            public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(WriteVerifyMismatch, RetryWritesAndReadsAgainCancelEnds) {
  const MismatchCase& c = GetParam();
  state.CheckWriting1Ticked = true;
  view.answers.assign(c.answers.begin(), c.answers.end());
  read_results = {0x0999};
  Cycle(0x1234);
  EXPECT_EQ(writes, c.expected_cycles);
  EXPECT_EQ(reads, c.expected_cycles);
  EXPECT_EQ(view.Questions(),
            std::vector<std::string>(c.expected_cycles, job_texts::kVerifyQuestion));
}

INSTANTIATE_TEST_SUITE_P(Answers, WriteVerifyMismatch,
                         ::testing::Values(MismatchCase{{A::Cancel}, 1},
                                           MismatchCase{{A::Retry, A::Cancel}, 2},
                                           MismatchCase{{A::Retry, A::Retry, A::Cancel}, 3}));

TEST_F(WriteVerifyCycleTest, MismatchThenMatchAfterRetry) {
  state.CheckWriting1Ticked = true;
  view.answers = {A::Retry};
  read_results = {0x0999, 0x1234};
  Cycle(0x1234);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{job_texts::kVerifyQuestion});
}

TEST_F(WriteVerifyCycleTest, WholeValueIsCompared) {
  // A byte read back never equals a wider value.
  state.CheckWriting1Ticked = true;
  read_results = {0x41};
  Cycle(0x141);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{job_texts::kVerifyQuestion});
}

TEST_F(WriteVerifyCycleTest, FailedReadBackAfterCancelAsksNoVerifyQuestion) {
  state.CheckWriting1Ticked = true;
  view.answers = {A::Cancel};
  read_results = {-1};
  Cycle(0x1234);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reads, 11);
  EXPECT_EQ(view.Questions(), std::vector<std::string>{"čtení"});
}

TEST_F(WriteVerifyCycleTest, StopDuringWriteGivesAtMostOneReadBackAndNoQuestion) {
  state.CheckWriting1Ticked = true;
  read_results = {-1};
  Transaction failing_write_with_stop = [this] {
    ++writes;
    flags.StopRequested = true;
    return -1;
  };
  WriteVerifyCycle(context, failing_write_with_stop, 10, "zápis", Read(), "čtení", 0x1234);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(view.Questions().empty());
}

TEST_F(WriteVerifyCycleTest, StopWhileReadBackKeepsDifferingWritesNoMore) {
  state.CheckWriting1Ticked = true;
  read_results = {0x0999};
  view.answers = {A::Retry, A::Retry};
  view.on_question = [this](const std::string&) { flags.StopRequested = true; };
  Cycle(0x1234);
  // The question was answered Retry, but STOP came meanwhile: no second write.
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(view.Questions().size(), 1u);
}

}  // namespace
}  // namespace quilmet::testing
