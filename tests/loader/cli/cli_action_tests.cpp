// Each action of quilmet-cli on the simulated bootloader, and the HEX round
// trip: a chip read into a HEX file and written back holds the same words, and
// brantok's reader loads the same file into the same cells.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "hex_reader.h"  // brantok's
#include "images/data_file.h"
#include "images/hex_writer.h"
#include "memory_image.h"  // brantok's
#include "support/hex_text.h"

namespace quilmet::cli::testing {
namespace {

using bootloader_sim::BootloaderFirmware;

// Everything the program says is English: plain ASCII.
bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Lines of stderr, without their line ends.
std::vector<std::string> ErrLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct VerifyCase {
  bool verify;
  const char* summary;
};

class WriteHex : public CliTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(WriteHex, WritesTheWordsCallsOnceAndQuits) {
  const Pairs words = ProgramPattern(100);
  Pairs file = words;
  // Words 0-2 are never written to a bootloader without the reset-word slot.
  file.insert(file.end(), {0, 0x1234, 2, 0x1234});
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, file);
  std::vector<std::string> args = {"-w", hex};
  if (GetParam().verify) args.insert(args.begin(), "-v");

  const CliResult r = RunOnSim(args);
  EXPECT_EQ(r.code, 0) << r.err;
  for (size_t k = 0; k < words.size(); k += 2) {
    EXPECT_EQ(sim.flash_word(static_cast<int>(words[k])), words[k + 1]) << words[k];
  }
  const auto counters = sim.counters();
  EXPECT_EQ(counters.word_writes, 100u);
  // And one read is the call's look at the signature.
  EXPECT_EQ(counters.word_reads, GetParam().verify ? 101u : 1u);
  EXPECT_EQ(counters.calls_answered, 1u);
  EXPECT_EQ(counters.quits, 1u);
  // Not a terminal: the call, one summary line per action, the quit.
  const std::vector<std::string> lines = ErrLines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  EXPECT_NE(lines[0].find("reset the chip now"), std::string::npos);
  EXPECT_NE(lines[0].find("50 s"), std::string::npos);
  EXPECT_EQ(lines[1], "call: the bootloader answered");
  EXPECT_EQ(lines[2].rfind("write-hex " + hex + ": 100 words " + GetParam().summary, 0), 0u)
      << lines[2];
  EXPECT_EQ(lines[3], "quit: quit sent to the bootloader, port closed");
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  EXPECT_TRUE(IsAscii(r.err)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Verification, WriteHex,
                         ::testing::Values(VerifyCase{false, "written,"},
                                           VerifyCase{true, "written and verified,"}));

TEST_F(CliTest, WriteDataWritesProgramWordsAndEepromBytes) {
  const std::string dat = folder.Path("in.dat");
  WriteData(dat, {0x0010, 0x1234, 0x1E05, 0x41, 0x0001, 0x0777, 0x1F00, 0x12, 0x1EFF, 0x00});
  const CliResult r = RunOnSim({"--verify-write", "--write-data", dat});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sim.flash_word(0x10), 0x1234);
  EXPECT_EQ(sim.eeprom_byte(5), 0x41);
  EXPECT_EQ(sim.eeprom_byte(0xFF), 0x00);
  EXPECT_NE(sim.flash_word(1), 0x0777);  // words 0-2 are never sent
  EXPECT_EQ(sim.counters().eeprom_reads, 2u);
  EXPECT_NE(r.err.find("write-data " + dat + ": 3 cells written and verified"), std::string::npos)
      << r.err;
}

TEST_F(CliTest, ReadDataWritesTheRangeIntoADataFile) {
  sim.WithFirmware([](BootloaderFirmware& f) {
    f.set_flash_word(0x1DFE, 0x0111);
    f.set_flash_word(0x1DFF, 0x0222);
    f.set_eeprom_byte(0, 0x33);
    f.set_eeprom_byte(1, 0x44);
  });
  const std::string dat = folder.Path("out.dat");
  // With read verification every cell is read twice.
  const CliResult r = RunOnSim({"-V", "-r", dat, "--range", "0x1DFE-0x1E01"});
  EXPECT_EQ(r.code, 0) << r.err;
  DataFileImage image;
  ASSERT_TRUE(ReadDataFile(image, dat.c_str()));
  const std::vector<uint32_t> elements(image.elements.get(),
                                       image.elements.get() + image.element_count);
  EXPECT_EQ(elements,
            (std::vector<uint32_t>{0x1DFE, 0x0111, 0x1DFF, 0x0222, 0x1E00, 0x33, 0x1E01, 0x44}));
  // And one read is the call's look at the signature.
  EXPECT_EQ(sim.counters().word_reads, 5u);
  EXPECT_EQ(sim.counters().eeprom_reads, 4u);
  EXPECT_NE(r.err.find("read-data " + dat + ": 4 cells read"), std::string::npos) << r.err;
}

TEST_F(CliTest, ReadDataIntoAFileOfAOneCharacterNameWritesThatFile) {
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder.Path("").c_str()), 0);
  const CliResult r = RunOnSim({"-r", "x", "--range", "0x10-0x11"});
  EXPECT_EQ(r.code, 0) << r.err;
  DataFileImage image;
  EXPECT_TRUE(ReadDataFile(image, folder.Path("x").c_str()));
  EXPECT_EQ(image.element_count, 4u);
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}

