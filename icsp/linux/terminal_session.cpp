#include "terminal_session.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "emergency_stop.h"

namespace brantok {

TerminalSession::TerminalSession()
    : output_(STDOUT_FILENO), terminal_(output_), keyboard_(STDIN_FILENO) {
  emergency::Install();
  keyboard_.Begin();
  if (keyboard_.active()) emergency::WatchTerminal(STDIN_FILENO, keyboard_.saved());
  screen_.SetObserver(&terminal_);
  terminal_.Begin();
}

TerminalSession::~TerminalSession() {
  End();
}

void TerminalSession::End() {
  if (ended_) return;
  ended_ = true;
  terminal_.End();
  screen_.SetObserver(nullptr);
  emergency::WatchTerminal(-1, keyboard_.saved());
  keyboard_.Restore();
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

bool AnswerAtOnce(const std::vector<std::string>& args) {
  if (args.size() != 1) return false;
  std::string text;
  if (args[0] == "--help" || args[0] == "-h") {
    text = HelpText();
  } else if (args[0] == "--version") {
    text = VersionText();
  } else {
    return false;
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

bool TerminalFitsTheScreen(int fd) {
  if (!::isatty(fd)) return true;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
  if (size.ws_col >= TextScreen::kColumns && size.ws_row >= TextScreen::kRows) return true;
  std::fprintf(stderr,
               "brantok: okno terminalu ma %u x %u znaku, obrazovka potrebuje alespon %d x %d.\n"
               "Zvetste okno a spustte brantok znovu.\n",
               static_cast<unsigned>(size.ws_col), static_cast<unsigned>(size.ws_row),
               TextScreen::kColumns, TextScreen::kRows);
  return false;
}

}  // namespace brantok
