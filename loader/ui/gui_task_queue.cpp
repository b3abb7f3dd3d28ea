#include "ui/gui_task_queue.h"

#include <QMetaObject>
#include <QThread>

namespace quilmet {

GuiTaskQueue::GuiTaskQueue(QObject* context) : context_(context) {}

bool GuiTaskQueue::OnWindowThread() const {
  return QThread::currentThread() == context_->thread();
}

void GuiTaskQueue::WakeLocked() {
  if (wake_pending_) return;
  wake_pending_ = true;
  QMetaObject::invokeMethod(
      context_, [this] { Drain(); }, Qt::QueuedConnection);
}

void GuiTaskQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  ++posted_;
  WakeLocked();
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
  WakeLocked();
  task_done_.wait(lock, [&] { return finished_ >= ticket; });
}

void GuiTaskQueue::Drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) {
        // The next task wakes the thread again.
        wake_pending_ = false;
        return;
      }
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
