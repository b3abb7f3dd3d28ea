#include "terminal_session.h"

#include <unistd.h>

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

}  // namespace brantok
