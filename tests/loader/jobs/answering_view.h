// A job view for the reliability tests: answers each Retry/Cancel question
// either at once through a callback or, with no callback, keeps it open until
// the test thread answers it (as a user who takes their time). Records status
// texts and questions; safe to use from the job thread and the test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_view.h"

namespace quilmet::reliability {

class AnsweringView : public JobView {
 public:
  // Called on the job thread with the question's text; its result is the answer.
  using Answerer = std::function<QuestionAnswer(const std::string& text)>;

  // The port box, set before a job starts (the check marks are in the window
  // state).
  std::string port_text = "COM2";
  int speed_index = 2;  // 9600 baud

  void SetAnswerer(Answerer answerer);

  // Test thread: waits until at least `count` questions were asked, up to `limit`.
  bool WaitForQuestions(size_t count, std::chrono::milliseconds limit);
  // Test thread: answers the question that is open (held mode).
  void Answer(QuestionAnswer answer);

  std::vector<std::string> Questions() const;
  std::vector<std::string> Statuses() const;
  std::string LastStatus() const;
  std::vector<std::string> Captions() const;
  int last_progress_position() const;
  int last_progress_max() const;
  int freezes() const;
  int restores() const;

  void SetStatusText(const std::string& text, bool refresh_now) override;
  void SetProgressMin(int) override {}
  void SetProgressMax(int value) override;
  void SetProgressPosition(int value) override;
  void RefreshProgress() override {}
  void SetButton2Caption(const std::string& caption) override;
  std::string PortBoxText() override { return port_text; }
  int PortItemIndex() override { return 1; }
  int SpeedItemIndex() override { return speed_index; }
  void FreezeControls(SavedControlStates& saved) override;
  void RestoreControls(const SavedControlStates& saved) override;
  QuestionAnswer AskRetryCancel(const std::string& text) override;
  bool LoadProgramFile(const char*) override { return false; }
  bool LoadDataFile(const char*) override { return false; }
  void EndPendingQuestions() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Answerer answerer_;
  std::vector<std::string> questions_;
  std::vector<std::string> statuses_;
  std::vector<std::string> captions_;
  std::optional<QuestionAnswer> held_answer_;
  bool ended_ = false;
  int position_ = 0;
  int max_ = 0;
  int freezes_ = 0;
  int restores_ = 0;
};

}  // namespace quilmet::reliability
