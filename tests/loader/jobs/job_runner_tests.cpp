// JobRunner: jobs on their own thread, refusal while busy, the frame's freeze and
// restore, a thread that cannot be made, and stopping a job when the window closes.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "job_fixture.h"
#include "test_files.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;

std::atomic<int> g_runs{0};
std::atomic<bool> g_stop_seen{false};
std::thread::id g_job_thread;

void CountingJob(JobContext& context) {
  ++g_runs;
  g_stop_seen = context.flags.StopRequested.load();
  g_job_thread = std::this_thread::get_id();
}

// A one-shot gate a test thread opens for a waiting job thread.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class JobRunnerTest : public JobTest {
 protected:
  JobRunnerTest() {
    g_runs = 0;
    g_stop_seen = false;
  }
  void MakeRunner(JobRunner::ThreadLauncher launcher = {}) {
    runner = std::make_unique<JobRunner>(
        link, view, state,
        [this](const std::string& text, const std::string& title) {
          boxes.push_back(text + "|" + title);
        },
        std::move(launcher));
  }
  std::vector<std::string> boxes;  // window thread only
  std::unique_ptr<JobRunner> runner;
};

TEST_F(JobRunnerTest, RunsTheJobOnItsOwnThreadInsideTheFrame) {
  MakeRunner();
  runner->RequestStop();  // STOP while idle: the next job clears it
  runner->StartJob(CountingJob);
  runner->WaitForJobEnd();
  EXPECT_EQ(g_runs, 1);
  EXPECT_FALSE(g_stop_seen);
  EXPECT_NE(g_job_thread, std::this_thread::get_id());
  EXPECT_FALSE(runner->JobBusy());
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"freeze", "restore"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(JobRunnerTest, SecondStartWhileBusyIsRefusedSilently) {
  MakeRunner();
  Gate frozen;
  Gate release;
  view.on_freeze = [&] {
    frozen.Open();
    release.Wait();
  };
  runner->StartJob(CountingJob);
  frozen.Wait();
  EXPECT_TRUE(runner->JobBusy());
  runner->StartJob(CountingJob);
  release.Open();
  runner->WaitForJobEnd();

  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"freeze", "restore"}));
  EXPECT_TRUE(boxes.empty());
  // Free again: the next start runs.
  runner->StartJob(CountingJob);
  runner->WaitForJobEnd();
  EXPECT_EQ(g_runs, 2);
}

TEST_F(JobRunnerTest, ControlsAreDisabledDuringTheJobAndRestoredAfter) {
  MakeRunner();
  SavedControlStates before = view.enabled;  // transfer buttons off, the rest on
  SavedControlStates during{};
  for (JobControl c : kAllJobControls) during[c] = true;
  view.on_position = [&](int) { during = view.enabled; };
  state.ProgramWordList.AppendPair(0x10, 1);  // one word, so the job sets a position
  state.ProgramLoaded = true;
  Connect();
  runner->StartJob(ProgramWriteJob);
  runner->WaitForJobEnd();
  for (JobControl c : kAllJobControls) {
    EXPECT_FALSE(during[c]);
    EXPECT_EQ(view.enabled[c], before[c]);
  }
}

SavedControlStates g_during;

void SnapshotJob(JobContext& context) {
  g_during = static_cast<RecordingView&>(context.view).enabled;
}

