#include "recording_view.h"

#include "images/data_file.h"
#include "images/hex_reader.h"

namespace quilmet::testing {

std::vector<std::string> RecordingView::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : Calls()) {
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  }
  return found;
}

std::vector<std::string> RecordingView::Questions() const {
  std::vector<std::string> texts;
  for (const std::string& call : CallsStartingWith("ask:")) texts.push_back(call.substr(4));
  return texts;
}

std::string RecordingView::LastStatus() const {
  std::vector<std::string> all = CallsStartingWith("status");
  if (all.empty()) return "";
  const std::string& last = all.back();
  return last.substr(last.find(':') + 1);
}

std::vector<int> RecordingView::RefreshedPositions() const {
  std::vector<int> positions;
  int position = 0;
  for (const std::string& call : Calls()) {
    if (call.rfind("pos:", 0) == 0) position = std::stoi(call.substr(4));
    if (call == "refresh") positions.push_back(position);
  }
  return positions;
}

void RecordingView::SetProgressPosition(int value) {
  Record("pos:" + std::to_string(value));
  if (on_position) on_position(value);
}

void RecordingView::FreezeControls(SavedControlStates& saved) {
  Record("freeze");
  if (on_freeze) on_freeze();
  saved = enabled;
  for (JobControl control : kAllJobControls) enabled[control] = false;
}

void RecordingView::RestoreControls(const SavedControlStates& saved) {
  Record("restore");
  enabled = saved;
}

QuestionAnswer RecordingView::AskRetryCancel(const std::string& text) {
  Record("ask:" + text);
  if (on_question) on_question(text);
  std::unique_lock<std::mutex> lock(mutex_);
  if (questions_ended_) return QuestionAnswer::Cancel;
  if (hold_questions) {
    question_open_ = true;
    question_changed_.notify_all();
    question_changed_.wait(lock, [this] { return questions_ended_; });
    question_open_ = false;
    return QuestionAnswer::Cancel;
  }
  if (answers.empty()) return QuestionAnswer::Cancel;
  QuestionAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

void RecordingView::WaitForOpenQuestion() {
  std::unique_lock<std::mutex> lock(mutex_);
  question_changed_.wait(lock, [this] { return question_open_; });
}

void RecordingView::EndPendingQuestions() {
  Record("end_questions");
  std::lock_guard<std::mutex> lock(mutex_);
  questions_ended_ = true;
  question_changed_.notify_all();
}

// As the window's loads: flag, path field, write button.
bool RecordingView::LoadProgramFile(const char* path) {
  Record(std::string("load_program:") + path);
  const bool ok = ReadHexFile(state_.ProgramWordList, path);
  enabled[JobControl::Button4] = ok && state_.LoaderConnected.load();
  state_.ProgramLoaded.store(ok);
  return ok;
}

bool RecordingView::LoadDataFile(const char* path) {
  Record(std::string("load_data:") + path);
  const bool ok = ReadDataFile(state_.DataFileImage, path);
  if (!ok) state_.DataFileImage.Release();
  enabled[JobControl::Button6] = ok && state_.LoaderConnected.load();
  state_.DataLoaded.store(ok);
  return ok;
}

}  // namespace quilmet::testing
