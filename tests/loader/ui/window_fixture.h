// The main window wired to the in-process bootloader board, with scripted file
// dialogs and scripted answers to its questions.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bootloader/simulated_channel.h"
#include "jobs/job_view.h"
#include "link/bootloader_link.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"

class QMessageBox;

namespace quilmet::testing {

// Hands out the names queued by the test; an empty queue is a cancelled dialog.
class ScriptedOpenDialog : public OpenFileDialog {
 public:
  std::optional<QString> Execute(QWidget*, const QString& filter) override;
  std::deque<std::optional<QString>> answers;
  std::vector<QString> filters;
};

class ScriptedSaveDialog : public SaveFileDialog {
 public:
  std::optional<QString> Execute(QWidget*, const QString& filter,
                                 const QString& default_suffix) override;
  std::deque<std::optional<QString>> answers;
  std::vector<QString> filters;
  std::vector<QString> suffixes;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // Processes the window's events until no job runs (fails after 20 s of real
  // time, which only a hung job takes).
  void WaitForJob();
  // Presses the button and waits for the job it starts.
  void ClickAndWait(QPushButton* button);
  // Connects through Button2 and checks that the bootloader answered.
  void Connect();

  // Loads blink.hex, stalls the chip and starts the program write with the
  // window's real question box; the box once it shows (nullptr if the job
  // ended without one).
  QMessageBox* StallWriteAndAwaitQuestionBox();

  // A file in the test's own folder with the given bytes.
  QString WriteFile(const QString& name, const std::string& bytes);
  static QString ExamplePath(const char* name);
  std::string ReadBytes(const QString& path) const;

  // The questions the window asked; `answers` are given in order, then Cancel.
  std::vector<std::string> questions;
  std::deque<std::optional<QuestionAnswer>> answers;

  bootloader_sim::SimulatedBootloaderBoard board;
  BootloaderLink link{board.channel(), board.clock()};
  ScriptedOpenDialog open_dialog;
  ScriptedSaveDialog save_dialog;
  QTemporaryDir folder;
  TForm1* window = nullptr;
};

}  // namespace quilmet::testing
