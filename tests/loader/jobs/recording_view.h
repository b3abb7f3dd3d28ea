// A job view for tests: records every call in order, keeps the enabled states
// of the job controls like a window would, answers questions from a script and
// reloads files into the window state as the window does.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/job_view.h"
#include "jobs/window_state.h"

namespace quilmet::testing {

class RecordingView : public JobView {
 public:
  explicit RecordingView(WindowState& state) : state_(state) {}

  // What the window shows and holds (the check marks are in the window state).
  std::string port_text = "COM2";
  int port_index = 1;
  int speed_index = 2;
  SavedControlStates enabled{};  // the controls' enabled states

  // Answers for the questions, in order; once used up, every question is Cancel.
  std::deque<QuestionAnswer> answers;
  // When set, a question stays open until EndPendingQuestions, then is Cancel.
  bool hold_questions = false;
  // Blocks until a held question is open.
  void WaitForOpenQuestion();

  // Called after a question was recorded, before it is answered (e.g. to press STOP).
  std::function<void(const std::string& text)> on_question;
  // Called after each progress position was recorded.
  std::function<void(int position)> on_position;
  // Called inside FreezeControls (e.g. to block a job thread at a known point).
  std::function<void()> on_freeze;

  // Every call, in order: "status:<text>" or "status!:<text>" (refreshed now),
  // "min:<n>", "max:<n>", "pos:<n>", "refresh", "caption:<text>", "freeze",
  // "restore", "ask:<text>", "load_program:<path>", "load_data:<path>",
  // "end_questions". Port queries are not recorded.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Only the calls that start with `prefix` (the prefix kept).
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  std::vector<std::string> Questions() const;
  std::string LastStatus() const;
  // Progress positions at which the bar was refreshed.
  std::vector<int> RefreshedPositions() const;

  void SetStatusText(const std::string& text, bool refresh_now) override {
    Record((refresh_now ? "status!:" : "status:") + text);
  }
  void SetProgressMin(int value) override { Record("min:" + std::to_string(value)); }
  void SetProgressMax(int value) override { Record("max:" + std::to_string(value)); }
  void SetProgressPosition(int value) override;
  void RefreshProgress() override { Record("refresh"); }
  void SetButton2Caption(const std::string& caption) override { Record("caption:" + caption); }

  std::string PortBoxText() override { return port_text; }
  int PortItemIndex() override { return port_index; }
  int SpeedItemIndex() override { return speed_index; }

  void FreezeControls(SavedControlStates& saved) override;
  void RestoreControls(const SavedControlStates& saved) override;
  QuestionAnswer AskRetryCancel(const std::string& text) override;
  bool LoadProgramFile(const char* path) override;
  bool LoadDataFile(const char* path) override;
  void EndPendingQuestions() override;

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  WindowState& state_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::condition_variable question_changed_;
  bool question_open_ = false;
  bool questions_ended_ = false;
};

}  // namespace quilmet::testing
