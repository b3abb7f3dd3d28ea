// Closing the main window while a job runs: the job is stopped, the window waits
// for it (still serving its calls), then the port is closed.
#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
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

TEST_F(CloseWhileBusyTest, RealQuestionBoxIsAskedAndClosingAnswersItCancel) {
  Connect();
  QMessageBox* box = StallWriteAndAwaitQuestionBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("CHYBOVÁ ZPRÁVA"));
  EXPECT_EQ(box->text(), QStringLiteral(" Narušení komunikace !! Chcete se pokusit pokračovat ? "));
  EXPECT_EQ(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(window->View().HasPendingQuestion());
  // The window's thread is not held by the question: the STOP button still works.
  EXPECT_TRUE(window->BitBtn1->isEnabled());

  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->Runner().JobRunning());
  EXPECT_FALSE(board.channel().IsOpen());
}

// The box's own buttons: Retry goes on, the close box counts as Cancel.
TEST_F(CloseWhileBusyTest, RealQuestionBoxTurnsItsButtonsIntoTheAnswer) {
  Connect();
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  board.firmware().set_stalled(true);
  window->View().SetQuestionAnswerer({});
  const auto next_box = [this] {
    QMessageBox* box = nullptr;
    while (window->Runner().JobRunning()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      for (QMessageBox* candidate : window->findChildren<QMessageBox*>()) {
        if (candidate->isVisible()) box = candidate;
      }
      if (box != nullptr) break;
    }
    return box;
  };
  window->Button4->click();
  QMessageBox* first = next_box();
  ASSERT_NE(first, nullptr);
  first->button(QMessageBox::Retry)->click();
  QMessageBox* second = next_box();  // the first one is hidden now
  ASSERT_NE(second, nullptr);        // Retry: ten more attempts, then the next question
  second->close();
  WaitForJob();
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  EXPECT_TRUE(window->State().LoaderConnected.load());
}

}  // namespace
}  // namespace quilmet::testing
