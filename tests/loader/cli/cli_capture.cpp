#include "cli_capture.h"

#include <stdio.h>
#include <stdlib.h>

#include "cli/cli_run.h"
#include "link/posix_serial_channel.h"

namespace quilmet::cli::testing {

CliResult RunCliCaptured(const std::vector<std::string>& args, JobFlags& flags,
                         std::chrono::milliseconds tick_period, bool terminal,
                         SerialChannel* channel) {
  char* out_buffer = nullptr;
  size_t out_size = 0;
  char* err_buffer = nullptr;
  size_t err_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  std::FILE* err = open_memstream(&err_buffer, &err_size);
  PosixSerialChannel port;
  RunEnvironment env{out, err, terminal, channel != nullptr ? *channel : port, flags, tick_period};
  CliResult result;
  result.code = RunCli(args, env);
  std::fclose(out);
  std::fclose(err);
  result.out.assign(out_buffer, out_size);
  result.err.assign(err_buffer, err_size);
  free(out_buffer);
  free(err_buffer);
  return result;
}

}  // namespace quilmet::cli::testing
