// brantok --read and --blank-check on the simulated chip: only read commands
// reach it, the file it writes loads back unchanged and programs the same
// contents into another chip, and the blank check finds the first location
// that is not erased.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "chip_port.h"
#include "hex_reader.h"
#include "icsp_fakes.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "programming_sequence.h"
#include "startup.h"

namespace brantok_test {
namespace {

using brantok::TextScreen;
using sim::Pic16f87xDevice;
using sim::Pic16f87xSimulator;

// Every cell of a chip with a pattern of its own (14 bits, EEPROM 8 bits).
void Fill(Pic16f87xSimulator& chip, uint16_t config) {
  for (int32_t a = 0; a < chip.info().program_words; ++a) {
    chip.SetProgramWord(a, static_cast<uint16_t>((a * 13 + 5) & 0x3FFF));
  }
  for (int32_t n = 0; n < chip.info().eeprom_bytes; ++n) {
    chip.SetEepromByte(n, static_cast<uint8_t>(n * 7 + 1));
  }
  for (int i = 0; i < 4; ++i) chip.SetIdWord(i, static_cast<uint16_t>(0x0A00 + i));
  chip.SetConfigWord(config);
}

void ExpectSameContents(const Pic16f87xSimulator& a, const Pic16f87xSimulator& b) {
  for (int32_t w = 0; w < a.info().program_words; ++w) {
    ASSERT_EQ(a.ProgramWord(w), b.ProgramWord(w)) << w;
  }
  for (int32_t n = 0; n < a.info().eeprom_bytes; ++n) {
    ASSERT_EQ(a.EepromByte(n), b.EepromByte(n)) << n;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.IdWord(i), b.IdWord(i)) << i;
  EXPECT_EQ(a.ConfigWord(), b.ConfigWord());
}

class ChipReadTest : public ::testing::Test {
 protected:
  int Run(Pic16f87xSimulator& chip, const std::vector<std::string>& args) {
    ChipPort port(chip, clock);
    FakeOpener opener(port.registers());
    brantok::Programmer programmer(time, screen, keys, opener);
    const int code = brantok::RunBrantok(args, programmer);
    summary = programmer.summary;
    EXPECT_FALSE(chip.vpp());
    EXPECT_FALSE(chip.clock_line());
    EXPECT_FALSE(chip.data_line_out());
    return code;
  }
  std::string File() const { return (dir_ / "read.hex").string(); }
  std::string Text() const {
    std::ifstream in(File(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const TextScreen& AtLastKey() const { return keys.snapshots.back(); }

  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  TextScreen screen;
  ScriptedKeyboard keys{&screen};
  std::string summary;
  ScratchDirectory scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(ChipReadTest, ReadsWithReadCommandsOnlyIntoAHexFileThatLoadsBackUnchanged) {
  sim::Pic16f87xOptions options;
  options.record_commands = true;
  options.revision = 8;
  Pic16f87xSimulator chip(Pic16f87xDevice::k877A, clock, options);
  Fill(chip, 0x3F72);
  chip.SetProgramWord(100, 0x3FFF);  // a blank word inside a written block
  for (int32_t a = 0x1000; a < 0x1010; ++a) chip.SetProgramWord(a, 0x3FFF);  // blank blocks
  ASSERT_EQ(Run(chip, {"--read", File(), "2"}), brantok::kExitProgrammed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});

  std::set<int> commands;
  for (const sim::Pic16f87xFrame& f : chip.frames()) commands.insert(f.command);
  EXPECT_EQ(commands, (std::set<int>{0, 4, 5, 6}));
  EXPECT_EQ(chip.program_cycles(), 0);
  EXPECT_EQ(chip.bulk_erases(), 0);

  // INHX32 as the toolchains write it.
  const std::string text = Text();
  std::istringstream in(text);
  std::vector<std::string> records;
  for (std::string line; std::getline(in, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    for (char c : line.substr(1)) ASSERT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << line;
    records.push_back(line);
  }
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front(), ":020000040000FA");
  EXPECT_EQ(records.back(), ":00000001FF");
  EXPECT_NE(text.find(":10000000"), std::string::npos);  // program memory from 0
  EXPECT_EQ(text.find(":10200000"), std::string::npos);  // the blank block 0x1000 left out
  EXPECT_NE(text.find(":08400000000A010A020A030A"), std::string::npos);  // the IDs
  EXPECT_NE(text.find(":02400E00723F"), std::string::npos);              // the configuration
  EXPECT_NE(text.find(":10420000"), std::string::npos);                  // the EEPROM

  brantok::MemoryImage image;
  ASSERT_TRUE(brantok::LoadHexText(image, text));
  for (int32_t a = 0; a < 8192; ++a) {
    const bool written = a < 0x1000 || a >= 0x1010;
    ASSERT_EQ(image.Word(a).present, written) << a;
    if (written) {
      ASSERT_EQ(image.Word(a).value, chip.ProgramWord(a)) << a;
    }
  }
  for (int32_t n = 0; n < 256; ++n) ASSERT_EQ(image.Eeprom(n).value, chip.EepromByte(n)) << n;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.Word(8192 + i).value, chip.IdWord(i));
  EXPECT_EQ(image.Config().value, chip.ConfigWord());

  EXPECT_EQ(Trimmed(screen, 1), "                       mikroradic: PIC16F877A , rev.number: 8");
  EXPECT_EQ(Trimmed(AtLastKey(), 20), "                    OBSAH MIKRORADICE JE PRECTEN.");
  EXPECT_EQ(Trimmed(AtLastKey(), 24), std::string(brantok::kAnyKeyPrompt));
  EXPECT_EQ(summary, "brantok: PIC16F877A rev. 8 precten do souboru " + File());
}

struct RoundTripCase {
  const char* name;
  Pic16f87xDevice device;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class RoundTripTest : public ChipReadTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Read one chip, program another from the file: the same contents.
TEST_P(RoundTripTest, ReadThenProgramGivesTheSameContents) {
  Pic16f87xSimulator source(GetParam().device, clock);
  Fill(source, 0x3F72);
  ASSERT_EQ(Run(source, {"--read", File(), "2"}), brantok::kExitProgrammed);
  Pic16f87xSimulator target(GetParam().device, clock);
  target.FillAll(0x0000);  // used and code-protected: the erase is asked about
  keys.keys = {'a'};
  ASSERT_EQ(Run(target, {File(), "2"}), brantok::kExitProgrammed) << summary;
  EXPECT_EQ(target.violations(), std::vector<std::string>{});
  ExpectSameContents(source, target);
}

INSTANTIATE_TEST_SUITE_P(Devices, RoundTripTest,
                         ::testing::Values(RoundTripCase{"Pic16f877", Pic16f87xDevice::k877},
                                           RoundTripCase{"Pic16f873", Pic16f87xDevice::k873},
                                           RoundTripCase{"Pic16f877A", Pic16f87xDevice::k877A},
                                           RoundTripCase{"Pic16f874A", Pic16f87xDevice::k874A}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ChipReadTest, ACodeProtectedPartReadsAsTheChipGivesItAndSaysSo) {
  Pic16f87xSimulator chip(Pic16f87xDevice::k876A, clock);
  Fill(chip, 0x1FFF & ~0x0100);  // CP and CPD on
  ASSERT_EQ(Run(chip, {"--read", File(), "2"}), brantok::kExitProgrammed);
  brantok::MemoryImage image;
  ASSERT_TRUE(brantok::LoadHexText(image, Text()));
  EXPECT_EQ(image.Word(0).value, 0);
  EXPECT_EQ(image.Eeprom(0).value, 0);
  EXPECT_EQ(image.Word(8192).value, 0x0A00);  // the IDs stay readable
  EXPECT_EQ(Trimmed(AtLastKey(), 22),
            "      Mikroradic je chranen proti cteni (pamet programu a EEPROM):");
  EXPECT_EQ(summary, "brantok: PIC16F876A rev. 1 precten do souboru " + File() +
                         " (chranen proti cteni: pamet programu a EEPROM, obsah jak ho cip vydal)");
}

// The output path is tried before the chip is read, not after the whole read;
// an existing file is left as it is by the trial, and a new one is not left
// behind.
TEST_F(ChipReadTest, AFileThatCannotBeWrittenEndsBeforeTheReadWithExitThree) {
  for (const std::string& path : {(dir_ / "no" / "such" / "dir.hex").string(), dir_.string()}) {
    Pic16f87xSimulator chip(Pic16f87xDevice::k877, clock);
    EXPECT_EQ(Run(chip, {"--read", path, "2"}), brantok::kExitFileError) << path;
    EXPECT_EQ(summary, "brantok: soubor " + path + " nelze zapsat, nic nebylo precteno");
    EXPECT_EQ(chip.program_mode_entries(), 0) << path;
    EXPECT_NE(RowOf(AtLastKey(), brantok::kAnyKeyPrompt), 0);
  }
  const std::string kept = (dir_ / "kept.hex").string();
  std::ofstream(kept) << "old backup";
  Pic16f87xSimulator none(Pic16f87xDevice::k877, clock);
  none.set_fault(sim::Pic16f87xFault::kNoChip);
  EXPECT_EQ(Run(none, {"--read", kept, "2"}), brantok::kExitNoChip);
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old backup");
  EXPECT_EQ(Run(none, {"--read", File(), "2"}), brantok::kExitNoChip);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// A file that cannot be written whole (here: past the process's file size
// limit, as on a full disk) is not left behind cut short, where it would
// still load and program part of a chip; an earlier file of that name (an
// older backup) stays as it was.
TEST_F(ChipReadTest, AFileWrittenOnlyInPartIsRemoved) {
  for (const bool earlier : {false, true}) {
    if (earlier) std::ofstream(File()) << "old backup";
    Pic16f87xSimulator chip(Pic16f87xDevice::k877, clock);
    Fill(chip, 0x3F72);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = Run(chip, {"--read", File(), "2"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(code, brantok::kExitFileError);
    EXPECT_EQ(summary, "brantok: soubor " + File() + " nelze zapsat");
    EXPECT_EQ(std::filesystem::exists(File()), earlier);
    if (earlier) {
      EXPECT_EQ(Text(), "old backup");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              earlier ? 1 : 0);
  }
}

struct BlankCase {
  const char* name;
  std::function<void(Pic16f87xSimulator&)> setup;
  int exit_code;
  const char* summary;
};

void PrintTo(const BlankCase& c, std::ostream* os) {
  *os << c.name;
}

class BlankCheckTest : public ChipReadTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankCheckTest, ExitCodeAndTheFirstAddressThatIsNotErased) {
  const BlankCase& c = GetParam();
  sim::Pic16f87xOptions options;
  options.record_commands = true;
  Pic16f87xSimulator chip(Pic16f87xDevice::k877A, clock, options);
  c.setup(chip);
  EXPECT_EQ(Run(chip, {"--blank-check", "2"}), c.exit_code);
  EXPECT_EQ(summary, c.summary);
  for (const sim::Pic16f87xFrame& f : chip.frames()) {
    EXPECT_TRUE(f.command == 0 || f.command == 4 || f.command == 5 || f.command == 6) << f.command;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, BlankCheckTest,
    ::testing::Values(
        BlankCase{"Blank", [](Pic16f87xSimulator&) {}, 0, "brantok: PIC16F877A rev. 1 je prazdny"},
        BlankCase{"ProgramWord", [](Pic16f87xSimulator& c) { c.SetProgramWord(0x123, 0x2800); }, 1,
                  "brantok: PIC16F877A rev. 1 neni prazdny, prvni neprazdna adresa 0x0123 "
                  "obsahuje 0x2800"},
        BlankCase{"EepromByte", [](Pic16f87xSimulator& c) { c.SetEepromByte(5, 0); }, 1,
                  "brantok: PIC16F877A rev. 1 neni prazdny, prvni neprazdna adresa 0x2105 "
                  "obsahuje 0x0000"},
        BlankCase{"IdWord", [](Pic16f87xSimulator& c) { c.SetIdWord(2, 0x0001); }, 1,
                  "brantok: PIC16F877A rev. 1 neni prazdny, prvni neprazdna adresa 0x2002 "
                  "obsahuje 0x0001"},
        BlankCase{"ConfigurationWord", [](Pic16f87xSimulator& c) { c.SetConfigWord(0x3F72); }, 1,
                  "brantok: PIC16F877A rev. 1 neni prazdny, prvni neprazdna adresa 0x2007 "
                  "obsahuje 0x3F72"},
        // Protected memory reads as zeros: not blank, and said to be protected.
        BlankCase{"CodeProtected", [](Pic16f87xSimulator& c) { c.SetConfigWord(0x1FFF); }, 1,
                  "brantok: PIC16F877A rev. 1 neni prazdny, prvni neprazdna adresa 0x0000 "
                  "obsahuje 0x0000 (chranen proti cteni: pamet programu)"},
        BlankCase{"EepromProtected", [](Pic16f87xSimulator& c) { c.SetConfigWord(0x3EFF); }, 1,
                  "brantok: PIC16F877A rev. 1 neni prazdny, prvni neprazdna adresa 0x2100 "
                  "obsahuje 0x0000 (chranen proti cteni: EEPROM)"},
        // A missing chip reads all ones: that proves nothing.
        BlankCase{"NoChip",
                  [](Pic16f87xSimulator& c) { c.set_fault(sim::Pic16f87xFault::kNoChip); }, 5,
                  "brantok: mikroradic se nehlasi (ID 0x3FFF), prazdnotu nelze overit"}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

// A missing chip reads the same bit everywhere: no file of it, and exit 5.
TEST_F(ChipReadTest, NoChipIsNotReadIntoAFile) {
  for (const sim::Pic16f87xFault fault :
       {sim::Pic16f87xFault::kNoChip, sim::Pic16f87xFault::kDataStuckLow}) {
    sim::Pic16f87xOptions options;
    options.record_commands = true;
    Pic16f87xSimulator chip(Pic16f87xDevice::k877A, clock, options);
    chip.set_fault(fault);
    const std::string id = fault == sim::Pic16f87xFault::kNoChip ? "0x3FFF" : "0x0000";
    EXPECT_EQ(Run(chip, {"--read", File(), "2"}), brantok::kExitNoChip) << id;
    EXPECT_EQ(summary, "brantok: mikroradic se nehlasi (ID " + id + "), nic nebylo precteno");
    EXPECT_FALSE(std::filesystem::exists(File())) << id;
    EXPECT_EQ(Trimmed(AtLastKey(), 20),
              "                    MIKRORADIC SE NEHLASI (ID " + id + ").");
    for (const sim::Pic16f87xFrame& f : chip.frames()) {
      EXPECT_TRUE(f.command == 0 || f.command == 4 || f.command == 6) << f.command;
    }
  }
}

TEST_F(ChipReadTest, UsageErrorsGiveExitTwoAndAPortThatDoesNotOpenExitFour) {
  Pic16f87xSimulator chip(Pic16f87xDevice::k877, clock);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--blank-check", "2", "x"}, std::vector<std::string>{"--read"},
        std::vector<std::string>{"--read", "a.hex", "2", "x"}}) {
    EXPECT_EQ(Run(chip, args), brantok::kExitNotStarted) << args.size();
  }
  EXPECT_EQ(chip.program_mode_entries(), 0);
  FakeOpener failing(nullptr, "Port /dev/ttyS1 (COM2) nelze otevrit: port je obsazen");
  brantok::Programmer programmer(time, screen, keys, failing);
  EXPECT_EQ(brantok::RunBrantok({"--blank-check", "2"}, programmer), brantok::kExitPortError);
  EXPECT_EQ(brantok::RunBrantok({"--read", File(), "2"}, programmer), brantok::kExitPortError);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace brantok_test
