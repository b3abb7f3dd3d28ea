#include "emergency_stop.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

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

extern "C" void OnStopSignal(int signal_number) {
  const int port = g_port_fd.load();
  if (port >= 0) {
    ::ioctl(port, TIOCCBRK);
    int lines = 0;
    ::ioctl(port, TIOCMSET, &lines);
  }
  const int terminal = g_terminal_fd.load();
  if (terminal >= 0) ::tcsetattr(terminal, TCSANOW, &g_saved_terminal);
  // Normal colours, cursor below the 25 rows of the status screen.
  static const char kReset[] = "\x1b[0m\x1b[25;1H\r\n";
  WriteAll(kReset, sizeof kReset - 1);
  ::_exit(128 + signal_number);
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

}  // namespace brantok::emergency
