// quilmet-cli run in this process as its main() runs it, with stdout and
// stderr caught in memory: the arguments in, the exit code and both texts out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "jobs/job_runner.h"
#include "link/serial_channel.h"

namespace quilmet::cli::testing {

struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
};

// `tick_period` is the tick clock's (100 ms in the program); stderr counts as
// a terminal when `terminal` is set.
// `channel` replaces the serial port when given.
CliResult RunCliCaptured(const std::vector<std::string>& args, JobFlags& flags,
                         std::chrono::milliseconds tick_period, bool terminal = false,
                         SerialChannel* channel = nullptr);

}  // namespace quilmet::cli::testing