TEST_F(CliTest, ReadHexHoldsTheWordsOfTheRangeAndTheWholeEeprom) {
  sim.WithFirmware([](BootloaderFirmware& f) {
    f.set_flash_word(0x0010, 0x2805);
    f.set_flash_word(0x0011, 0x3FFF);
    f.set_flash_word(0x0020, 0x1111);  // outside --words
    f.set_eeprom_byte(0x05, 0x41);
  });
  const std::string hex = folder.Path("back.hex");
  const CliResult r = RunOnSim({"--skip-blank", "--words", "0x10-0x1F", "-x", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadText(hex),
            ":020000040000FA\r\n"
            ":020020000528B1\r\n"
            ":02420A00410071\r\n"
            ":00000001FF\r\n");
  EXPECT_EQ(sim.counters().word_reads, 16u + 1);  // and the signature's first word
  EXPECT_EQ(sim.counters().eeprom_reads, 256u);
  EXPECT_NE(r.err.find("read-hex " + hex + ": 16 words and 256 EEPROM bytes read"),
            std::string::npos)
      << r.err;
}

TEST_F(CliTest, ActionsRunInTheirOrderWithinOneCall) {
  const std::string before = folder.Path("before.hex");
  const std::string after = folder.Path("after.hex");
  const std::string hex = folder.Path("new.hex");
  WriteHexFile(hex, {0x0005, 0x0ABC});
  const CliResult r =
      RunOnSim({"--words=5-5", "-x", before, "-w", hex, "-x", after, "--skip-blank"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadText(before).find(":02000A00"), std::string::npos);
  EXPECT_NE(ReadText(after).find(":02000A00BC0A2E\r\n"), std::string::npos) << ReadText(after);
  EXPECT_EQ(sim.counters().calls_answered, 1u);
  EXPECT_EQ(sim.counters().quits, 1u);
}

TEST_F(CliTest, WithoutActionsTheBootloaderIsOnlyCalledAndQuit) {
  const CliResult r = RunOnSim({});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sim.counters().calls_answered, 1u);
  EXPECT_EQ(sim.counters().quits, 1u);
}

// The low end of program memory and the whole EEPROM: read into a HEX file,
// then written back from that file into a chip whose words all differ.
TEST_F(CliTest, AChipReadIntoHexAndWrittenBackHoldsTheSameWords) {
  constexpr int kLast = 0x0102;  // 256 words from 3 up keep the test short
  std::mt19937 random(11);
  std::vector<uint16_t> flash(kLast + 1);
  std::vector<uint8_t> eeprom(256);
  sim.WithFirmware([&](BootloaderFirmware& f) {
    for (int a = 3; a <= kLast; ++a) {
      flash[a] = random() % 3 == 0 ? 0x3FFF : static_cast<uint16_t>(random() & 0x3FFF);
      f.set_flash_word(a, flash[a]);
    }
    for (int n = 0; n < 256; ++n) {
      eeprom[n] = static_cast<uint8_t>(random());
      f.set_eeprom_byte(n, eeprom[n]);
    }
  });
  const std::string hex = folder.Path("backup.hex");
  CliResult r = RunOnSim({"-b", "115200", "--words", "3-0x102", "-x", hex});
  ASSERT_EQ(r.code, 0) << r.err;

  sim.WithFirmware([](BootloaderFirmware& f) {
    for (int a = 3; a <= kLast; ++a) f.set_flash_word(a, 0x0000);
  });
  r = RunOnSim({"-b", "115200", "-w", hex});
  ASSERT_EQ(r.code, 0) << r.err;
  // Every word comes back, the blanks included; nothing else was written.
  for (int a = 3; a <= kLast; ++a) ASSERT_EQ(sim.flash_word(a), flash[a]) << "word " << a;
  EXPECT_EQ(sim.counters().word_writes, static_cast<uint64_t>(kLast - 2));

  // brantok's reader puts the same words and bytes into its image.
  brantok::MemoryImage image;
  ASSERT_TRUE(brantok::LoadHexFile(image, hex));
  for (int a = 0; a < 0x1E00; ++a) {
    ASSERT_EQ(image.Word(a).present, a >= 3 && a <= kLast) << a;
    if (image.Word(a).present) {
      ASSERT_EQ(image.Word(a).value, flash[a]) << "word " << a;
    }
  }
  for (int n = 0; n < 256; ++n) {
    ASSERT_TRUE(image.Eeprom(n).present) << n;
    ASSERT_EQ(image.Eeprom(n).value, eeprom[n]) << "EEPROM byte " << n;
  }
  EXPECT_FALSE(image.Config().present);
}

// A whole chip's file, as -x writes it, in brantok's reader: every cell lands
// where brantok programs it from (words 3-0x1DFF, EEPROM at 8448 up).
TEST(HexForBrantok, AWholeChipLoadsIntoTheSameCells) {
  std::mt19937 random(5);
  Pairs pairs;
  for (uint32_t a = 3; a < 0x1E00; ++a) {
    pairs.push_back(a);
    pairs.push_back(random() & 0x3FFF);
  }
  for (uint32_t n = 0; n < 256; ++n) {
    pairs.push_back(0x1E00 + n);
    pairs.push_back(random() & 0xFF);
  }
  const std::string text =
      FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2), false);
  brantok::MemoryImage image;
  ASSERT_TRUE(brantok::LoadHexText(image, text));
  for (size_t k = 0; k < pairs.size(); k += 2) {
    const uint32_t a = pairs[k];
    const brantok::ImageCell& cell = a < 0x1E00 ? image.Word(static_cast<int32_t>(a))
                                                : image.Eeprom(static_cast<int32_t>(a - 0x1E00));
    ASSERT_TRUE(cell.present) << a;
    ASSERT_EQ(cell.value, pairs[k + 1]) << a;
  }
  for (int a = 0; a < 3; ++a) EXPECT_FALSE(image.Word(a).present);
}

