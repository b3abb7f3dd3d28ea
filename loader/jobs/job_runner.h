// Starting the window's jobs on threads of their own, one at a time, and the
// frame every job runs in.
//
// Use from the window (its thread):
//   JobRunner runner(link, view, state, show_box);
//   Button2Click:  runner.StartJob(ConnectJob);        // jobs.h
//   BitBtn1Click:  runner.RequestStop();
//   on close:      runner.StopAndWait();               // or the three steps below
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "jobs/job_outcome.h"
#include "jobs/job_view.h"
#include "jobs/window_state.h"
#include "link/bootloader_link.h"

namespace quilmet {

// Flags shared by the window and the running job; single atomic loads and stores.
struct JobFlags {
  // A job was accepted and has not yet finished its frame. Set by the window's
  // thread when it starts a job, cleared by the job at its very end.
  std::atomic<bool> JobBusy{false};
  // Set by STOP (at any time) and by the closing window; cleared by each job as
  // it starts. The job loops poll it.
  std::atomic<bool> StopRequested{false};
  // The window is closing: no question is asked any more; each counts as Cancel.
  std::atomic<bool> WindowClosing{false};
};

// What a job works with. The link, view and state outlive every job.
struct JobContext {
  BootloaderLink& link;
  JobView& view;
  WindowState& state;
  JobFlags& flags;
  // Enabled states found by FreezeControls; the connect job edits some of them
  // before RestoreControls applies them.
  SavedControlStates saved{};
  // The answer to the running job's last question; once Cancel it stays Cancel.
  QuestionAnswer JobAnswer = QuestionAnswer::Retry;
  // What the running job achieved; reset as each job starts.
  JobOutcome outcome{};
};

// A job's own work, run inside the frame.
using Job = void (*)(JobContext& context);

// The frame of every job, on the job thread: FreezeControls, StopRequested =
// false, the job, RestoreControls, JobBusy = false. Callable directly (tests,
// the command line); returns the job's outcome (context.outcome).
const JobOutcome& RunJobFrame(JobContext& context, Job job);

class JobRunner {
 public:
  // Shows a message box with text and title, without an owner window (window thread).
  using MessageBox = std::function<void(const std::string& text, const std::string& title)>;
  // Runs `body` on a new detached thread; false when no thread could be made.
  using ThreadLauncher = std::function<bool(std::function<void()> body)>;

  // `launcher` defaults to LaunchDetachedThread; tests pass their own.
  JobRunner(BootloaderLink& link, JobView& view, WindowState& state, MessageBox message_box,
            ThreadLauncher launcher = {});
  // Stops and waits for a running job (StopAndWait).
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Window thread. Starts `job` on its own thread inside RunJobFrame. While a job
  // runs (JobBusy) or after shutdown began, returns at once and shows nothing. If
  // no thread can be made, JobBusy is cleared again and the box "Thread Creation
  // Failed" / "Error" is shown through the message box callback.
  void StartJob(Job job);

  bool JobBusy() const { return flags_.JobBusy.load(); }
  bool StopRequested() const { return flags_.StopRequested.load(); }
  // The STOP button.
  void RequestStop() { flags_.StopRequested.store(true); }

  // Window closing, in three steps (StopAndWait does all three):
  // 1. BeginShutdown: refuse further starts, ask the running job to stop
  //    (StopRequested, every question Cancel) and call view.EndPendingQuestions().
  void BeginShutdown();
  // 2. True while a job thread has not yet left its frame. Window thread may poll
  //    it in a local event loop (the job's blocking view calls keep being served),
  //    or use WaitForJobEnd.
  bool JobRunning() const;
  void WaitForJobEnd();
  // 3. Close the port the last job may have left open; LoaderConnected = false.
  void ClosePortAfterShutdown();
  void StopAndWait();

  JobFlags& flags() { return flags_; }

 private:
  void RunOnJobThread(Job job);

  BootloaderLink& link_;
  JobView& view_;
  WindowState& state_;
  MessageBox message_box_;
  ThreadLauncher launcher_;
  JobFlags flags_;
  JobContext context_;
  bool shutting_down_ = false;  // window thread only

  mutable std::mutex mutex_;
  std::condition_variable job_ended_;
  int live_threads_ = 0;  // guarded by mutex_
};

// Default ThreadLauncher: a detached std::thread; false when the system refuses.
bool LaunchDetachedThread(std::function<void()> body);

}  // namespace quilmet
