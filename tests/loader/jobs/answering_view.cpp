#include "answering_view.h"

#include <utility>

namespace quilmet::reliability {

void AnsweringView::SetAnswerer(Answerer answerer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerer_ = std::move(answerer);
}

bool AnsweringView::WaitForQuestions(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return questions_.size() >= count; });
}

void AnsweringView::Answer(QuestionAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_answer_ = answer;
  changed_.notify_all();
}

std::vector<std::string> AnsweringView::Questions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return questions_;
}

std::vector<std::string> AnsweringView::Statuses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::string AnsweringView::LastStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_.empty() ? std::string() : statuses_.back();
}

std::vector<std::string> AnsweringView::Captions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captions_;
}

int AnsweringView::last_progress_position() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return position_;
}

int AnsweringView::last_progress_max() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_;
}

int AnsweringView::freezes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return freezes_;
}

int AnsweringView::restores() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return restores_;
}

void AnsweringView::SetStatusText(const std::string& text, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_.push_back(text);
}

void AnsweringView::SetProgressMax(int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  max_ = value;
}

void AnsweringView::SetProgressPosition(int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_ = value;
}

void AnsweringView::SetButton2Caption(const std::string& caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  captions_.push_back(caption);
}

void AnsweringView::FreezeControls(SavedControlStates& saved) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++freezes_;
  saved.enabled.fill(true);
}

void AnsweringView::RestoreControls(const SavedControlStates&) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++restores_;
}

QuestionAnswer AnsweringView::AskRetryCancel(const std::string& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  questions_.push_back(text);
  changed_.notify_all();
  if (answerer_) {
    Answerer answerer = answerer_;
    lock.unlock();
    return answerer(text);
  }
  changed_.wait(lock, [this] { return held_answer_.has_value() || ended_; });
  if (ended_ || !held_answer_) return QuestionAnswer::Cancel;
  const QuestionAnswer answer = *held_answer_;
  held_answer_.reset();
  return answer;
}

void AnsweringView::EndPendingQuestions() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

}  // namespace quilmet::reliability
