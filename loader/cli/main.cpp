// quilmet-cli: quilmet's jobs from a shell, for scripts and backups.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "link/posix_serial_channel.h"

namespace {

quilmet::JobFlags g_flags;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores atomics");

extern "C" void OnInterrupt(int) {
  quilmet::cli::RequestInterrupt(g_flags);
}

// Ctrl-C and SIGTERM end the run as STOP does; the handler is taken back at its
// first call, so a second Ctrl-C ends the program at once.
void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  InstallInterruptHandler();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  quilmet::PosixSerialChannel channel;
  quilmet::cli::RunEnvironment env{stdout, stderr, isatty(STDERR_FILENO) != 0, channel, g_flags};
  return quilmet::cli::RunCli(args, env);
}
