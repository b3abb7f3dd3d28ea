// The way out on Ctrl-C, Ctrl-Z, Ctrl-\, SIGTERM and SIGHUP: switch the programming
// voltage off (break off), pull clock and data low, give the terminal its
// saved settings back, and end with 128 + the signal number. Only
// async-signal-safe calls are made from the handler.
//
// Ctrl-Z (SIGTSTP) ends the run like Ctrl-C rather than stopping it: a run
// cannot go on where it stopped (the chip leaves programming mode with the
// voltage and its address counter starts again), and a stopped process would
// otherwise hold the programming voltage on for as long as it stays stopped.
#pragma once

#include <termios.h>

#include <functional>

namespace brantok::emergency {

// Installs the handlers (once).
void Install();
// The terminal to restore (fd and its saved settings), or none with fd -1.
void WatchTerminal(int fd, const termios& saved);
// The serial port whose lines to make safe, or none with -1.
void WatchPort(int fd);
// Lines that a signal handler cannot reach (an FTDI adapter through libusb):
// on a stop signal while no serial port is watched, the handler wakes a
// helper thread that calls make_safe before the terminal is restored and the
// process ends. Call once; make_safe must not wait on the
// thread that was interrupted for longer than a transfer.
void WatchLinesFromThread(std::function<void()> make_safe);

}  // namespace brantok::emergency
