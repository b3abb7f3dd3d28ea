#include "cli/console_job_view.h"

#include <algorithm>

#include "images/data_file.h"
#include "images/hex_reader.h"
#include "jobs/job_texts.h"

namespace quilmet::cli {
namespace {

constexpr auto kDrawInterval = std::chrono::milliseconds(100);

// The window's question in English.
const char* EnglishQuestion(const std::string& text) {
  if (text == job_texts::kVerifyQuestion) return "a cell read back differently; try again?";
  if (text == job_texts::kLinkQuestion || text == job_texts::kLinkQuestionLower ||
      text == job_texts::kFlashWriteQuestion) {
    return "the bootloader does not reply as it should; try again?";
  }
  return "something failed; try again?";
}

std::string MinutesSeconds(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

ConsoleJobView::ConsoleJobView(WindowState& state, std::FILE* err, bool terminal)
    : state_(state), err_(err), terminal_(terminal) {}

void ConsoleJobView::BeginAction(const ProgressScale& scale, int retries) {
  scale_ = scale;
  retries_left_ = retries;
  in_transfer_ = false;
}

void ConsoleJobView::EndAction() {
  ClearLine();
}

void ConsoleJobView::SetStatusText(const std::string&, bool refresh_now) {
  // The jobs paint the text that opens a transfer at once and leave the one
  // that closes it for the next repaint.
  in_transfer_ = refresh_now;
  if (in_transfer_) {
    transfer_start_ = std::chrono::steady_clock::now();
    min_ = 0;
    max_ = 100;
    position_ = 0;
    Draw(true);
  }
}

void ConsoleJobView::SetProgressMin(int value) {
  min_ = value;
  // A bar that starts over (the read job sets its range) starts the clock.
  if (in_transfer_) transfer_start_ = std::chrono::steady_clock::now();
}

void ConsoleJobView::SetProgressMax(int value) {
  max_ = value;
}

void ConsoleJobView::SetProgressPosition(int value) {
  position_ = value;
  // The last item is always shown, however soon it follows the one before.
  if (in_transfer_) Draw(value >= max_);
}

void ConsoleJobView::Draw(bool force) {
  if (!terminal_ || scale_.label[0] == '\0') return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;

  std::string line = scale_.label;
  const ProgressScale& s = scale_;
  int started = 0;
  int total = 0;
  if (s.position_is_address) {
    total = max_ - min_ + 1;
    started = position_ - min_ + 1;
  } else {
    total = (max_ - min_) / std::max(1, s.step);
    started = (position_ - min_) / std::max(1, s.step);
  }
  if (s.noun[0] != '\0' && total > 0 && started > 0) {
    started = std::min(started, total);
    char figures[96];
    std::snprintf(figures, sizeof figures, "  %3d%%  %d/%d %s", 100 * started / total, started,
                  total, s.noun);
    line += figures;
    const double elapsed = std::chrono::duration<double>(now - transfer_start_).count();
    if (started > 1 && elapsed >= 1.0) {
      line += "  " + MinutesSeconds(elapsed / started * (total - started)) + " left";
    }
  }
  std::fprintf(err_, "\r%s\033[K", line.c_str());
  std::fflush(err_);
  line_drawn_ = true;
}

void ConsoleJobView::ClearLine() {
  if (!line_drawn_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  line_drawn_ = false;
}

QuestionAnswer ConsoleJobView::AskRetryCancel(const std::string& text) {
  const bool retry = retries_left_ > 0;
  if (retry) --retries_left_;
  if (line_drawn_) {
    std::fputc('\n', err_);
    line_drawn_ = false;
  }
  std::fprintf(err_, "question: %s -> %s\n", EnglishQuestion(text), retry ? "retry" : "cancel");
  std::fflush(err_);
  return retry ? QuestionAnswer::Retry : QuestionAnswer::Cancel;
}

bool ConsoleJobView::LoadProgramFile(const char* path) {
  const bool loaded = ReadHexFile(state_.ProgramWordList, path);
  state_.ProgramLoaded.store(loaded);
  if (loaded) state_.ProgramPath.Set(path);
  return loaded;
}

bool ConsoleJobView::LoadDataFile(const char* path) {
  const bool loaded = ReadDataFile(state_.DataFileImage, path);
  state_.DataLoaded.store(loaded);
  if (loaded) state_.DataPath.Set(path);
  return loaded;
}

}  // namespace quilmet::cli
