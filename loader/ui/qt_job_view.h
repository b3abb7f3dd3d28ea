// The jobs' view of the main window, for Qt: every call from a job thread is
// handed to the window's thread. Updates are queued and return at once; freezing,
// restoring, the reloads, the reads of check marks and lists, and the Retry/Cancel
// question wait until the window's thread has done them, so no widget is ever
// touched off that thread and the window keeps running meanwhile.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "jobs/job_view.h"

class QMessageBox;
class TForm1;

namespace quilmet {

class QtJobView : public JobView {
 public:
  // Answers a question on the window's thread in place of the message box
  // (tests); the text is the question's.
  using QuestionAnswerer = std::function<QuestionAnswer(const std::string& text)>;

  explicit QtJobView(TForm1& window) : window_(window) {}

  // Replaces the message box with `answerer`; an empty function restores the box.
  void SetQuestionAnswerer(QuestionAnswerer answerer) { answerer_ = std::move(answerer); }

  void SetStatusText(const std::string& text, bool refresh_now) override;
  void SetProgressMin(int value) override;
  void SetProgressMax(int value) override;
  void SetProgressPosition(int value) override;
  void RefreshProgress() override;
  void SetButton2Caption(const std::string& caption) override;
  bool AutomaticReadRefreshTicked() override;
  bool CheckWritingTicked() override;
  bool CheckReadingTicked() override;
  std::string PortBoxText() override;
  int PortItemIndex() override;
  int SpeedItemIndex() override;
  void FreezeControls(SavedControlStates& saved) override;
  void RestoreControls(const SavedControlStates& saved) override;
  QuestionAnswer AskRetryCancel(const std::string& text) override;
  bool LoadProgramFile(const char* path) override;
  bool LoadDataFile(const char* path) override;
  void EndPendingQuestions() override;

 private:
  // Runs `work` on the window's thread: directly when called there, otherwise
  // queued, waiting for it to finish.
  void RunBlocking(const std::function<void()>& work);
  // Runs `work` on the window's thread later; dropped if the window is gone.
  void RunQueued(std::function<void()> work);
  // Sets or reads the enabled state of one of the job-related controls.
  void SetControlEnabled(JobControl control, bool enabled);
  bool ControlEnabled(JobControl control) const;
  // The Retry/Cancel box itself (window's thread).
  QuestionAnswer ShowQuestion(const std::string& text);

  TForm1& window_;
  QuestionAnswerer answerer_;
  QPointer<QMessageBox> open_question_;  // window's thread only
  bool questions_ended_ = false;         // window's thread only
};

}  // namespace quilmet
