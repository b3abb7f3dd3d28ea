// One run of quilmet-cli: parse the command line, check the files, call the
// bootloader, run the actions in order through the window's jobs, quit the
// bootloader, and give the exit code.
//
//   quilmet::JobFlags flags;              // a signal handler sets the stop in it
//   quilmet::PosixSerialChannel channel;
//   quilmet::cli::RunEnvironment env{stdout, stderr, isatty(2) != 0, channel, flags};
//   return quilmet::cli::RunCli(args, env);
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "jobs/job_runner.h"
#include "link/serial_channel.h"

namespace quilmet::cli {

enum ExitCode {
  kExitDone = 0,
  kExitFailed = 1,  // no answer, link or verification failed, cancelled or stopped
  kExitUsage = 2,   // usage, a file that cannot be read or written, the port
};

struct RunEnvironment {
  std::FILE* out;  // --help, --version
  std::FILE* err;  // messages, progress, questions, summaries
  bool err_is_terminal;
  SerialChannel& channel;
  // The jobs' flags. Ctrl-C sets WindowClosing and StopRequested: the running
  // job ends as on STOP, no question is asked any more, and the run quits.
  JobFlags& flags;
  // The tick clock's period (the window's Timer1: 100 ms); tests shorten it.
  std::chrono::milliseconds tick_period{100};
};

// `args` are the arguments after the program name.
int RunCli(const std::vector<std::string>& args, RunEnvironment& env);

// Ctrl-C's effect on the flags (async-signal-safe: two lock-free stores).
inline void RequestInterrupt(JobFlags& flags) {
  flags.WindowClosing.store(true);
  flags.StopRequested.store(true);
}

}  // namespace quilmet::cli
