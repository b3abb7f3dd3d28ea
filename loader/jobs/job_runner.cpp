#include "jobs/job_runner.h"

#include <system_error>
#include <thread>
#include <utility>

#include "jobs/job_texts.h"

namespace quilmet {

const JobOutcome& RunJobFrame(JobContext& context, Job job) {
  context.view.FreezeControls(context.saved);
  // A job clears an earlier STOP, but never the stop of a closing window, which
  // may have been asked for before this thread got here.
  context.flags.StopRequested.store(false);
  if (context.flags.WindowClosing.load()) context.flags.StopRequested.store(true);
  context.JobAnswer = QuestionAnswer::Retry;
  context.outcome = JobOutcome{};
  if (job != nullptr) job(context);
  context.view.RestoreControls(context.saved);
  context.flags.JobBusy.store(false);
  return context.outcome;
}

bool LaunchDetachedThread(std::function<void()> body) {
  try {
    std::thread thread(std::move(body));
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

JobRunner::JobRunner(BootloaderLink& link, JobView& view, WindowState& state,
                     MessageBox message_box, ThreadLauncher launcher)
    : link_(link),
      view_(view),
      state_(state),
      message_box_(std::move(message_box)),
      launcher_(launcher ? std::move(launcher) : ThreadLauncher(LaunchDetachedThread)),
      context_{link, view, state, flags_} {}

JobRunner::~JobRunner() {
  if (!shutting_down_) {
    StopAndWait();
  } else {
    WaitForJobEnd();
  }
}

void JobRunner::StartJob(Job job) {
  if (shutting_down_ || flags_.JobBusy.load()) return;
  flags_.JobBusy.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++live_threads_;
  }
  if (launcher_([this, job] { RunOnJobThread(job); })) return;

  // No thread: nothing will clear JobBusy, so do it here, or no job could ever
  // start again.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --live_threads_;
  }
  job_ended_.notify_all();
  flags_.JobBusy.store(false);
  if (message_box_) message_box_(job_texts::kThreadFailedText, job_texts::kThreadFailedTitle);
}

void JobRunner::RunOnJobThread(Job job) {
  context_.saved = SavedControlStates{};
  RunJobFrame(context_, job);
  // Notify while holding the lock: once a waiter sees the count fall, this
  // thread touches the runner no more.
  std::lock_guard<std::mutex> lock(mutex_);
  --live_threads_;
  job_ended_.notify_all();
}

void JobRunner::BeginShutdown() {
  shutting_down_ = true;
  flags_.WindowClosing.store(true);
  flags_.StopRequested.store(true);
  view_.EndPendingQuestions();
}

bool JobRunner::JobRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_threads_ > 0;
}

void JobRunner::WaitForJobEnd() {
  std::unique_lock<std::mutex> lock(mutex_);
  job_ended_.wait(lock, [this] { return live_threads_ == 0; });
}

void JobRunner::ClosePortAfterShutdown() {
  if (JobRunning()) return;  // the job still owns the port
  link_.ClosePort();
  state_.LoaderConnected.store(false);
}

void JobRunner::StopAndWait() {
  BeginShutdown();
  WaitForJobEnd();
  ClosePortAfterShutdown();
}

}  // namespace quilmet
