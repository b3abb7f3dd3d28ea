// Hands work from a job thread to the window's thread.
//
// Tasks go into a queue under a standard mutex; the first task that finds the
// queue idle posts one queued call to the window's thread, which then runs
// every task queued by then. The window's thread thus sleeps while no task
// comes and wakes as soon as one does. The tasks themselves cross threads only
// through the mutex, so every hand-over is ordered by it and visible as such to
// ThreadSanitizer; a waiting job waits on a condition variable.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quilmet {

class GuiTaskQueue {
 public:
  // `context` lives on the window's thread and outlives every task posted.
  explicit GuiTaskQueue(QObject* context);

  // Any thread: run `task` later on the window's thread.
  void Post(std::function<void()> task);
  // Job thread: run `task` on the window's thread and wait until it has run.
  // On the window's thread itself the task runs at once.
  void RunAndWait(const std::function<void()>& task);
  // Window's thread: run every queued task now.
  void Drain();

 private:
  bool OnWindowThread() const;
  // With mutex_ held: a task was queued; wake the window's thread unless a
  // wake-up is already on its way.
  void WakeLocked();

  QObject* context_;
  std::mutex mutex_;
  std::condition_variable task_done_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool wake_pending_ = false;                // guarded by mutex_
  unsigned long long finished_ = 0;          // guarded by mutex_: tasks run so far
  unsigned long long posted_ = 0;            // guarded by mutex_: tasks posted so far
};

}  // namespace quilmet
