// Whole runs of brantok, from the command line to the last key, on the
// simulated PIC16F87x in virtual time: the chip ends up holding the image,
// the chip's timing rules hold, and the screen shows the outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "chip_port.h"
#include "icsp_fakes.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"
#include "support/hex_text.h"

namespace brantok_test {
namespace {

using brantok::TextScreen;
using sim::Pic16f87xDevice;

constexpr uint16_t kConfig = 0x3F72;  // no code protection

// Every program word, some EEPROM bytes, the ID locations and, optionally,
// the configuration word of a device.
Image FullImage(const sim::Pic16f87xDeviceInfo& info, bool with_config = true) {
  Image image;
  for (int32_t a = 0; a < info.program_words; ++a) {
    image[a] = static_cast<uint16_t>((a * 7 + 3) & 0x3FFF);
  }
  for (int32_t n = 0; n < info.eeprom_bytes; n += 3) {
    image[8448 + n] = static_cast<uint16_t>((n * 5 + 1) & 0xFF);
  }
  for (int i = 0; i < 4; ++i) image[8192 + i] = static_cast<uint16_t>(0x0100 + i);
  if (with_config) image[8199] = kConfig;
  return image;
}

class ChipRunTest : public ::testing::Test {
 protected:
  // Runs brantok with the HEX file of image on COM2 against the chip, with
  // options in front (--yes for a used chip, whose erase is asked about).
  int Run(sim::Pic16f87xSimulator& chip, const Image& image,
          std::vector<std::string> options = {}) {
    const auto path = dir_ / "image.hex";
    std::ofstream(path, std::ios::binary) << HexText(image);
    ChipPort port(chip, clock);
    FakeOpener opener(port.registers());
    brantok::Programmer programmer(time, screen, keys, opener);
    options.push_back(path.string());
    options.push_back("2");
    const int code = brantok::RunBrantok(options, programmer);
    summary_ = programmer.summary;
    EXPECT_EQ(opener.bases, std::vector<uint16_t>{0x2F8});
    // The run leaves the lines off, and the key at its end is read once.
    EXPECT_FALSE(chip.vpp());
    EXPECT_FALSE(chip.clock_line());
    EXPECT_FALSE(chip.data_line_out());
    EXPECT_EQ(keys.reads, 1);
    return code;
  }

  // The screen as it stood at the final key, before the message rows were cleared.
  const TextScreen& AtLastKey() const { return keys.snapshots.back(); }

