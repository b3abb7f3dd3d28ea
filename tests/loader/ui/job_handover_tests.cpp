// How a job's calls reach the window's thread: the task queue wakes that thread
// as tasks arrive, progress positions coalesce without reordering the calls, and
// the settings' check marks reach a running job from its next word on.
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ui/gui_task_queue.h"
#include "window_fixture.h"

namespace quilmet::testing {
namespace {

// Processes the window thread's events (sleeping while none come) until `done`.
template <typename Done>
bool ProcessEventsUntil(Done done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (guard.elapsed() > 20000) return false;
  }
  return true;
}

TEST(GuiTaskQueueTest, TasksFromAnotherThreadWakeTheWindowThreadAndRunInOrder) {
  QObject context;
  GuiTaskQueue queue(&context);
  std::vector<int> ran;  // window's thread only
  std::atomic<bool> waited{false};
  std::thread job([&] {
    for (int i = 0; i < 100; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    queue.RunAndWait([&ran] { ran.push_back(100); });
    waited = true;
  });
  // No timer drains the queue: only the wake-ups that the tasks post.
  EXPECT_TRUE(ProcessEventsUntil([&] { return waited.load(); }));
  job.join();
  ASSERT_EQ(ran.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

// Updates alone, with no waiting call to drain them: the wake-ups run them, and
// an update that comes after the window went idle again wakes it again.
TEST(GuiTaskQueueTest, UpdatesAloneWakeTheWindowThreadAlsoAfterItWentIdle) {
  QObject context;
  GuiTaskQueue queue(&context);
  std::atomic<int> ran{0};
  std::atomic<bool> first_seen{false};
  std::thread job([&] {
    for (int i = 0; i < 50; ++i) queue.Post([&ran] { ++ran; });
    while (!first_seen.load()) std::this_thread::yield();
    // Well past the frame, so the window's thread has gone idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * GuiTaskQueue::kFrameMs));
    queue.Post([&ran] { ++ran; });
  });
  EXPECT_TRUE(ProcessEventsUntil([&] { return ran.load() == 50; }));
  first_seen = true;
  EXPECT_TRUE(ProcessEventsUntil([&] { return ran.load() == 51; }));
  job.join();
}

using JobHandoverTest = WindowTest;

TEST_F(JobHandoverTest, CoalescedPositionsKeepTheirPlaceBetweenOtherCalls) {
  QtJobView& view = window->View();
  std::atomic<bool> posted{false};
  std::atomic<bool> done{false};
  std::thread job([&] {
    view.SetProgressMin(0);
    view.SetProgressMax(100);
    for (int i = 1; i <= 90; ++i) view.SetProgressPosition(i);
    // A position beyond the old maximum is kept only if it comes after the new one.
    view.SetProgressMax(200);
    view.SetProgressPosition(150);
    posted = true;
    SavedControlStates saved;
    saved.enabled.fill(true);
    view.RestoreControls(saved);  // blocking: everything before it has run
    done = true;
  });
  // The window's thread takes every update in one go, as a busy window would.
  while (!posted.load()) std::this_thread::yield();
  EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
  job.join();
  EXPECT_EQ(window->ProgressBar1->maximum(), 200);
  EXPECT_EQ(window->ProgressBar1->value(), 150);
}

TEST_F(JobHandoverTest, UntickingVerificationDuringAWriteStopsTheReadBacksFromTheNextWord) {
  // Word 3 = 0x8000 never reads back equal (the chip keeps 14 bits); words 4
  // and 5 follow. The answer to the mismatch unticks "Ověřování zápisu".
  const QString path =
      WriteFile(QStringLiteral("three.hex"), ":02000600008078\n:040008003412452346\n:00000001FF\n");
  open_dialog.answers.push_back(path);
  window->Button5Click();
  ASSERT_TRUE(window->State().ProgramLoaded.load());
  window->CheckWriting1->trigger();
  Connect();
  window->View().SetQuestionAnswerer([this](const std::string& text) {
    questions.push_back(text);
    window->CheckWriting1Click();
    return std::optional<QuestionAnswer>(QuestionAnswer::Retry);
  });
  ClickAndWait(window->Button4);
  EXPECT_FALSE(window->CheckWriting1->isChecked());
  EXPECT_EQ(questions.size(), 1u);
  // Word 3 twice (the Retry writes it again, now without a read-back), 4 and 5 once.
  EXPECT_EQ(board.counters().word_writes, 4u);
  // One read-back, and after the call the first word of our firmware's signature.
  EXPECT_EQ(board.counters().word_reads, 1u + 1u);
  EXPECT_EQ(board.flash_word(4), 0x1234);
  EXPECT_EQ(board.flash_word(5), 0x2345);
}

}  // namespace
}  // namespace quilmet::testing