class FrameRestores : public JobTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FrameRestores, EveryControlComesBackAsItWas) {
  // Bit i of the parameter: control i enabled before the job.
  SavedControlStates before{};
  for (size_t i = 0; i < kJobControlCount; ++i) before.enabled[i] = (GetParam() >> i) & 1u;
  view.enabled = before;
  Run(SnapshotJob);
  for (size_t i = 0; i < kJobControlCount; ++i) {
    EXPECT_FALSE(g_during.enabled[i]) << "control " << i;
    EXPECT_EQ(view.enabled.enabled[i], before.enabled[i]) << "control " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FrameRestores,
                         ::testing::Values(0x1FFFu, 0x0000u, 0x1555u, 0x0AAAu));

TEST_F(JobRunnerTest, ThreadThatCannotStartClearsBusyAndSaysSo) {
  int launches = 0;
  MakeRunner([&launches](std::function<void()> body) {
    if (launches++ == 0) return false;
    return LaunchDetachedThread(std::move(body));
  });
  runner->StartJob(CountingJob);
  EXPECT_FALSE(runner->JobBusy());
  EXPECT_FALSE(runner->JobRunning());
  EXPECT_EQ(boxes, std::vector<std::string>{std::string(t::kThreadFailedText) + "|" +
                                            t::kThreadFailedTitle});
  EXPECT_EQ(g_runs, 0);
  EXPECT_TRUE(view.Calls().empty());

  runner->StartJob(CountingJob);  // not locked out
  runner->WaitForJobEnd();
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(JobRunnerTest, ClosingWindowEndsAPendingQuestionAndWaitsForTheJob) {
  MakeRunner();
  Connect();
  board.firmware().set_stalled(true);
  view.hold_questions = true;
  const std::string path = TempPath("out.dat");
  state.OutputPath.Set(path);
  state.RangeFrom = 0;
  state.RangeTo = 100;

  runner->StartJob(DataReadJob);
  view.WaitForOpenQuestion();  // 10 silent reads of word 3, then the question
  runner->StopAndWait();

  EXPECT_FALSE(runner->JobBusy());
  EXPECT_FALSE(runner->JobRunning());
  EXPECT_FALSE(board.channel().IsOpen());
  EXPECT_FALSE(state.LoaderConnected);
  const std::vector<std::string> calls = view.Calls();
  EXPECT_EQ(calls.back(), "restore");
  EXPECT_EQ(view.Questions().size(), 1u);
  // The attempt after the (cancelled) question, and nothing more.
  EXPECT_EQ(CountSent('R'), 11u);
  // Words 0-2 were completed, word 3 was not.
  EXPECT_EQ(ReadElements(path), (std::vector<uint32_t>{3, 0, 0, 1, 0, 2, 0}));

  runner->StartJob(CountingJob);  // the window is gone: nothing starts
  EXPECT_EQ(g_runs, 0);
}

TEST_F(JobRunnerTest, ClosingWindowEndsACallUnderWay) {
  MakeRunner();
  board.firmware().set_answer_call_after(0);  // nobody resets the chip
  Gate calling;
  Gate closed;
  int call_bytes = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 0x80 && ++call_bytes == 5) {
      calling.Open();
      closed.Wait();
    }
  });
  runner->StartJob(ConnectJob);
  calling.Wait();
  runner->BeginShutdown();
  closed.Open();
  runner->WaitForJobEnd();
  runner->ClosePortAfterShutdown();

  EXPECT_LT(call_bytes, 10);
  EXPECT_EQ(view.LastStatus(), t::kClosed);
  EXPECT_FALSE(board.channel().IsOpen());
  EXPECT_FALSE(state.LoaderConnected);
}

TEST_F(JobRunnerTest, StopBeforeTheJobThreadRunsIsNotLost) {
  std::function<void()> pending;
  MakeRunner([&pending](std::function<void()> body) {
    pending = std::move(body);
    return true;
  });
  runner->StartJob(CountingJob);
  runner->BeginShutdown();
  std::thread late(pending);  // the job thread gets going only now
  runner->WaitForJobEnd();
  late.join();
  EXPECT_EQ(g_runs, 1);
  EXPECT_TRUE(g_stop_seen);
}

TEST_F(JobRunnerTest, StopAndWaitWithoutAJobClosesThePort) {
  MakeRunner();
  Connect();
  runner->StopAndWait();
  EXPECT_FALSE(board.channel().IsOpen());
  EXPECT_FALSE(state.LoaderConnected);
  EXPECT_EQ(view.Calls(), std::vector<std::string>{"end_questions"});
}

}  // namespace
}  // namespace quilmet::testing
