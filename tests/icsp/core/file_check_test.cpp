// The checks before the erase, on the simulated chip of both families: files
// that do not fit the chip are refused with the chip untouched, what the
// erase loses is said and asked about, and the layouts that compilers and
// brantok itself write program without a word; the configuration word is
// verified on the bits that each family has.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "file_check.h"
#include "icsp_fakes.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"

namespace brantok_test {
namespace {

using sim::Pic16f87xDevice;
using sim::Pic16f87xSimulator;

constexpr uint16_t kConfig = 0x3F72;  // HS, no protection: valid on both families
constexpr uint16_t kUsed = 0x1234;    // what a used chip holds in every word

// A program the way the bootloader wants it, with a configuration word.
Image App(uint16_t config = kConfig) {
  return Image{{3, 0x2805}, {4, 0x0009}, {5, 0x3000}, {8199, config}};
}

// A chip that already holds the bootloader at the top, ZAVADEC's mark in
// 0x1FFC and 0x1FFD, and a program below.
void WithBootloader(Pic16f87xSimulator& chip, bool mark) {
  for (int32_t a = 0x1E00; a < 0x1FF0; ++a) chip.SetProgramWord(a, 0x0180);
  if (mark) {
    chip.SetProgramWord(0x1FFC, 0x345A);
    chip.SetProgramWord(0x1FFD, 0x3441);
  }
  chip.SetProgramWord(0x0010, 0x2810);
  chip.SetConfigWord(kConfig);
}

// A used chip that is not protected: every word kUsed.
void Used(Pic16f87xSimulator& chip) {
  chip.FillAll(kUsed);
  chip.SetConfigWord(kConfig);
}

struct FileCase {
  const char* name;
  Pic16f87xDevice device;
  std::string text;                                // the HEX file
  std::function<void(Pic16f87xSimulator&)> setup;  // the chip before the run
  std::vector<std::string> args;                   // options in front of the file
  std::vector<int> keys;                           // answers to the question
  int exit_code;
  // Lines of the screen before the erase (a finding's first line), and texts
  // that the summary holds.
  std::vector<std::string> shown;
  std::vector<std::string> said;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

// A chip as it leaves the factory.
void Fresh(Pic16f87xSimulator&) {}

class FileCheckTest : public ::testing::TestWithParam<FileCase> {
 protected:
  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  brantok::TextScreen screen;
  ScriptedKeyboard keys{&screen};
  ScratchDirectory scratch_;
};

TEST_P(FileCheckTest, RefusesWarnsOrProgramsBeforeTheErase) {
  const FileCase& c = GetParam();
  Pic16f87xSimulator chip(c.device, clock);
  if (c.setup) c.setup(chip);
  // What the chip held: a refused or cancelled run leaves all of it.
  std::vector<uint16_t> before;
  for (int32_t a = 0; a < chip.info().program_words; ++a) before.push_back(chip.ProgramWord(a));
  const uint16_t config_before = chip.ConfigWord();

  const std::string path = scratch_.Path("file.hex");
  std::ofstream(path, std::ios::binary) << c.text;
  FakeOpener opener(&chip);
  brantok::Programmer programmer(time, screen, keys, opener);
  keys.keys.assign(c.keys.begin(), c.keys.end());
  std::vector<std::string> args = c.args;
  args.push_back(path);
  args.push_back("2");
  EXPECT_EQ(brantok::RunBrantok(args, programmer), c.exit_code) << programmer.summary;

  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  EXPECT_FALSE(chip.vpp());
  ASSERT_FALSE(keys.snapshots.empty());
  // Before the erase everything is on the first snapshot: the question's, or
  // the refusal's key.
  for (const std::string& line : c.shown) {
    EXPECT_NE(RowOf(keys.snapshots.front(), "  - " + line), 0) << line;
  }
  for (const std::string& text : c.said) {
    EXPECT_NE(programmer.summary.find(text), std::string::npos) << text << "\n"
                                                                << programmer.summary;
  }
  if (c.exit_code == brantok::kExitFileRefused || c.exit_code == brantok::kExitCancelled) {
    EXPECT_EQ(chip.bulk_erases(), 0);
    EXPECT_EQ(chip.program_cycles(), 0);
    for (int32_t a = 0; a < chip.info().program_words; ++a) {
      ASSERT_EQ(chip.ProgramWord(a), before[a]) << a;
    }
    EXPECT_EQ(chip.ConfigWord(), config_before);
  }
  // The layouts that must pass untouched: no option, nothing shown before.
  if (c.exit_code == brantok::kExitProgrammed && c.shown.empty() && c.args.empty()) {
    EXPECT_EQ(keys.reads, 1);  // no question, only the key at the end
    EXPECT_EQ(programmer.summary.find("varovani"), std::string::npos) << programmer.summary;
  }
}

const std::string kEnd = ":00000001FF\n";
// A PIC18 program: 16-bit words, and its configuration above 64K.
const std::string kPic18 =
    ":020000040000FA\n"
    ":0400000004EF00F019\n"
    ":020000040030CA\n"
    ":0E000000FFC81F1E00818500C00FE00F400FDB\n" +
    kEnd;
// Comments name the datasheets' configuration bits.
const FileCase kCases[] = {
    // --- refused, nothing erased ---
    {"WordsBeyondThe873A",
     Pic16f87xDevice::k873A,
     HexText({{0x0FFF, 0x0001}, {0x1000, 0x0002}, {0x1001, 0x0003}, {8199, kConfig}}),
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Slova programu 0x1000-0x1001 (2) lezi za koncem pameti programu"},
     {"neodpovida mikroradici PIC16F873A rev. 1, nic nebylo vymazano"}},
    {"EepromBeyondThe873",
     Pic16f87xDevice::k873,
     HexText({{0x2180, 0x0055}, {8199, kConfig}}),
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Bajty EEPROM 0x2180 (1) lezi za koncem EEPROM"},
     {"tohoto mikroradice (128 bajtu"}},
    {"WordsWhereNoChipHasMemory",
     Pic16f87xDevice::k877A,
     HexText({{0x2008, 0x0001}, {0x2006, 0x0002}, {8199, kConfig}}),
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Slova na adresach 0x2006-0x2008 (2) lezi mimo pamet mikroradice"},
     {}},
    {"Pic18FileOnThe877",
     Pic16f87xDevice::k877,
     kPic18,
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Slovo na adrese 0x0000 je 0xEF04: ma bity nad 14 (takovych slov 2).",
      "Soubor ma data nad 64K (7 slov, prvni na bajtove adrese 0x300000)."},
     {}},
    {"Pic18FileOnThe877A",
     Pic16f87xDevice::k877A,
     kPic18,
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Soubor ma data nad 64K (7 slov, prvni na bajtove adrese 0x300000)."},
     {}},
    // An A part's word with bits 12, 5:4 cleared (they are unimplemented
    // there) turns on code protection on an older part.
    {"APartConfigurationOnThe877",
     Pic16f87xDevice::k877,
     HexText(App(0x3F0A)),
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Konfiguracni slovo 0x3F0A je zrejme pro PIC16F87xA: zde jsou bity"},
     {}},
    {"APartConfigurationOnThe873",
     Pic16f87xDevice::k873,
     HexText(App(0x2F4A)),
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Konfiguracni slovo 0x2F4A je zrejme pro PIC16F87xA: zde jsou bity"},
     {"(jsou 10 a 00)"}},
    // An older part's partial protection (CP1:CP0 = 10 in both pairs) means
    // no protection at all on an A part.
    {"OlderPartialProtectionOnThe877A",
     Pic16f87xDevice::k877A,
     HexText(App(0x2F62)),
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Konfiguracni slovo 0x2F62 je zrejme pro PIC16F870-877 (castecna"},
     {"ochranu vypne."}},
    {"NoEndRecordOnThe877",
     Pic16f87xDevice::k877,
     ":0400060005280000C9\n:02400E00723FFF\n",
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Soubor nema koncovy zaznam (:00000001FF): je zrejme neuplny."},
     {}},
    {"NoEndRecordOnThe876A",
     Pic16f87xDevice::k876A,
     ":02400E00723FFF\n",
     Used,
     {},
     {},
     brantok::kExitFileRefused,
     {"Soubor nema koncovy zaznam (:00000001FF): je zrejme neuplny."},
     {}},
    // --force writes what fits, the warning kept and asked about.
    {"ForcedWordsBeyondThe873A",
     Pic16f87xDevice::k873A,
     HexText({{0x0FFF, 0x0001}, {0x1000, 0x0002}, {8199, kConfig}}),
     Used,
     {"--force"},
     {'a'},
     brantok::kExitProgrammed,
     {"Slova programu 0x1000 (1) lezi za koncem pameti programu"},
     {"brantok: varovani: Slova programu 0x1000 (1)", "naprogramovan a overen ze souboru",
      "(--force: zapsano jen, co se veslo, viz varovani)"}},
    {"ForcedWithYes",
     Pic16f87xDevice::k877,
     ":02400E00723FFF\n",
     Fresh,
     {"--force", "--yes"},
     {},
     brantok::kExitProgrammed,
     {},
     {"brantok: varovani: Soubor nema koncovy zaznam (:00000001FF): je zrejme neuplny.\n"}},

    // --- the erase's losses, asked about ---
    {"NoConfigurationAnsweredNo",
     Pic16f87xDevice::k877A,
     HexText({{3, 0x2805}}),
     Used,
     {},
     {'n'},
     brantok::kExitCancelled,
     {"Soubor nema konfiguracni slovo: zustane vymazane 0x3FFF, tj. RC oscilator,"},
     {"zruseno pred vymazanim, mikroradic PIC16F877A rev. 1 zustal, jak byl"}},
    {"NoConfigurationEscOnThe870",
     Pic16f87xDevice::k870,
     HexText({{3, 0x2805}}),
     Used,
     {},
     {'x', 27},
     brantok::kExitCancelled,
     {"Soubor nema konfiguracni slovo: zustane vymazane 0x3FFF, tj. RC oscilator,"},
     {}},
    {"NoConfigurationAnsweredYes",
     Pic16f87xDevice::k877,
     HexText({{3, 0x2805}}),
     Fresh,
     {},
     {'a'},
     brantok::kExitProgrammed,
     {"Soubor nema konfiguracni slovo: zustane vymazane 0x3FFF, tj. RC oscilator,"},
     {"(bez konfiguracniho slova: zustalo 0x3FFF)"}},
    {"BootloaderWithItsMark",
     Pic16f87xDevice::k877A,
     HexText(App()),
     [](Pic16f87xSimulator& c) { WithBootloader(c, true); },
     {},
     {'n'},
     brantok::kExitCancelled,
     {"Mikroradic obsahuje zavadec ZAVADEC (znacka na 0x1FFC), soubor zadny"},
     {}},
    {"WordsInTheTopBlock",
     Pic16f87xDevice::k876,
     HexText(App()),
     [](Pic16f87xSimulator& c) { WithBootloader(c, false); },
     {},
     {'N'},
     brantok::kExitCancelled,
     {"Mikroradic ma v hornim bloku 0x1E00-0x1FFF program (od 0x1E00), nejspis"},
     {}},
    {"TopBlockOfThe873",
     Pic16f87xDevice::k873,
     HexText(App()),
     [](Pic16f87xSimulator& c) { c.SetProgramWord(0x0FFF, 0x0008); },
     {"--yes"},
     {},
     brantok::kExitProgrammed,
     {},
     {"brantok: varovani: Mikroradic ma v hornim bloku 0x0E00-0x0FFF program (od 0x0FFF)"}},
    {"ProtectedOlderPart",
     Pic16f87xDevice::k877,
     HexText(App()),
     [](Pic16f87xSimulator& c) { c.FillAll(0); },
     {"--yes"},
     {},
     brantok::kExitProgrammed,
     {},
     {"brantok: varovani: Mikroradic je chraneny (konfigurace 0x0400: pamet programu a EEPROM):"}},
    {"ProtectedAPart",
     Pic16f87xDevice::k874A,
     HexText(App()),
     [](Pic16f87xSimulator& c) { c.SetConfigWord(0x1FFF); },
     {},
     {'a'},
     brantok::kExitProgrammed,
     {"Mikroradic je chraneny (konfigurace 0x1FFF: pamet programu):"},
     {}},

    // --- layouts that program untouched ---
    {"BootloaderIntoAChipWithABootloader",
     Pic16f87xDevice::k877A,
     HexText({{0, 0x301E},
              {1, 0x008A},
              {2, 0x2E00},
              {0x1E00, 0x0183},
              {0x1FFC, 0x345A},
              {0x1FFD, 0x3441},
              {8192, 0x0001},
              {8199, kConfig}}),
     [](Pic16f87xSimulator& c) { WithBootloader(c, true); },
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {}},
    {"AppIntoABlankChip",
     Pic16f87xDevice::k877,
     HexText(App()),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {}},
    // The A parts' unimplemented bits cleared (mikroC, HI-TECH): they read 1.
    {"UnimplementedBitsClearedOnThe877A",
     Pic16f87xDevice::k877A,
     HexText(App(0x3F0A)),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {"(konfigurace 0x3F0A se cte jako 0x3F3A: bity 0x0030 tento mikroradic nema)"}},
    {"AllUnimplementedBitsClearedOnThe873A",
     Pic16f87xDevice::k873A,
     HexText(App(0x2F42)),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {"bity 0x1030 tento mikroradic nema"}},
    // The older parts' bit 10 cleared.
    {"Bit10ClearedOnThe877",
     Pic16f87xDevice::k877,
     HexText(App(0x3B72)),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {"bity 0x0400 tento mikroradic nema"}},
    {"Bit10ClearedOnThe871",
     Pic16f87xDevice::k871,
     HexText(App(0x3B72)),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {"bity 0x0400 tento mikroradic nema"}},
    // The older parts' full protection means full protection on both.
    {"FullProtectionOnThe876A",
     Pic16f87xDevice::k876A,
     HexText(App(0x0F42)),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {}},
    {"EepromAndIdsOnThe874",
     Pic16f87xDevice::k874,
     HexText({{3, 0x2805},
              {8192, 1},
              {8193, 2},
              {8448, 0x00AA},
              {8448 + 127, 0x0055},
              {8199, kConfig}}),
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {}},
    {"XC8FillOfOnes",
     Pic16f87xDevice::k877A,
     ":04000000FA2F0030A3\n:02400E003AFF77\n" + kEnd,
     Fresh,
     {},
     {},
     brantok::kExitProgrammed,
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Files, FileCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           return std::string(info.param.name);
                         });

// A configuration word that does not take on a bit the family has is a
// failure, and the summary names the bits that differ, only those.
TEST(ConfigurationCheck, AFailureShowsTheDifferenceOnTheFamilysBits) {
  for (const auto& [device, name] : {std::pair{Pic16f87xDevice::k877, "PIC16F877"},
                                     std::pair{Pic16f87xDevice::k877A, "PIC16F877A"}}) {
    sim::VirtualClock clock;
    sim::VirtualTimeSource time{clock};
    brantok::TextScreen screen;
    ScriptedKeyboard keys{&screen};
    ScratchDirectory scratch;
    Pic16f87xSimulator chip(device, clock);
    chip.AddStuckCell(0x2007);  // keeps the erased 0x3FFF
    const std::string path = scratch.Path("file.hex");
    std::ofstream(path, std::ios::binary) << HexText(App(0x3B32));
    FakeOpener opener(&chip);
    brantok::Programmer programmer(time, screen, keys, opener);
    EXPECT_EQ(brantok::RunBrantok({path, "2"}, programmer),
              brantok::kExitProgrammingFailed);
    // 0x3B32 against the erased 0x3FFF: bits 10, 7, 6, 3, 2 and 0 differ;
    // bit 10 does not count on the older parts, which have none.
    const std::string bits = device == Pic16f87xDevice::k877A ? "0x04CD" : "0x00CD";
    EXPECT_NE(programmer.summary.find("CHYBA pri zapisu konfigurace na adrese 0x2007: ocekavano"),
              std::string::npos)
        << programmer.summary;
    EXPECT_NE(programmer.summary.find("lisi se bity " + bits + " (" + std::string(name)),
              std::string::npos)
        << programmer.summary;
    // The panel shows the stage that failed, and every stage that ran as done.
    EXPECT_EQ(Cells(screen, 12, 2, 32), "ID a configurace :   CHYBA     ");
    EXPECT_EQ(Cells(screen, 14, 2, 32), "overovani EEPROM :   HOTOVO    ");
  }
}

TEST(FileFindings, LinesFitTheScreenAndTheMasksMatchTheDatasheets) {
  EXPECT_EQ(brantok::ConfigurationBits(brantok::ChipFamily::kPic16f87x), 0x3FFF & ~0x0400);
  EXPECT_EQ(brantok::ConfigurationBits(brantok::ChipFamily::kPic16f87xA),
            0x3FFF & ~(0x1000 | 0x0020 | 0x0010));
  brantok::MemoryImage image;
  brantok::HexReadState facts;  // no end record, nothing above 64K
  facts.outside_words = 3;
  facts.first_outside = 0x2004;
  facts.last_outside = 0x7FFF;
  facts.above_64k_words = 4096;
  facts.first_above_64k = 0xF00000;
  for (uint32_t a = 2048; a < 8192; ++a) image.SetCell(static_cast<uint16_t>(a), 0xFFFF);
  for (uint32_t n = 64; n < 256; ++n) image.SetCell(static_cast<uint16_t>(0x2100 + n), 0);
  // Each family with the other family's configuration word.
  for (const auto& [family, config] : {std::pair{brantok::ChipFamily::kPic16f87x, 0x3F0A},
                                       std::pair{brantok::ChipFamily::kPic16f87xA, 0x2F62}}) {
    image.SetCell(0x2007, static_cast<uint16_t>(config));
    {
      const brantok::ChipSizes sizes{2048, 64, family};
      std::vector<brantok::Finding> all = brantok::FileProblems(image, facts, sizes, true);
      brantok::ChipBeforeErase chip;
      chip.config = 0;
      chip.code_protected = chip.eeprom_protected = chip.top_block_used = chip.signature = true;
      chip.first_top_word = 0x07FF;
      brantok::MemoryImage empty;
      const std::vector<brantok::Finding> losses = brantok::EraseLosses(empty, sizes, chip);
      all.insert(all.end(), losses.begin(), losses.end());
      EXPECT_EQ(all.size(), 10u);  // every kind once
      for (const brantok::Finding& f : all) {
        for (const std::string& line : f.lines) EXPECT_LE(line.size(), 74u) << line;
      }
    }
  }
}

}  // namespace
}  // namespace brantok_test
