// The terminal side of a brantok process: key-by-key input, the ANSI mirror of
// the text screen, and the emergency stop that restores the terminal and makes
// the port's lines safe on Ctrl-C, SIGTERM or SIGHUP. brantok and brantok-demo
// both run through it.
#pragma once

#include <string>
#include <vector>

#include "ansi_terminal.h"
#include "startup.h"
#include "terminal_keyboard.h"
#include "text_screen.h"

namespace brantok {

class TerminalSession {
 public:
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  TextScreen& screen() { return screen_; }
  Keyboard& keys() { return keyboard_; }
  // The mirror of the screen; an observer put in front of it must forward.
  AnsiTerminal& terminal() { return terminal_; }
  // Gives the terminal back (attributes reset, settings restored); the screen
  // contents stay. Also done by the destructor.
  void End();

 private:
  FdTerminalOutput output_;
  AnsiTerminal terminal_;
  TextScreen screen_;
  TerminalKeyboard keyboard_;
  bool ended_ = false;
};

// argv without the program name.
std::vector<std::string> Arguments(int argc, char** argv);

// --help or --version as the only parameter: the text is printed to standard
// output and true returned, before anything else happens.
bool AnswerAtOnce(const std::vector<std::string>& args);

// False, with a message on standard error, when fd is a terminal smaller than
// the 80 x 25 status screen (a terminal that does not tell its size passes).
bool TerminalFitsTheScreen(int fd);

}  // namespace brantok
