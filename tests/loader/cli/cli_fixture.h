// quilmet-cli against the simulated bootloader on a pseudo-terminal, run in
// this process with a fast tick clock (10 ms instead of 100 ms, so a silent
// line gives up in about 110 ms, long enough for a busy machine): the arguments in, the exit code
// and what went to stdout and stderr out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bootloader/pty_bootloader.h"
#include "cli_capture.h"
#include "jobs/job_runner.h"
#include "support/scratch_folder.h"

namespace quilmet::cli::testing {

using test_support::ScratchFolder;

// (LoaderAddress, value) pairs, as a data file holds them.
using Pairs = std::vector<uint32_t>;

// Files for the program to read.
void WriteHexFile(const std::string& path, const Pairs& pairs);
void WriteData(const std::string& path, const Pairs& pairs);
std::string ReadText(const std::string& path);
bool FileExists(const std::string& path);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs the program with `args`; stderr counts as a terminal when asked.
  CliResult Run(const std::vector<std::string>& args, bool terminal = false);
  // The same with the simulator's port as the last argument.
  CliResult RunOnSim(std::vector<std::string> args, bool terminal = false);

  // `count` words from 0x100 up with values that differ from word to word.
  Pairs ProgramPattern(int count) const;
  uint64_t HostBytes() { return sim.counters().bytes_received; }
  // An erased chip with our firmware, version 3 with block transfers or
  // version 2 without; `more` sets up the rest before the reset.
  void FreshZavadec(bool blocks,
                    const std::function<void(bootloader_sim::BootloaderFirmware&)>& more = {});

  bootloader_sim::PtyBootloader sim;
  JobFlags flags;
  ScratchFolder folder;
};

}  // namespace quilmet::cli::testing