  // The marks by label, in screen order: 'd' done, 'w' waiting, 'f' failed.
  void ExpectMarks(const std::string& marks) const {
    const char* const labels[] = {
        "Zapis do FLASH   :   ", "Overovani FLASH  :   ", "ID a configurace :   ",
        "zapis do EEPROM  :   ", "overovani EEPROM :   "};
    for (int k = 0; k < 5; ++k) {
      const std::string expected = std::string(labels[k]) + (marks[k] == 'd'   ? "HOTOVO    "
                                                             : marks[k] == 'f' ? "CHYBA     "
                                                                               : "ceka se     ");
      EXPECT_EQ(Cells(screen, 10 + k, 2, 1 + static_cast<int>(expected.size())), expected) << k;
    }
  }
  void ExpectMarks(int done) const {
    ExpectMarks(std::string(done, 'd') + std::string(5 - done, 'w'));
  }
  // Filled cells of the bar whose middle row is row (program bars span 2..79,
  // EEPROM bars 42..79).
  int BarFill(int row) const {
    const int first = row < 9 ? 2 : 42;
    int fill = 0;
    for (int column = first; column <= 79; ++column) fill += screen.At(column, row).ch == 219;
    return fill;
  }

  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  std::string summary_;  // of the last Run
  TextScreen screen;
  ScriptedKeyboard keys{&screen};
  ScratchDirectory scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

struct DeviceCase {
  Pic16f87xDevice device;
  const char* line;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
  const std::string line = c.line;
  *os << line.substr(0, line.find(' '));
}

class ChipRunSizesTest : public ChipRunTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(ChipRunSizesTest, ProgramsTheWholeImageAndKeepsTheChipTiming) {
  const DeviceCase& c = GetParam();
  sim::Pic16f87xSimulator chip(c.device, clock);
  chip.FillAll(0x0000);  // a used chip: the bulk erase must clear it
  const Image image = FullImage(chip.info());
  EXPECT_EQ(Run(chip, image, {"--yes"}), brantok::kExitProgrammed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  EXPECT_EQ(chip.bulk_erases(), 1);

  const sim::Pic16f87xDeviceInfo& info = chip.info();
  for (int32_t a = 0; a < info.program_words; ++a) {
    ASSERT_EQ(chip.ProgramWord(a), image.at(a)) << a;
  }
  for (int32_t n = 0; n < info.eeprom_bytes; ++n) {
    const auto it = image.find(8448 + n);
    ASSERT_EQ(chip.EepromByte(n), it == image.end() ? 0xFF : it->second) << n;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(chip.IdWord(i), 0x0100 + i);
  EXPECT_EQ(chip.ConfigWord(), kConfig);

  EXPECT_EQ(Trimmed(screen, 1), std::string("                       mikroradic: ") + c.line);
  for (int row : {3, 6}) EXPECT_EQ(BarFill(row), 78) << row;
  for (int row : {10, 14}) EXPECT_EQ(BarFill(row), 38) << row;
  ExpectMarks(5);
  EXPECT_EQ(Trimmed(AtLastKey(), 20),
            "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
  EXPECT_EQ(AtLastKey().At(21, 20).colour, 11);
  for (int row = 20; row <= 24; ++row) EXPECT_EQ(Trimmed(screen, row), "") << row;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ChipRunSizesTest,
    ::testing::Values(DeviceCase{Pic16f87xDevice::k870, "PIC16F870 , rev.number: 1"},
                      DeviceCase{Pic16f87xDevice::k873, "PIC16F873 , rev.number: 1"},
                      DeviceCase{Pic16f87xDevice::k877, "PIC16F877 , rev.number: 1"},
                      // A used A part is code-protected (configuration 0): only
                      // Chip Erase clears it.
                      DeviceCase{Pic16f87xDevice::k873A, "PIC16F873A , rev.number: 1"},
                      DeviceCase{Pic16f87xDevice::k874A, "PIC16F874A , rev.number: 1"},
                      DeviceCase{Pic16f87xDevice::k876A, "PIC16F876A , rev.number: 1"},
                      DeviceCase{Pic16f87xDevice::k877A, "PIC16F877A , rev.number: 1"}));

TEST_F(ChipRunTest, APartWritesOnlyTheBlocksThatHoldWordsWithEveryLatchLoaded) {
  sim::Pic16f87xOptions options;
  options.revision = 8;  // a real PIC16F877A reads 0x0E28
  options.record_commands = true;
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k877A, clock, options);
  EXPECT_EQ(Run(chip, Image{{3, 0x0011}, {5, 0x0022}, {17, 0x0033}, {8191, 0x0044}}, {"--yes"}),
            brantok::kExitProgrammed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  EXPECT_EQ(Trimmed(screen, 1), "                       mikroradic: PIC16F877A , rev.number: 8");
  EXPECT_EQ(summary_,
            "brantok: varovani: Soubor nema konfiguracni slovo: zustane vymazane 0x3FFF, tj. RC "
            "oscilator, watchdog zapnuty, nizkonapetove programovani zapnute (z RB3 se stane "
            "PGM).\nbrantok: PIC16F877A rev. 8 naprogramovan a overen ze souboru " +
                (dir_ / "image.hex").string() + " (bez konfiguracniho slova: zustalo 0x3FFF)");
  EXPECT_EQ(chip.program_cycles(), 3);  // blocks 0, 2 and 1023
  for (int32_t a = 0; a < 24; ++a) {
    const uint16_t expected = a == 3 ? 0x0011 : a == 5 ? 0x0022 : a == 17 ? 0x0033 : 0x3FFF;
    EXPECT_EQ(chip.ProgramWord(a), expected) << a;
  }
  EXPECT_EQ(chip.ProgramWord(8191), 0x0044);
  // Block 0: eight loads, the absent words as erased ones, then one cycle.
  std::vector<int32_t> loads;
  for (const sim::Pic16f87xFrame& f : chip.frames()) {
    if (f.command == 2 && f.address < 8) loads.push_back(f.data);
  }
  EXPECT_EQ(loads,
            (std::vector<int32_t>{0x3FFF, 0x3FFF, 0x3FFF, 0x0011, 0x3FFF, 0x0022, 0x3FFF, 0x3FFF}));
  ExpectMarks(5);
}

// Files as the toolchains write them: CCS puts comment lines after the end
// record, XC8 a configuration word with bits 14-15 set.
struct RealFileCase {
  const char* name;
  Pic16f87xDevice device;
  std::string text;
  uint16_t config;  // as the chip reads it afterwards
};

void PrintTo(const RealFileCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kCcsFile =
    ":1000000000308A00042800000A108A100A118207B2\r\n"
    ":02400E00323F3F\r\n"
    ":00000001FF\r\n"
    ";PIC16F877A\r\n"
    ";CRC=A3C4  CREATED=\"24-Dec-26 10:00\"\r\n";
const std::string kXc8File =
    ":04000000FA2F0030A3\n"
    ":02400E003AFF77\n"
    ":00000001FF\n";

class RealFileTest : public ChipRunTest, public ::testing::WithParamInterface<RealFileCase> {};

TEST_P(RealFileTest, ProgramsAndVerifies) {
  const RealFileCase& c = GetParam();
  sim::Pic16f87xSimulator chip(c.device, clock);
  chip.FillAll(0x0000);
  const auto path = dir_ / "real.hex";
  std::ofstream(path, std::ios::binary) << c.text;
  ChipPort port(chip, clock);
  FakeOpener opener(port.registers());
  brantok::Programmer programmer(time, screen, keys, opener);
  EXPECT_EQ(brantok::RunBrantok({"--yes", path.string(), "2"}, programmer),
            brantok::kExitProgrammed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  EXPECT_EQ(chip.ConfigWord(), c.config);
  ExpectMarks(5);
  EXPECT_EQ(Trimmed(AtLastKey(), 20),
            "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealFileTest,
    ::testing::Values(RealFileCase{"Ccs877A", Pic16f87xDevice::k877A, kCcsFile, 0x3F32},
                      RealFileCase{"Ccs877", Pic16f87xDevice::k877, kCcsFile, 0x3F32},
                      RealFileCase{"Xc8877A", Pic16f87xDevice::k877A, kXc8File, 0x3F3A},
                      RealFileCase{"Xc8876", Pic16f87xDevice::k876, kXc8File, 0x3F3A}),
    [](const ::testing::TestParamInfo<RealFileCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(ChipRunTest, VerifyFailureAtProgramAddress100StopsTheRun) {
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k870, clock);
  chip.AddStuckCell(100);
  const Image image = FullImage(chip.info());
  EXPECT_EQ(Run(chip, image), brantok::kExitProgrammingFailed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  // The verify bar keeps the drawing after address 95: 96 of 2048 words is 4 %.
  EXPECT_EQ(BarFill(3), 78);
  EXPECT_EQ(BarFill(6), 78 * 4 / 100);
  // The EEPROM stages never ran: their bars are empty, the chip's EEPROM erased.
  EXPECT_EQ(screen.At(41, 10).ch, 186);
  EXPECT_EQ(screen.At(80, 14).ch, 186);
  for (int column = 42; column <= 79; ++column) {
    EXPECT_EQ(screen.At(column, 10).ch, ' ') << column;
    EXPECT_EQ(screen.At(column, 14).ch, ' ') << column;
  }
  EXPECT_EQ(chip.EepromByte(0), 0xFF);
  EXPECT_EQ(chip.IdWord(0), 0x3FFF);
  ExpectMarks("dfwww");
  EXPECT_EQ(Trimmed(AtLastKey(), 20),
            "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
  EXPECT_EQ(AtLastKey().At(24, 20).colour, 12);
  EXPECT_EQ(Trimmed(AtLastKey(), 23),
            "                   a pokuste se znovu zahajit programovani...");
  EXPECT_EQ(summary_,
            "brantok: CHYBA pri overovani FLASH na adrese 0x0064 (PIC16F870 rev. 1, "
            "soubor " +
                (dir_ / "image.hex").string() + ")");
}

TEST_F(ChipRunTest, FailingIdLocationStillTriesTheOthersButNotTheConfigurationWord) {
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k877, clock);
  chip.AddStuckCell(0x2001);
  EXPECT_EQ(Run(chip, FullImage(chip.info())), brantok::kExitProgrammingFailed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  EXPECT_EQ(chip.IdWord(0), 0x0100);
  EXPECT_EQ(chip.IdWord(1), 0x3FFF);
  EXPECT_EQ(chip.IdWord(2), 0x0102);
  EXPECT_EQ(chip.IdWord(3), 0x0103);
  EXPECT_EQ(chip.ConfigWord(), 0x3FFF);  // not written
  // Every stage before it done, as they ran; the failed one marked.
  ExpectMarks("ddfdd");
  EXPECT_EQ(Trimmed(AtLastKey(), 20),
            "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
  EXPECT_EQ(summary_,
            "brantok: CHYBA pri zapisu ID na adrese 0x2001: ocekavano 0x0101, precteno 0x3FFF, "
            "lisi se bity 0x3EFE (PIC16F877 rev. 1, soubor " +
                (dir_ / "image.hex").string() + ")");
}

TEST_F(ChipRunTest, FailingEepromByteIsNamedInTheSummary) {
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k877A, clock);
  chip.AddStuckCell(0x2100 + 0x21);
  EXPECT_EQ(Run(chip, FullImage(chip.info())), brantok::kExitProgrammingFailed);
  EXPECT_EQ(summary_,
            "brantok: CHYBA pri overovani EEPROM na adrese 0x21 (PIC16F877A rev. 1, soubor " +
                (dir_ / "image.hex").string() + ")");
  ExpectMarks("ddwdf");
}

TEST_F(ChipRunTest, AbsentConfigurationCellSucceedsWithoutWritingIt) {
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k872, clock);
  const Image image = FullImage(chip.info(), /*with_config=*/false);
  EXPECT_EQ(Run(chip, image, {"--yes"}), brantok::kExitProgrammed);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  // One programming cycle per present cell, none for the configuration word.
  EXPECT_EQ(chip.program_cycles(), static_cast<int64_t>(image.size()));
  EXPECT_EQ(chip.ConfigWord(), 0x3FFF);
  ExpectMarks(5);
  EXPECT_EQ(Trimmed(AtLastKey(), 20),
            "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
}

// Bits 14-15 are no part of a cell: the configuration word as XC8 writes it
// and EEPROM bytes with a high byte program and verify; a program word with
// them is refused before the erase, and with --force written masked.
TEST_F(ChipRunTest, WordsWithHighBitsAreWrittenMaskedAndVerify) {
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k870, clock);
  EXPECT_EQ(Run(chip, Image{{5, 0xC123}, {8448, 0xFF12}, {8199, 0xFF72}}, {"--force", "--yes"}),
            brantok::kExitProgrammed);
  EXPECT_EQ(chip.ProgramWord(5), 0x0123);
  EXPECT_EQ(chip.EepromByte(0), 0x12);
  EXPECT_EQ(chip.ConfigWord(), 0x3F72);
  ExpectMarks(5);
}

// The data line reads 0 through the first read frame at address 40 (a
// glitch): that word verifies on its second read, and the run goes on.
TEST_F(ChipRunTest, AWordThatReadsWrongOnceVerifiesOnItsNextRead) {
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k877A, clock);
  class Glitch : public brantok::UartRegisters {
   public:
    explicit Glitch(sim::Pic16f87xSimulator& chip) : chip_(chip) {}
    void WritePort(uint16_t address, uint8_t value) override { chip_.WritePort(address, value); }
    uint8_t ReadPort(uint16_t address) override {
      const uint8_t value = chip_.ReadPort(address);
      if (chip_.address_counter() != 40 || !chip_.programming_mode()) return value;
      if (frames_ < 0) frames_ = chip_.read_frames();
      if (chip_.read_frames() != frames_ || (value & 0x20) == 0) return value;
      ++forced;
      return value & ~0x20;
    }
    int forced = 0;

   private:
    sim::Pic16f87xSimulator& chip_;
    int64_t frames_ = -1;
  } glitch(chip);
  const Image image = FullImage(chip.info());
  const auto path = dir_ / "image.hex";
  std::ofstream(path, std::ios::binary) << HexText(image);
  ChipPort port(glitch, clock);
  FakeOpener opener(port.registers());
  brantok::Programmer programmer(time, screen, keys, opener);
  EXPECT_EQ(brantok::RunBrantok({path.string(), "2"}, programmer), brantok::kExitProgrammed)
      << programmer.summary;
  EXPECT_GT(glitch.forced, 0);
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  for (int row : {3, 6}) EXPECT_EQ(BarFill(row), 78) << row;
  ExpectMarks(5);
}

TEST_F(ChipRunTest, NoChipIsUnidentifiedAndFailsTheFirstVerify) {
  sim::Pic16f87xOptions options;
  options.fault = sim::Pic16f87xFault::kNoChip;
  sim::Pic16f87xSimulator chip(Pic16f87xDevice::k877, clock, options);
  EXPECT_EQ(Run(chip, Image{{0, 0x0123}}), brantok::kExitNoChip);
  EXPECT_EQ(Trimmed(screen, 1),
            "                       mikroradic: neidentifikovany s ID cislem:16383");
  ExpectMarks("dfwww");
}

}  // namespace
}  // namespace brantok_test
