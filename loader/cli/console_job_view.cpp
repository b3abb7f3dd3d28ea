#include "cli/console_job_view.h"

#include <algorithm>

#include "images/data_file.h"
#include "images/hex_reader.h"

namespace quilmet::cli {
namespace {

constexpr auto kDrawInterval = std::chrono::milliseconds(100);

// The question's text without the blanks that centre it in the window's box.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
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
  last_status_.clear();
  in_transfer_ = false;
  final_min_ = final_max_ = final_position_ = 0;
}

void ConsoleJobView::EndAction() {
  ClearLine();
}

int ConsoleJobView::items_started() const {
  if (scale_.position_is_address) {
    return final_max_ >= final_min_ && final_position_ >= final_min_
               ? final_position_ - final_min_ + 1
               : 0;
  }
  return std::max(0, (final_position_ - final_min_) / std::max(1, scale_.step));
}

int ConsoleJobView::items_total() const {
  if (scale_.position_is_address) return std::max(0, final_max_ - final_min_ + 1);
  return std::max(0, (final_max_ - final_min_) / std::max(1, scale_.step));
}

void ConsoleJobView::SetStatusText(const std::string& text, bool refresh_now) {
  if (in_transfer_) {
    final_min_ = min_;
    final_max_ = max_;
    final_position_ = position_;
  }
  last_status_ = text;
  // The jobs paint the text that opens a transfer at once and leave the one
  // that closes it for the next repaint.
  in_transfer_ = refresh_now;
  if (in_transfer_) {
    transfer_start_ = std::chrono::steady_clock::now();
    min_ = 0;
    max_ = 100;
    position_ = 0;
    final_min_ = final_max_ = final_position_ = 0;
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
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;

  std::string line = last_status_;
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
  std::fprintf(err_, "CHYBOVÁ ZPRÁVA: %s -> %s\n", Trimmed(text).c_str(),
               retry ? "Retry" : "Cancel");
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
