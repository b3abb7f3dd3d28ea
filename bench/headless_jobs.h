// What the benches need to run quilmet's jobs without a window: a job view that
// only keeps the status and counts the questions (each answered Cancel), and
// the 100 ms tick of the process clock that the window's timer would give.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "jobs/job_view.h"
#include "link/tick_clock.h"

namespace bench {

class HeadlessJobView : public quilmet::JobView {
 public:
  HeadlessJobView(std::string port, int speed_index)
      : port_(std::move(port)), speed_(speed_index) {}
  void SetStatusText(const std::string& text, bool) override { status = text; }
  void SetProgressMin(int) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
  void RefreshProgress() override {}
  void SetButton2Caption(const std::string&) override {}
  std::string PortBoxText() override { return port_; }
  int PortItemIndex() override { return 0; }
  int SpeedItemIndex() override { return speed_; }
  void FreezeControls(quilmet::SavedControlStates& saved) override { saved.enabled.fill(true); }
  void RestoreControls(const quilmet::SavedControlStates&) override {}
  quilmet::QuestionAnswer AskRetryCancel(const std::string&) override {
    ++questions;
    return quilmet::QuestionAnswer::Cancel;
  }
  void ShowMessage(const std::string&, const std::string&) override {}
  bool LoadProgramFile(const char*) override { return false; }
  bool LoadDataFile(const char*) override { return false; }
  void EndPendingQuestions() override {}

  std::string status;
  std::atomic<int> questions{0};

 private:
  std::string port_;
  int speed_;
};

// Advances quilmet's process tick clock every 100 ms while it lives.
class Ticker {
 public:
  Ticker() {
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_.load()) {
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
        quilmet::AdvanceTickCounter();
      }
    });
  }
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
