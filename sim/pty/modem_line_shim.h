// The modem lines and break that a pseudo-terminal lacks, played for a program
// that drives them through ioctl: DTR and RTS as set (TIOCMSET, TIOCMBIS,
// TIOCMBIC), the break (TIOCSBRK, TIOCCBRK), and TIOCMGET giving DTR, RTS and
// the input lines of the caller's choice. Header only: an ioctl of our own
// (preloaded into another program, or in a bench's own executable) calls it
// first and hands every other request on to the kernel.
#pragma once

#include <sys/ioctl.h>

namespace pty_sim {

struct ModemLines {
  int outputs = 0;  // TIOCM_DTR and TIOCM_RTS bits
  bool brk = false;
};

enum class ModemChange { kNone, kOutputs, kBreak };

// Handles `request` when it is one of the services above: true, with `change`
// saying what moved. `inputs` gives the input bits (TIOCM_DSR, ...) for
// TIOCMGET; it is asked only then.
template <typename Inputs>
bool PlayModemLines(unsigned long request, void* argument, ModemLines& lines, Inputs&& inputs,
                    ModemChange& change) {
  const int mask = TIOCM_DTR | TIOCM_RTS;
  change = ModemChange::kNone;
  switch (request) {
    case TIOCMSET:
      lines.outputs = *static_cast<int*>(argument) & mask;
      change = ModemChange::kOutputs;
      return true;
    case TIOCMBIS:
      lines.outputs |= *static_cast<int*>(argument) & mask;
      change = ModemChange::kOutputs;
      return true;
    case TIOCMBIC:
      lines.outputs &= ~*static_cast<int*>(argument);
      change = ModemChange::kOutputs;
      return true;
    case TIOCMGET:
      *static_cast<int*>(argument) = lines.outputs | inputs();
      return true;
    case TIOCSBRK:
    case TIOCCBRK:
      lines.brk = request == TIOCSBRK;
      change = ModemChange::kBreak;
      return true;
    default:
      return false;
  }
}

}  // namespace pty_sim
