// Hands work from a job thread to the window's thread.
//
// Tasks go into a queue under a standard mutex. The first task that finds the
// window's thread idle posts one queued call to it, which runs every task
// queued by then; for one frame after that (kFrameMs) further updates only
// queue up and are run together when the frame ends, so a job that reports
// progress for every word wakes the window at most once a frame, and updates
// that follow each other within a frame (which nobody could see) cost the
// window nothing. A job that waits for the window (RunAndWait) wakes it at
// once. While no task comes the window's thread sleeps.
//
// The tasks themselves cross threads only through the mutex, so every
// hand-over is ordered by it and visible as such to ThreadSanitizer; a waiting
// job waits on a condition variable. The wake-up is a queued call of a slot by
// name, which carries nothing of ours across: Qt makes and frees its event.
#pragma once

#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quilmet {

class GuiTaskQueue;

// The window's thread's end of the wake-ups (lives on that thread).
class GuiTaskWaker : public QObject {
  Q_OBJECT

 public:
  explicit GuiTaskWaker(GuiTaskQueue& queue) : queue_(queue) {}

 public slots:
  // A job posted an update to an idle window.
  void Wake();
  // A job waits for a task.
  void DrainNow();

 private:
  GuiTaskQueue& queue_;
};

class GuiTaskQueue {
 public:
  // How long updates may wait to be run together: 25 pictures a second, as
  // smooth as a progress bar and a status text can be seen to move, at a
  // fraction of the window's work per update.
  static constexpr int kFrameMs = 40;

  // `context` lives on the window's thread and outlives every task posted.
  // Constructed on the window's thread.
  explicit GuiTaskQueue(QObject* context);

  // Any thread: run `task` later on the window's thread.
  void Post(std::function<void()> task);
  // Job thread: run `task` on the window's thread and wait until it has run.
  // On the window's thread itself the task runs at once.
  void RunAndWait(const std::function<void()>& task);
  // Window's thread: run every queued task now.
  void Drain();

 private:
  friend class GuiTaskWaker;

  bool OnWindowThread() const;
  // Window's thread: runs the queued tasks and holds further updates for a
  // frame; at the frame's end, runs what came meanwhile or goes idle.
  void OnWake();
  void OnFrameEnd();

  QObject* context_;
  GuiTaskWaker waker_{*this};
  QTimer frame_;  // window's thread only
  std::mutex mutex_;
  std::condition_variable task_done_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  // guarded by mutex_: the window's thread will look at the queue (a queued
  // call or the frame timer is pending), so a new update need not wake it.
  bool wake_pending_ = false;
  unsigned long long finished_ = 0;  // guarded by mutex_: tasks run so far
  unsigned long long posted_ = 0;    // guarded by mutex_: tasks posted so far
};

}  // namespace quilmet
