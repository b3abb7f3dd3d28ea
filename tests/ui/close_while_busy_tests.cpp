// Closing the main window while a job runs: the job is stopped, the window waits
// for it (still serving its calls), then the port is closed.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>

#include "window_fixture.h"

namespace quilmet::testing {
namespace {

using CloseWhileBusyTest = WindowTest;

TEST_F(CloseWhileBusyTest, OpenQuestionIsAnsweredCancelAndTheJobEndsBeforeTheWindowCloses) {
  Connect();
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  board.firmware().set_stalled(true);
  answers.push_back(std::nullopt);  // the user does not answer the first question
  window->Button4->click();
  while (!window->View().HasPendingQuestion() && window->Runner().JobRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ASSERT_TRUE(window->View().HasPendingQuestion());

  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->Runner().JobRunning());
  EXPECT_FALSE(window->Runner().JobBusy());
  EXPECT_FALSE(window->View().HasPendingQuestion());
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_FALSE(board.channel().IsOpen());
  EXPECT_FALSE(window->State().LoaderConnected.load());
  // No job can start any more.
  window->Button2Click();
  EXPECT_FALSE(window->Runner().JobBusy());
}

TEST_F(CloseWhileBusyTest, CallUnderWayIsStopped) {
  board.firmware().set_answer_call_after(0);
  // The window closes once the first call bytes have gone out.
  std::atomic<bool> calling{false};
  board.firmware().set_on_host_byte([&](uint8_t) { calling.store(true); });
  window->Button2->click();
  while (!calling.load() && window->Runner().JobRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Runner().JobRunning());
  EXPECT_FALSE(board.channel().IsOpen());
  EXPECT_FALSE(window->State().LoaderConnected.load());
}

TEST_F(CloseWhileBusyTest, DestroyingTheWindowWithAJobWaitingForAnAnswerIsSafe) {
  Connect();
  open_dialog.answers.push_back(ExamplePath("sample.dat"));
  window->Button1Click();
  board.firmware().set_stalled(true);
  answers.push_back(std::nullopt);
  window->Button6->click();
  while (!window->View().HasPendingQuestion() && window->Runner().JobRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  delete window;
  window = nullptr;
  EXPECT_FALSE(board.channel().IsOpen());
}

}  // namespace
}  // namespace quilmet::testing
