#include "emergency_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace brantok::emergency {

namespace {

std::atomic<int> g_port_fd{-1};
std::atomic<int> g_terminal_fd{-1};
termios g_saved_terminal{};

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// The helper thread's wake-up: the handler writes the signal number.
int g_wake_pipe[2] = {-1, -1};
std::atomic<bool> g_stopping{false};

void RestoreTerminalAndExit(int signal_number) {
  const int terminal = g_terminal_fd.load();
  if (terminal >= 0) ::tcsetattr(terminal, TCSANOW, &g_saved_terminal);
  // Normal colours, cursor below the 25 rows of the status screen.
  static const char kReset[] = "\x1b[0m\x1b[25;1H\r\n";
  WriteAll(kReset, sizeof kReset - 1);
  ::_exit(128 + signal_number);
}

extern "C" void OnStopSignal(int signal_number) {
  const int port = g_port_fd.load();
  if (port >= 0) {
    ::ioctl(port, TIOCCBRK);
    int lines = 0;
    ::ioctl(port, TIOCMSET, &lines);
  }
  // With a serial port the handler ends the process itself; otherwise the
  // lines are for the helper (which stops the other thread's transfers).
  if (port < 0 && g_wake_pipe[1] >= 0) {
    // A second signal while the helper works changes nothing.
    if (g_stopping.exchange(true)) return;
    const unsigned char number = static_cast<unsigned char>(signal_number);
    if (::write(g_wake_pipe[1], &number, 1) == 1) return;
  }
  RestoreTerminalAndExit(signal_number);
}

}  // namespace

void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGQUIT);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::sigaction(SIGTSTP, &action, nullptr);
  ::sigaction(SIGQUIT, &action, nullptr);
}

void WatchTerminal(int fd, const termios& saved) {
  g_terminal_fd.store(-1);
  g_saved_terminal = saved;
  g_terminal_fd.store(fd);
}

void WatchPort(int fd) {
  g_port_fd.store(fd);
}

void WatchLinesFromThread(std::function<void()> make_safe) {
  if (g_wake_pipe[0] >= 0 || ::pipe2(g_wake_pipe, O_CLOEXEC) != 0) return;
  const int wake = g_wake_pipe[0];
  std::thread([wake, make_safe = std::move(make_safe)] {
    unsigned char number = 0;
    while (::read(wake, &number, 1) != 1) {
    }
    make_safe();
    RestoreTerminalAndExit(number);
  }).detach();
}

}  // namespace brantok::emergency
