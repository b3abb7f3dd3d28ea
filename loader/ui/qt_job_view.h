// The jobs' view of the main window, for Qt: every call from a job thread is
// handed to the window's thread (GuiTaskQueue). Updates are queued and return at
// once; freezing, restoring, the reloads and the reads of the port and speed lists
// wait until the window's thread has done them, so no widget is ever touched off
// that thread.
// A Retry/Cancel question is shown without blocking the window's thread (no
// nested event loop); the job waits for the answer, which the closing window can
// give (Cancel) while the box is still open.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_view.h"
#include "ui/gui_task_queue.h"

class QMessageBox;
class TForm1;

namespace quilmet {

class QtJobView : public JobView {
 public:
  // Answers a question on the window's thread in place of the message box
  // (tests); the text is the question's. Nothing leaves the question open, like
  // a user who has not answered yet; it is then answered by AnswerPendingQuestion
  // or by EndPendingQuestions.
  using QuestionAnswerer = std::function<std::optional<QuestionAnswer>(const std::string& text)>;

  QtJobView(TForm1& window, GuiTaskQueue& tasks) : window_(window), tasks_(tasks) {}

  // Replaces the message box with `answerer`; an empty function restores the box.
  void SetQuestionAnswerer(QuestionAnswerer answerer) { answerer_ = std::move(answerer); }
  // Window's thread: whether a question waits for its answer, and answering it.
  bool HasPendingQuestion() const { return pending_ != nullptr; }
  void AnswerPendingQuestion(QuestionAnswer answer);

  void SetStatusText(const std::string& text, bool refresh_now) override;
  void SetProgressMin(int value) override;
  void SetProgressMax(int value) override;
  void SetProgressPosition(int value) override;
  void RefreshProgress() override;
  void SetButton2Caption(const std::string& caption) override;
  std::string PortBoxText() override;
  int PortItemIndex() override;
  int SpeedItemIndex() override;
  void FreezeControls(SavedControlStates& saved) override;
  void RestoreControls(const SavedControlStates& saved) override;
  QuestionAnswer AskRetryCancel(const std::string& text) override;
  void ShowMessage(const std::string& title, const std::string& text) override;
  // Window's thread: the texts of the message boxes shown so far (tests).
  const std::vector<std::string>& shown_messages() const { return shown_messages_; }
  bool LoadProgramFile(const char* path) override;
  bool LoadDataFile(const char* path) override;
  void EndPendingQuestions() override;

 private:
  // Runs `work` on the window's thread: directly when called there, otherwise
  // queued, waiting for it to finish.
  void RunBlocking(const std::function<void()>& work) {
    open_position_.reset();
    tasks_.RunAndWait(work);
  }
  // Runs `work` on the window's thread later.
  void RunQueued(std::function<void()> work) {
    open_position_.reset();
    tasks_.Post(std::move(work));
  }
  // A progress position on its way to the window. Until the window's thread
  // takes it, a newer position replaces it instead of queueing another task:
  // positions that follow each other faster than the window runs its tasks
  // cannot be seen anyway. Any other call closes it, so the order of the
  // calls is kept.
  struct PendingPosition {
    static constexpr int64_t kTaken = INT64_MIN;
    std::atomic<int64_t> value{kTaken};
  };
  // Sets or reads the enabled state of one of the job-related controls.
  void SetControlEnabled(JobControl control, bool enabled);
  bool ControlEnabled(JobControl control) const;
  // A question on its way from the job to the user and back.
  struct Question {
    std::promise<QuestionAnswer> answer;
    bool answered = false;  // window's thread only
  };
  // Window's thread: asks `question` (box or answerer) and answers it at once or
  // when the user does.
  void BeginQuestion(const std::shared_ptr<Question>& question, const std::string& text);
  void Answer(std::shared_ptr<Question> question, QuestionAnswer answer);

  TForm1& window_;
  GuiTaskQueue& tasks_;
  // The calling job's thread only.
  std::shared_ptr<PendingPosition> open_position_;
  QuestionAnswerer answerer_;
  // Window's thread only.
  std::shared_ptr<Question> pending_;
  QPointer<QMessageBox> open_box_;
  bool questions_ended_ = false;
  std::vector<std::string> shown_messages_;
};

}  // namespace quilmet
