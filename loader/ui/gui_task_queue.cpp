#include "ui/gui_task_queue.h"

#include <QMetaObject>
#include <QThread>

namespace quilmet {

GuiTaskQueue::GuiTaskQueue(QObject* context) : context_(context) {
  frame_.setSingleShot(true);
  frame_.setInterval(kFrameMs);
  QObject::connect(&frame_, &QTimer::timeout, context_, [this] { OnFrameEnd(); });
}

void GuiTaskWaker::Wake() {
  queue_.OnWake();
}

void GuiTaskWaker::DrainNow() {
  queue_.Drain();
}

bool GuiTaskQueue::OnWindowThread() const {
  return QThread::currentThread() == context_->thread();
}

void GuiTaskQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  ++posted_;
  if (wake_pending_) return;
  wake_pending_ = true;
  QMetaObject::invokeMethod(&waker_, "Wake", Qt::QueuedConnection);
}

void GuiTaskQueue::OnWake() {
  Drain();
  frame_.start();
}

void GuiTaskQueue::OnFrameEnd() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) {
      // Idle: the next update wakes the window at once.
      wake_pending_ = false;
      return;
    }
  }
  OnWake();
}

void GuiTaskQueue::RunAndWait(const std::function<void()>& task) {
  if (OnWindowThread()) {
    // Earlier posted work first, so the order of the calls is kept.
    Drain();
    task();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  tasks_.push_back(task);
  const unsigned long long ticket = ++posted_;
  // The job waits: no holding for the frame.
  QMetaObject::invokeMethod(&waker_, "DrainNow", Qt::QueuedConnection);
  task_done_.wait(lock, [&] { return finished_ >= ticket; });
}

void GuiTaskQueue::Drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
    }
    task_done_.notify_all();
  }
}

}  // namespace quilmet
