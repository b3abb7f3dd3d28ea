// Hands work from a job thread to the window's thread.
//
// Tasks go into a queue under a standard mutex and the window's thread takes
// them out on a short timer while jobs run. Nothing crosses threads through Qt's
// own event queue, so every hand-over is ordered by the mutex and visible as such
// to ThreadSanitizer; a waiting job waits on a condition variable.
#pragma once

#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quilmet {

class GuiTaskQueue {
 public:
  // `keep_draining` (window's thread) tells whether a job may still post; the
  // timer stops once it is false and the queue is empty. `context` lives on the
  // window's thread.
  GuiTaskQueue(QObject* context, std::function<bool()> keep_draining);

  // Window's thread: start taking tasks out (before a job starts).
  void Activate();
  // Any thread: run `task` later on the window's thread.
  void Post(std::function<void()> task);
  // Job thread: run `task` on the window's thread and wait until it has run.
  // On the window's thread itself the task runs at once.
  void RunAndWait(const std::function<void()>& task);
  // Window's thread: run every queued task now.
  void Drain();

 private:
  bool OnWindowThread() const;

  QObject* context_;
  std::function<bool()> keep_draining_;
  QTimer timer_;
  std::mutex mutex_;
  std::condition_variable task_done_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  unsigned long long finished_ = 0;          // guarded by mutex_: tasks run so far
  unsigned long long posted_ = 0;            // guarded by mutex_: tasks posted so far
};

}  // namespace quilmet
