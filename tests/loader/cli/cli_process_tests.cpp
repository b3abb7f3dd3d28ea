// The built quilmet-cli program as a script runs it: its --help and --version,
// a usage error, a whole session on the simulated bootloader, and Ctrl-C
// (SIGINT) in the middle of a write.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "support/child_process.h"

extern char** environ;

namespace quilmet::cli::testing {
namespace {

using bootloader_sim::BootloaderFirmware;
using namespace std::chrono_literals;

class CliProcess : public CliTest {
 protected:
  // Starts the program with stdout and stderr going to files of the folder.
  pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QUILMET_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    test_support::ChildOptions options;
    options.out_path = out_path;
    options.err_path = err_path;
    EXPECT_TRUE(child_.Start(all, options)) << "cannot start " << all[0];
    return child_.pid();
  }

  // Waits for the program's end (killing it after 60 s): its exit code, or -1
  // when it did not exit by itself.
  int Wait(pid_t pid) {
    if (pid < 0) return -1;
    return child_.Wait(60s);
  }

  CliResult RunProgram(const std::vector<std::string>& args) {
    CliResult result;
    result.code = Wait(Spawn(args));
    result.out = ReadText(out_path);
    result.err = ReadText(err_path);
    return result;
  }

  std::string out_path = folder.Path("stdout");
  std::string err_path = folder.Path("stderr");
  test_support::ChildProcess child_;
};

TEST_F(CliProcess, HelpAndVersionGoToStdoutWithZero) {
  CliResult r = RunProgram({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("Usage: quilmet-cli", 0), 0u) << r.out;
  for (const char* part :
       {"--write-hex", "--write-data", "--read-data", "--read-hex", "--baud", "--verify-write",
        "--verify-read", "--retries N", "(default 3)", "50 s", "Ctrl-C", "Exit status:"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(r.err.empty()) << r.err;
  r = RunProgram({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("quilmet-cli ", 0), 0u) << r.out;
}

TEST_F(CliProcess, AUsageErrorEndsWithTwo) {
  const CliResult r = RunProgram({"-b", "300", "COM1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("rate '300' is not in the speed list"), std::string::npos) << r.err;
}

TEST_F(CliProcess, ASessionWritesAndReadsBackWithZero) {
  const std::string hex = folder.Path("prog.hex");
  const std::string back = folder.Path("back.dat");
  WriteHexFile(hex, ProgramPattern(50));
  const CliResult r =
      RunProgram({"-v", "-w", hex, "-r", back, "-R", "0x100-0x131", sim.device_path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sim.flash_word(0x100 + 49), ProgramPattern(50).back());
  EXPECT_EQ(sim.counters().quits, 1u);
  EXPECT_NE(r.err.find("read-data " + back + ": 50 cells read"), std::string::npos) << r.err;
}

TEST_F(CliProcess, SigintMidWriteStopsTheWriteQuitsTheBootloaderAndEndsWithOne) {
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, ProgramPattern(300));
  std::atomic<pid_t> child{-1};
  std::atomic<bool> sent{false};
  sim.WithFirmware([&](BootloaderFirmware& f) {
    f.set_on_host_byte([&](uint8_t) {
      if (f.counters().word_writes == 20 && child.load() > 0 && !sent.exchange(true)) {
        kill(child.load(), SIGINT);
      }
    });
  });
  const pid_t pid = Spawn({"-w", hex, sim.device_path()});
  child.store(pid);
  const int code = Wait(pid);
  const std::string err = ReadText(err_path);
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(code, 1) << err;
  EXPECT_GE(sim.counters().word_writes, 20u);
  EXPECT_LE(sim.counters().word_writes, 21u);
  EXPECT_EQ(sim.counters().quits, 1u);
  EXPECT_NE(err.find("stopped by Ctrl-C"), std::string::npos) << err;
  EXPECT_EQ(sim.flash_word(0x100 + 299), BootloaderFirmware::kErasedWord);
}

}  // namespace
}  // namespace quilmet::cli::testing
