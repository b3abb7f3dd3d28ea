// The jobs' view for the console: no window, no controls. A transfer's
// progress bar becomes a progress line on a terminal (what is done, percentage,
// count, time left), questions are answered by a policy (so many Retry answers
// per action, then Cancel) and shown in English with their answer, and the
// window's state is what the program filled in itself. The window's own (Czech)
// status texts are not shown.
//
// Threads: the program runs the jobs on its main thread; every call comes from
// there. Nothing here blocks.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "jobs/job_view.h"
#include "jobs/window_state.h"

namespace quilmet::cli {

// How the progress bar of one action counts items.
struct ProgressScale {
  // What the progress line says is being done ("writing"); none: no line.
  const char* label = "";
  const char* noun = "";
  // Writes advance the bar by `step` per item; reads set it to the address read.
  int step = 1;
  bool position_is_address = false;
};

class ConsoleJobView : public JobView {
 public:
  ConsoleJobView(WindowState& state, std::FILE* err, bool terminal);

  void SetPort(const std::string& text, int item_index) {
    port_text_ = text;
    port_item_index_ = item_index;
  }
  void SetSpeedItemIndex(int index) { speed_item_index_ = index; }
  // Called when the connect job has opened the port.
  void SetOnPortOpened(std::function<void()> on_port_opened) {
    on_port_opened_ = std::move(on_port_opened);
  }

  // Before each job: the answers it gets (`retries` times Retry, then Cancel)
  // and how its bar counts.
  void BeginAction(const ProgressScale& scale, int retries);
  // Between two jobs of one action: how the next bar counts (the answers left
  // stay).
  void SetProgressScale(const ProgressScale& scale) { scale_ = scale; }
  // After each job: ends a progress line that is on the screen.
  void EndAction();

  // JobView.
  void SetStatusText(const std::string& text, bool refresh_now) override;
  void SetProgressMin(int value) override;
  void SetProgressMax(int value) override;
  void SetProgressPosition(int value) override;
  void RefreshProgress() override {}
  void SetButton2Caption(const std::string&) override {}
  void PortOpened() override {
    if (on_port_opened_) on_port_opened_();
  }
  std::string PortBoxText() override { return port_text_; }
  int PortItemIndex() override { return port_item_index_; }
  int SpeedItemIndex() override { return speed_item_index_; }
  void FreezeControls(SavedControlStates& saved) override { saved = SavedControlStates{}; }
  void RestoreControls(const SavedControlStates&) override {}
  QuestionAnswer AskRetryCancel(const std::string& text) override;
  bool LoadProgramFile(const char* path) override;
  bool LoadDataFile(const char* path) override;
  void EndPendingQuestions() override {}

 private:
  void Draw(bool force);
  void ClearLine();

  WindowState& state_;
  std::FILE* err_;
  bool terminal_;
  std::string port_text_;
  int port_item_index_ = -1;
  int speed_item_index_ = 2;
  std::function<void()> on_port_opened_;

  ProgressScale scale_;
  int retries_left_ = 0;
  // A transfer runs from a status painted at once to the next status.
  bool in_transfer_ = false;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  std::chrono::steady_clock::time_point transfer_start_{};
  std::chrono::steady_clock::time_point last_draw_{};
  bool line_drawn_ = false;  // a progress line is on the screen, without its line end
};

}  // namespace quilmet::cli
