// brantok's keyboard on a Linux terminal: keys are read one by one, without
// echo and without waiting for Enter. Ctrl-C still interrupts (the emergency
// stop then makes the lines safe). A lone Esc is key 27; the escape sequences
// of cursor and function keys come as key 0, like the extended keys of a PC.
// At the end of input (no terminal, closed stdin) ReadKey gives Esc so that
// no prompt can wait forever.
#pragma once

#include <termios.h>

#include "text_screen.h"

namespace brantok {

class TerminalKeyboard : public Keyboard {
 public:
  static constexpr int kEscape = 27;
  static constexpr int kExtendedKey = 0;
  // How long the bytes of one escape sequence may lie apart.
  static constexpr int kSequenceGapMilliseconds = 30;

  explicit TerminalKeyboard(int fd = 0) : fd_(fd) {}
  ~TerminalKeyboard() override { Restore(); }
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // Switches the terminal to key-by-key input without echo (a no-op when fd
  // is not a terminal). Returns false when the terminal refused.
  bool Begin();
  // Gives the terminal its saved settings back and drops unread input.
  void Restore();

  int ReadKey() override;

  bool active() const { return active_; }
  const termios& saved() const { return saved_; }

 private:
  bool ReadByte(unsigned char& byte, int timeout_ms);

  int fd_;
  bool active_ = false;
  termios saved_{};
};

}  // namespace brantok
