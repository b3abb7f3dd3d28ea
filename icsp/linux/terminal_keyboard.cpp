#include "terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace brantok {

bool TerminalKeyboard::Begin() {
  if (active_ || !::isatty(fd_)) return true;
  if (::tcgetattr(fd_, &saved_) != 0) return false;
  termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &keys) != 0) return false;
  active_ = true;
  return true;
}

void TerminalKeyboard::Restore() {
  if (!active_) return;
  ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  active_ = false;
}

// One byte; timeout_ms < 0 waits as long as it takes. False at a time-out,
// the end of input or an error.
bool TerminalKeyboard::ReadByte(unsigned char& byte, int timeout_ms) {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeout_ms);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (polled == 0) return false;
    const ssize_t got = ::read(fd_, &byte, 1);
    if (got == 1) return true;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;
  }
}

int TerminalKeyboard::ReadKey() {
  unsigned char byte = 0;
  if (!ReadByte(byte, -1)) return kEscape;
  if (byte != kEscape) return byte;
  unsigned char next = 0;
  if (!ReadByte(next, kSequenceGapMilliseconds)) return kEscape;
  // CSI or SS3 sequence: runs to its final byte (0x40..0x7E).
  if (next == '[' || next == 'O') {
    bool first = true;
    while (ReadByte(next, kSequenceGapMilliseconds)) {
      if (next >= 0x40 && next <= 0x7E && !(first && next == '[')) break;
      first = false;
    }
  }
  return kExtendedKey;
}

}  // namespace brantok
