// quilmet-cli's exit codes: usage and file errors before anything is sent,
// ports that cannot be opened, a bootloader that does not answer, a word that
// does not verify, a stalled line with and without Retry answers left, and
// Ctrl-C during the call, a write and a HEX read.
#include <gtest/gtest.h>

#include <atomic>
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

TEST_F(CliTest, FilesThatCannotBeReadOrWrittenEndWithTwoBeforeTheCall) {
  const std::string bad_hex = folder.Path("bad.hex");
  const std::string bad_dat = folder.Path("bad.dat");
  {
    std::FILE* f = std::fopen(bad_hex.c_str(), "wb");
    std::fputs(":02001000FF3FB1\r\n", f);  // checksum off by one
    std::fclose(f);
    f = std::fopen(bad_dat.c_str(), "wb");
    std::fputs("\x03\x00\x00\x00", f);  // three records promised, none there
    std::fclose(f);
  }
  const std::string good_hex = folder.Path("good.hex");
  WriteHexFile(good_hex, {5, 5});
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-w", folder.Path("missing.hex")}, "cannot read HEX file"},
      {{"-w", bad_hex}, "cannot read HEX file"},
      {{"-w", good_hex, "-d", bad_dat}, "cannot read data file"},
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
  EXPECT_NE(r.err.find("call: port není k dispozici"), std::string::npos) << r.err;

  // A port that another program holds.
  PosixSerialChannel holder;
  ASSERT_TRUE(holder.Open(sim.device_path(), 9600));
  r = RunOnSim({});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("call: port není k dispozici"), std::string::npos) << r.err;
  EXPECT_EQ(HostBytes(), 0u);
}

TEST_F(CliTest, ABootloaderThatDoesNotAnswerEndsWithOne) {
  sim.WithFirmware([](BootloaderFirmware& f) { f.set_answer_call_after(0); });
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, {5, 5});
  const CliResult r = RunOnSim({"-w", hex});  // 500 ticks of 10 ms
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("call: zavaděč se nehlásí"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("write-hex"), std::string::npos) << r.err;
  EXPECT_EQ(sim.counters().word_writes, 0u);
}

TEST_F(CliTest, AWordThatDoesNotVerifyIsRetriedAsOftenAsAllowedThenCancelled) {
  // The chip keeps 14 bits: 0xC005 reads back as 0x0005.
  const std::string hex = folder.Path("wide.hex");
  WriteHexFile(hex, {0x0100, 0xC005, 0x0101, 0x0006});
  const CliResult r = RunOnSim({"-v", "--retries", "1", "-w", hex});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string question = "CHYBOVÁ ZPRÁVA: Chyba ověřování !! Chcete se pokusit pokračovat ?";
  EXPECT_EQ(Count(r.err, question + " -> Retry"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, question + " -> Cancel"), 1u) << r.err;
  EXPECT_NE(r.err.find(": připraveno, cancelled at 1 of 2 words"), std::string::npos) << r.err;
  EXPECT_EQ(sim.counters().word_writes, 2u);  // the word twice; the next one never
  EXPECT_EQ(sim.counters().quits, 1u);
}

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
        if (!f.stalled() && *stalled_bytes == 0 && n.word_writes + n.word_reads >= 50) {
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
  const std::string question = std::string("CHYBOVÁ ZPRÁVA: ") + GetParam().question;
  EXPECT_EQ(Count(r.err, question + " -> Cancel"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "CHYBOVÁ ZPRÁVA"), 1u) << r.err;
  EXPECT_NE(r.err.find("cancelled at 5"), std::string::npos) << r.err;  // 50 or 51
  EXPECT_NE(r.err.find(" of 200 "), std::string::npos) << r.err;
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
  const std::string question = std::string("CHYBOVÁ ZPRÁVA: ") + GetParam().question;
  EXPECT_EQ(Count(r.err, question + " -> Retry"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "CHYBOVÁ ZPRÁVA"), 1u) << r.err;
  if (!GetParam().is_read) {
    EXPECT_EQ(sim.flash_word(0x100 + 199), ProgramPattern(200).back());
  } else {
    EXPECT_TRUE(FileExists(output));
  }
  EXPECT_EQ(sim.counters().quits, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, StalledLine,
    ::testing::Values(StallCase{"WriteHex", "-w", true, false,
                                "Narušení komunikace !! Chcete se pokusit pokračovat ?"},
                      StallCase{"WriteData", "-d", false, false,
                                "QNarušení komunikace !! chcete se pokusit pokračovat ?"},
                      StallCase{"ReadData", "-r", false, true,
                                "Narušení komunikace !! chcete se pokusit pokračovat ?"},
                      StallCase{"ReadHex", "-x", true, true,
                                "Narušení komunikace !! chcete se pokusit pokračovat ?"}),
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
  EXPECT_EQ(r.err.find("CHYBOVÁ ZPRÁVA"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": připraveno, stopped at 2"), std::string::npos) << r.err;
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
  EXPECT_NE(r.err.find("call: uzavřeno"), std::string::npos) << r.err;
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
  EXPECT_NE(r.err.find("stopped at 3"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quilmet::cli::testing
