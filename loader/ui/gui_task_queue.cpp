#include "ui/gui_task_queue.h"

#include <QThread>

namespace quilmet {

namespace {
// Short enough that a job's blocking calls cost nothing noticeable.
constexpr int kDrainIntervalMs = 2;
}  // namespace

GuiTaskQueue::GuiTaskQueue(QObject* context, std::function<bool()> keep_draining)
    : context_(context), keep_draining_(std::move(keep_draining)) {
  timer_.setInterval(kDrainIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, context_, [this] {
    Drain();
    if (!keep_draining_()) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) timer_.stop();
    }
  });
}

bool GuiTaskQueue::OnWindowThread() const {
  return QThread::currentThread() == context_->thread();
}

void GuiTaskQueue::Activate() {
  if (!timer_.isActive()) timer_.start();
}

void GuiTaskQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  ++posted_;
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
