// quilmet-cli's exit codes: usage and file errors before anything is sent,
// ports that cannot be opened, a bootloader that does not answer, a word that
// does not verify, a stalled line with and without Retry answers left, and
// Ctrl-C during the call, a write and a HEX read.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli_fixture.h"
#include "link/posix_serial_channel.h"

namespace quilmet::cli::testing {
namespace {

using bootloader_sim::BootloaderFirmware;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(CliTest, FilesThatCannotBeReadOrWrittenEndWithTwoBeforeTheCallAndSayWhy) {
  const auto make = [this](const char* name, const std::string& bytes) {
    const std::string path = folder.Path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  const std::string good_hex = folder.Path("good.hex");
  WriteHexFile(good_hex, {5, 5});
  const std::string checksum = make("sum.hex", ":020000040000FA\r\n:02001000FF3FB1\r\n");
  const std::string digit = make("digit.hex", ":02001000ff3fB0\r\n");
  const std::string type = make("type.hex", ":00000002FE\r\n");
  const std::string short_dat = make("short.dat", std::string("\x03\x00\x00\x00", 4));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-w", folder.Path("missing.hex")},
       "cannot read HEX file '" + folder.Path("missing.hex") + "': No such file or directory"},
      {{"-w", checksum},
       "cannot read HEX file '" + checksum + "': line 2: checksum error in ':02001000FF3FB1'"},
      {{"-w", digit}, "': line 1: not a hex digit"},
      {{"-w", type}, "': line 1: record type not supported (00, 01 and 04 only)"},
      {{"-w", folder.Path("")}, "': Is a directory"},
      {{"-w", good_hex, "-d", short_dat},
       "cannot read data file '" + short_dat +
           "': the count says 3 records, the file holds 0 (record 1 is missing"},
      {{"-r", folder.Path("no/such/folder/out.dat")}, "cannot write"},
      {{"-w", good_hex, "-x", folder.Path("no/such/folder/out.hex")}, "cannot write"},
      {{"-x", folder.Path("")}, "cannot write"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunOnSim(c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(HostBytes(), 0u);  // the chip was never called
}

// A port that refuses this user: the system's reason and how to get access.
class RefusingChannel : public SerialChannel {
 public:
  bool Open(const std::string&, int) override { return false; }
  OpenFailure LastOpenFailure() const override { return failure; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  bool SendByte(uint8_t) override { return false; }
  bool ReceiveByte(uint8_t&) override { return false; }
  bool WaitReadable(int) override { return true; }
  void DiscardOutput() override {}
  OpenFailure failure;
};

TEST_F(CliTest, APortThatRefusesGivesTheReasonAndForNoPermissionTheDialoutGroup) {
  using Step = OpenFailure::Step;
  const struct {
    OpenFailure failure;
    const char* message;
    bool hint;
  } cases[] = {
      {{Step::Device, EACCES}, "cannot open /dev/ttyUSB0: Permission denied", true},
      {{Step::Device, ENOENT}, "cannot open /dev/ttyUSB0: No such file or directory", false},
      {{Step::Device, EBUSY}, "cannot open /dev/ttyUSB0: it is in use by another program", false},
      {{Step::Rate, 0}, "cannot open /dev/ttyUSB0: the driver cannot run it at 256000 baud", false},
      {{Step::Settings, EIO}, "the driver refused the line settings: Input/output error", false},
  };
  for (const auto& c : cases) {
    RefusingChannel channel;
    channel.failure = c.failure;
    const CliResult r = RunCliCaptured({"-b", "256000", "/dev/ttyUSB0"}, flags,
                                       std::chrono::milliseconds(10), false, &channel);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("dialout") != std::string::npos, c.hint) << r.err;
    EXPECT_EQ(r.err.find("reset the chip"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, AHexWithNothingToWriteSaysSo) {
  // Only the configuration word and EEPROM: nothing the bootloader writes.
  const std::string hex = folder.Path("config.hex");
  {
    std::FILE* f = std::fopen(hex.c_str(), "wb");
    std::fputs(":02400E00723FFF\r\n:0242000041007B\r\n:00000001FF\r\n", f);
    std::fclose(f);
  }
  const CliResult r = RunOnSim({"-w", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("write-hex " + hex +
                       ": nothing to write: the file holds no program words at 0x0003-0x1DFF"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sim.counters().word_writes, 0u);
}

TEST_F(CliTest, UsageErrorsEndWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                  // no port
      {"COM1", "COM2"},                    // two ports
      {"ttyS0"},                           // neither COMn nor a path
      {"COM0"},                            // COM1..COM9 only
      {"--frobnicate", "COM1"},            // unknown option
      {"-b", "1234", "COM1"},              // not in the speed list
      {"--retries", "-1", "COM1"},         // not a count
      {"--range", "0x20-0x10", "COM1"},    // reversed
      {"--words", "0-0x10", "COM1"},       // words 0-2 cannot be read
      {"--words", "0x10-0x1E00", "COM1"},  // EEPROM is not a word
      {"-w"},                              // no file
  };
  for (const auto& args : cases) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("Try 'quilmet-cli --help'"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, APortThatCannotBeOpenedEndsWithTwo) {
  CliResult r = Run({folder.Path("no-such-tty")});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("cannot open " + folder.Path("no-such-tty") + ": No such file or directory"),
            std::string::npos)
      << r.err;
  // Nobody is told to reset a chip behind a port that did not open.
  EXPECT_EQ(r.err.find("reset the chip"), std::string::npos) << r.err;

  // A port that another program holds.
  PosixSerialChannel holder;
  ASSERT_TRUE(holder.Open(sim.device_path(), 9600));
  r = RunOnSim({});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("reset the chip"), std::string::npos) << r.err;
  EXPECT_EQ(HostBytes(), 0u);
}

TEST_F(CliTest, ABootloaderThatDoesNotAnswerEndsWithOne) {
  sim.WithFirmware([](BootloaderFirmware& f) { f.set_answer_call_after(0); });
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, {5, 5});
  const CliResult r = RunOnSim({"-w", hex});  // 500 ticks of 10 ms
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("call: the bootloader did not answer within 50 s"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("write-hex"), std::string::npos) << r.err;
  EXPECT_EQ(sim.counters().word_writes, 0u);
}

TEST_F(CliTest, AWordThatDoesNotVerifyIsRetriedAsOftenAsAllowedThenCancelled) {
  // The chip keeps 14 bits: 0xC005 reads back as 0x0005.
  const std::string hex = folder.Path("wide.hex");
  WriteHexFile(hex, {0x0100, 0xC005, 0x0101, 0x0006});
  const CliResult r = RunOnSim({"-v", "--retries", "1", "-w", hex});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string question = "question: a cell read back differently; try again?";
  EXPECT_EQ(Count(r.err, question + " -> retry"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, question + " -> cancel"), 1u) << r.err;
  EXPECT_NE(r.err.find(": cancelled after 0 of 2 words written and verified; the rest was not "
                       "written"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sim.counters().word_writes, 2u);  // the word twice; the next one never
  EXPECT_EQ(sim.counters().quits, 1u);
}

// Every link question of the window, as the console says it.
constexpr const char* kLinkQuestionText = "the bootloader does not reply as it should; try again?";

// A chip that hangs after its 50th word operation, in each action that talks to
// it; with Retry answers left it comes back after 15 more bytes.
struct StallCase {
  const char* name;
  const char* option;
  bool input_is_hex;  // else a data file, or an output for the reads
  bool is_read;
  const char* question;
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class StalledLine : public CliTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  std::vector<std::string> Args(int retries) {
    const StallCase& c = GetParam();
    std::string path;
    if (c.is_read) {
      path = folder.Path(std::string("out.") + (c.input_is_hex ? "hex" : "dat"));
    } else {
      path = folder.Path(std::string("in.") + (c.input_is_hex ? "hex" : "dat"));
      if (c.input_is_hex) {
        WriteHexFile(path, ProgramPattern(200));
      } else {
        WriteData(path, ProgramPattern(200));
      }
    }
    output = path;
    return {"--retries", std::to_string(retries), c.option,  path,
            "--range",   "0x100-0x1C7",           "--words", "0x100-0x1C7"};
  }

  void StallAfterFiftyWordOperations(int recover_after_bytes) {
    sim.WithFirmware([recover_after_bytes](BootloaderFirmware& f) {
      auto stalled_bytes = std::make_shared<int>(0);
      f.set_on_host_byte([&f, stalled_bytes, recover_after_bytes](uint8_t) {
        const bootloader_sim::FirmwareCounters& n = f.counters();
        // (The call's read of the signature's first word counts one.)
        if (!f.stalled() && *stalled_bytes == 0 && n.word_writes + n.word_reads >= 51) {
          f.set_stalled(true);
        }
        if (f.stalled() && recover_after_bytes > 0 && ++*stalled_bytes > recover_after_bytes) {
          f.set_stalled(false);
        }
      });
    });
  }

  std::string output;
};

TEST_P(StalledLine, WithoutRetriesLeftTheActionIsCancelledAndTheRunEndsWithOne) {
  StallAfterFiftyWordOperations(0);
  const CliResult r = RunOnSim(Args(0));
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string question = std::string("question: ") + GetParam().question;
  EXPECT_EQ(Count(r.err, question + " -> cancel"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "question: "), 1u) << r.err;
  // The 50 cells done before the stall, and none of the one that hung.
  EXPECT_NE(r.err.find("cancelled after 50 of 200 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ready"), std::string::npos) << r.err;
  // The quit was still sent (the hung chip does not take it).
  EXPECT_EQ(sim.host_log().back(), 'Q');
  if (std::string(GetParam().option) == "-x") {
    EXPECT_FALSE(FileExists(output)) << "a partial backup was left behind";
    EXPECT_NE(r.err.find("no HEX file written"), std::string::npos) << r.err;
  }
  if (std::string(GetParam().option) == "-r") {
    EXPECT_TRUE(FileExists(output));
  }
}

TEST_P(StalledLine, WithARetryLeftTheActionGoesOnAndTheRunEndsWithZero) {
  StallAfterFiftyWordOperations(15);  // ten failed attempts, the question, five more
  const CliResult r = RunOnSim(Args(1));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string question = std::string("question: ") + GetParam().question;
  EXPECT_EQ(Count(r.err, question + " -> retry"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "question: "), 1u) << r.err;
  if (!GetParam().is_read) {
    EXPECT_EQ(sim.flash_word(0x100 + 199), ProgramPattern(200).back());
  } else {
    EXPECT_TRUE(FileExists(output));
  }
  EXPECT_EQ(sim.counters().quits, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, StalledLine,
    ::testing::Values(StallCase{"WriteHex", "-w", true, false, kLinkQuestionText},
                      StallCase{"WriteData", "-d", false, false, kLinkQuestionText},
                      StallCase{"ReadData", "-r", false, true, kLinkQuestionText},
                      StallCase{"ReadHex", "-x", true, true, kLinkQuestionText}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// Ctrl-C as the chip completes its 20th write: the write under way finishes,
// no further word is written, the bootloader is quit, and the run ends with 1.
TEST_F(CliTest, CtrlCMidWriteStopsTheJobQuitsAndEndsWithOne) {
  const std::string hex = folder.Path("prog.hex");
  const std::string after = folder.Path("after.hex");
  WriteHexFile(hex, ProgramPattern(200));
  sim.WithFirmware([this](BootloaderFirmware& f) {
    f.set_on_host_byte([this, &f](uint8_t) {
      if (f.counters().word_writes == 20) RequestInterrupt(flags);
    });
  });
  const CliResult r = RunOnSim({"-w", hex, "-x", after});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_GE(sim.counters().word_writes, 20u);
  EXPECT_LE(sim.counters().word_writes, 21u);
  EXPECT_EQ(sim.counters().quits, 1u);
  EXPECT_EQ(r.err.find("question: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": stopped after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" of 200 words written; the rest was not written"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("stopped by Ctrl-C"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(after)) << "the action after the stop ran";
}

TEST_F(CliTest, CtrlCDuringTheCallEndsTheCallWithOne) {
  sim.WithFirmware([this](BootloaderFirmware& f) {
    f.set_answer_call_after(0);
    f.set_on_host_byte([this, &f](uint8_t) {
      if (f.counters().bytes_received == 100) RequestInterrupt(flags);
    });
  });
  const CliResult r = RunOnSim({});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("call: stopped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("quit:"), std::string::npos) << r.err;
}

TEST_F(CliTest, CtrlCDuringAHexReadLeavesNoHexFile) {
  const std::string hex = folder.Path("backup.hex");
  sim.WithFirmware([this](BootloaderFirmware& f) {
    f.set_on_host_byte([this, &f](uint8_t) {
      if (f.counters().word_reads == 30) RequestInterrupt(flags);
    });
  });
  const CliResult r = RunOnSim({"-x", hex});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_FALSE(FileExists(hex));
  EXPECT_LE(sim.counters().word_reads, 31u);
  EXPECT_EQ(sim.counters().quits, 1u);
  EXPECT_NE(r.err.find("stopped after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" words read; no HEX file written"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quilmet::cli::testing