TEST_F(CliTest, OnATerminalProgressShowsPercentageAndCount) {
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, ProgramPattern(40));
  const CliResult r = RunOnSim({"-w", hex}, /*terminal=*/true);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("\rwriting"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/40 words"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("%"), std::string::npos) << r.err;
  EXPECT_TRUE(IsAscii(r.err)) << r.err;
  // The progress line is cleared before the summary line.
  EXPECT_NE(r.err.find("\r\033[Kwrite-hex " + hex + ": 40 words written"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quilmet::cli::testing

namespace quilmet::cli::testing {
namespace {

using bootloader_sim::BootloaderFirmware;
using Generation = BootloaderFirmware::Generation;

// A HEX file of (word address, value) pairs as a toolchain writes them: the
// configuration word at 0x2007, EEPROM records from 0x2100.
void WriteRawHex(const std::string& path, const std::vector<std::pair<uint32_t, uint16_t>>& words) {
  ASSERT_TRUE(WriteTextFile(path.c_str(), test_support::HexFileText(words)));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A HEX file with words in the firmware's area is refused before the call.
TEST_F(CliTest, AHexWithWordsInTheFirmwaresAreaIsRefusedBeforeTheCall) {
  const std::string hex = folder.Path("big.hex");
  WriteRawHex(hex, {{0x10, 0x1234}, {0x1E00, 1}, {0x1E01, 2}, {0x1FFF, 3}});
  const CliResult r = RunOnSim({"-w", hex});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(HostBytes(), 0u);
  EXPECT_NE(r.err.find("0x1E00-0x1E01, 0x1FFF"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
}

// From version 3 on (block mode) our firmware's area starts at 0x1D00: a HEX
// file with words there is refused once the call has recognised it, before
// anything is written, and -d leaves such words out and says so. Version 2
// writes them as any other bootloader does.
TEST_F(CliTest, WordsFrom0x1D00AreTheFirmwaresFromVersion3On) {
  struct Case {
    const char* name;
    bool blocks;
    int hex_code;
    const char* said;
  };
  const Case cases[] = {
      {"version 2", false, 0, "3 words written and verified"},
      {"version 3, blocks", true, 2,
       "words at 0x1D00, 0x1DFF lie in the bootloader's area 0x1D00-0x1FFF, which this "
       "bootloader does not write: build the program to end below 0x1D00 (limit program memory "
       "to 0x0000-0x1CFF in the linker)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshZavadec(c.blocks);
    const uint64_t writes = sim.counters().word_writes + sim.counters().block_writes;
    const std::string hex = folder.Path("top.hex");
    WriteRawHex(hex, {{0x10, 0x1234}, {0x1D00, 1}, {0x1DFF, 2}});
    const CliResult w = RunOnSim({"-v", "-w", hex});
    EXPECT_EQ(w.code, c.hex_code) << w.err;
    EXPECT_NE(w.err.find(c.said), std::string::npos) << w.err;
    if (c.blocks) {
      EXPECT_NE(w.err.find("nothing was sent"), std::string::npos) << w.err;
      EXPECT_EQ(sim.counters().word_writes + sim.counters().block_writes, writes);
    }

    sim.WithFirmware([](BootloaderFirmware& f) { f.Reset(); });
    const std::string data = folder.Path("top.dat");
    WriteData(data, {0x1CFF, 7, 0x1D00, 8, 0x1DFF, 9});
    const CliResult d = RunOnSim({"-v", "-d", data});
    EXPECT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(d.err.find("not written: words at 0x1D00, 0x1DFF, which lie in the bootloader's "
                         "area 0x1D00-0x1FFF") != std::string::npos,
              c.blocks)
        << d.err;
    sim.WithFirmware([&](BootloaderFirmware& f) {
      EXPECT_EQ(f.flash_word(0x1CFF), 7);
      EXPECT_EQ(f.flash_word(0x1D00), c.blocks ? 0x3FFF : 8);
      EXPECT_EQ(f.flash_word(0x1DFF), c.blocks ? 0x3FFF : 9);
      f.Reset();
    });
  }
}

// A backup taken where the area began at 0x1D00 holds erased words there:
// version 3 leaves them out and says so, version 2 writes them; a word of code
// there is still refused.
TEST_F(CliTest, ErasedWordsIn0x1D00To0x1DFFOfAnOlderBackupAreLeftOut) {
  struct Case {
    const char* name;
    bool blocks;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"version 2", false, 0, "4 words written and verified"},
      {"version 3, blocks", true, 0,
       "not written: 2 erased words (0x3FFF) at 0x1D00-0x1DFF, the bootloader's area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x1D40 stands for the firmware's code.
    FreshZavadec(c.blocks, [](BootloaderFirmware& f) { f.set_flash_word(0x1D40, 0x1234); });
    const std::string hex = folder.Path("old.hex");
    WriteRawHex(hex, {{0x10, 0x1234}, {0x1CFF, 0x0055}, {0x1D40, 0x3FFF}, {0x1DFF, 0x3FFF}});
    const CliResult w = RunOnSim({"-v", "-w", hex});
    EXPECT_EQ(w.code, c.code) << w.err;
    EXPECT_NE(w.err.find(c.said), std::string::npos) << w.err;
    sim.WithFirmware([&](BootloaderFirmware& f) {
      EXPECT_EQ(f.flash_word(0x1CFF), 0x0055);
      EXPECT_EQ(f.flash_word(0x1D40), c.blocks ? 0x1234 : 0x3FFF);
      f.Reset();
    });
  }
  const std::string code = folder.Path("code.hex");
  WriteRawHex(code, {{0x10, 0x1234}, {0x1D40, 0x3FFF}, {0x1D41, 0x2800}});
  const CliResult refused = RunOnSim({"-v", "-w", code});
  EXPECT_EQ(refused.code, 2) << refused.err;
  EXPECT_NE(refused.err.find("words at 0x1D41 lie in the bootloader's area"), std::string::npos)
      << refused.err;
}

// With our firmware: -w writes words 0-3 and the EEPROM records, one 'Q' ends
// the session, and what no bootloader writes is said once.
TEST_F(CliTest, WithOurFirmwareWriteHexPutsInTheResetWordsAndTheEeprom) {
  sim.WithFirmware([](BootloaderFirmware& f) { f.set_generation(Generation::kZavadec); });
  const std::string hex = folder.Path("prog.hex");
  WriteRawHex(hex, {{0, 0x3008},
                    {1, 0x008A},
                    {2, 0x2800},
                    {0x0004, 0x0009},
                    {0x0800, 0x2804},
                    {0x2007, 0x3F71},
                    {0x2100, 0x0055},
                    {0x21FF, 0x00AA}});
  const CliResult r = RunOnSim({"-v", "-w", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  sim.WithFirmware([](BootloaderFirmware& f) {
    EXPECT_EQ(f.reset_word(0), 0x3008);
    EXPECT_EQ(f.reset_word(2), 0x2800);
    EXPECT_EQ(f.reset_word(3), 0x3FFF);
    EXPECT_EQ(f.flash_word(0x0800), 0x2804);
    EXPECT_EQ(f.eeprom_byte(0x00), 0x55);
    EXPECT_EQ(f.eeprom_byte(0xFF), 0xAA);
  });
  const std::vector<uint8_t> log = sim.host_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), 'Q'), 1) << r.err;
  EXPECT_EQ(Count(r.err, "not written: the configuration word"), 1u) << r.err;
  EXPECT_NE(r.err.find("0x3F71 (XT)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("8 words and EEPROM bytes written and verified"), std::string::npos)
      << r.err;
}

TEST_F(CliTest, NoEepromLeavesTheRecordsOutAndSaysSo) {
  sim.WithFirmware([](BootloaderFirmware& f) { f.set_generation(Generation::kZavadec); });
  const std::string hex = folder.Path("prog.hex");
  WriteRawHex(hex, {{0x0004, 0x0009}, {0x2100, 0x0055}});
  const CliResult r = RunOnSim({"--no-eeprom", "-w", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  sim.WithFirmware([](BootloaderFirmware& f) { EXPECT_EQ(f.eeprom_byte(0), 0xFF); });
  EXPECT_NE(r.err.find("not written: 1 EEPROM bytes (left out by --no-eeprom)"), std::string::npos)
      << r.err;
}

// Reset words the slot cannot run are refused after the call, before any write.
TEST_F(CliTest, WithOurFirmwareResetWordsTheSlotCannotRunAreRefused) {
  sim.WithFirmware([](BootloaderFirmware& f) { f.set_generation(Generation::kZavadec); });
  const std::string hex = folder.Path("table.hex");
  WriteRawHex(hex, {{0, 0x0782}, {0x0004, 0x0009}});  // ADDWF PCL,F at word 0
  const CliResult r = RunOnSim({"-w", hex});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(sim.counters().word_writes, 0u);
  EXPECT_NE(r.err.find("word 0x0000 reads or writes PCL"), std::string::npos) << r.err;
}

// A backup with -x and a restore with -w give the chip back, words 0-3 and
// the whole EEPROM included: version 2 word by word, and version 3 in blocks,
// whose area starts at 0x1D00: the words there (the firmware's block code) are
// no part of the backup, and the restore sends nothing into them.
TEST_F(CliTest, WithOurFirmwareAReadHexBackupRestoresTheWholeChip) {
  struct Case {
    const char* name;
    bool blocks;
    int area;
    const char* read;
  };
  const Case cases[] = {
      {"version 2", false, 0x1E00, "7680 words and 256 EEPROM bytes read, "},
      {"version 3, blocks", true, 0x1D00,
       "7424 words and 256 EEPROM bytes read (left out words at 0x1D00-0x1DFF, which lie in "
       "the bootloader's area 0x1D00-0x1FFF), "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint16_t, 0x1E00> words{};
    std::array<uint8_t, 256> eeprom{};
    FreshZavadec(c.blocks, [&](BootloaderFirmware& f) {
      // MOVLW 0x08 / MOVWF PCLATH / GOTO 0x0804 / NOP
      const uint16_t reset[4] = {0x3008, 0x008A, 0x2804, 0x0000};
      for (int a = 0; a < 4; ++a) f.set_reset_word(a, reset[a]);
      // With version 3, 0x1D00-0x1DFF stand for the firmware's code.
      for (int a = 3; a < 0x1E00; ++a)
        f.set_flash_word(a, static_cast<uint16_t>((a * 7919) & 0x3FFF));
      for (int e = 0; e < 256; ++e) f.set_eeprom_byte(e, static_cast<uint8_t>(e * 31 + 7));
      for (int a = 0; a < 0x1E00; ++a) words[a] = f.ReadWord(a);
      for (int e = 0; e < 256; ++e) eeprom[e] = f.eeprom_byte(e);
    });
    const std::string hex = folder.Path("backup.hex");
    const CliResult backup = RunOnSim({"-b", "115200", "-x", hex});
    ASSERT_EQ(backup.code, 0) << backup.err;
    EXPECT_NE(backup.err.find(c.read), std::string::npos) << backup.err;
    brantok::MemoryImage image;
    ASSERT_TRUE(brantok::LoadHexFile(image, hex));
    for (int a = 0; a < 0x2000; ++a) ASSERT_EQ(image.Word(a).present, a < c.area) << a;

    sim.WithFirmware([&](BootloaderFirmware& f) {
      f.EraseMemory();
      for (int a = c.area; a < 0x1E00; ++a) f.set_flash_word(a, words[a]);  // the firmware's
      for (int a = 0; a < 4; ++a) f.set_reset_word(a, 0x0000);
      f.Reset();  // the user resets the chip for the next call
    });
    const uint64_t refused_blocks = sim.counters().block_requests_refused;
    const CliResult r = RunOnSim({"-b", "115200", "-v", "-w", hex});
    // A word sent into the area would be refused, and fail the run.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sim.counters().block_requests_refused, refused_blocks);
    EXPECT_EQ(sim.counters().block_writes > 0, c.blocks);
    sim.WithFirmware([&](BootloaderFirmware& f) {
      for (int a = 0; a < 0x1E00; ++a) ASSERT_EQ(f.ReadWord(a), words[a]) << a;
      for (int e = 0; e < 256; ++e) ASSERT_EQ(f.eeprom_byte(e), eeprom[e]) << e;
    });
  }
}

}  // namespace
}  // namespace quilmet::cli::testing
