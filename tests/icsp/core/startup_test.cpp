// brantok's start-up through RunBrantok: calibration report, command line,
// port menu, HEX load, port opening and exit codes, with a scripted keyboard.
#include "startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "icsp_fakes.h"
#include "programming_sequence.h"

namespace brantok_test {
namespace {

using brantok::TextScreen;

const char* const kUsage[] = {
    "syntaxe:   brantok.exe soubor.hex [ cislo COM portu ]",
    "Priklady:  brantok.exe zavadec.hex    (cislo portu si zvolite az v programu)",
    "           brantok.exe demo.hex 2     (primy vyber portu \"COM2\")",
};
const char* const kMenu[] = {"Vyber port :",    "     (1) - COM1", "     (2) - COM2",
                             "     (3) - COM3", "     (4) - COM4", "     (Esc) - konec"};
const char* const kLoadFailed[] = {
    "                           Soubor bud neexistuje nebo",
    "                byl predlozen nebo soubor nepodporovaneho typu.",
    "                         Programovani nemuze pokracovat.",
};

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : keys(&screen), opener(&chip), programmer(clock, screen, keys, opener) {}

  std::string HexFile(const std::string& text) {
    const auto path = dir_ / "prog.hex";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  int Run(const std::vector<std::string>& args) { return brantok::RunBrantok(args, programmer); }
  bool UartTouched() const { return !chip.events.empty(); }

  CalibrationClock clock{1000, 400'000};  // 1 ms units: count 2100
  TextScreen screen;
  ScriptedKeyboard keys;
  Recorder chip;  // lines without a chip: data in reads 0
  FakeOpener opener;
  brantok::Programmer programmer;
  ScratchDirectory scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(StartupTest, UsageForNoOrThreeParametersWithoutOpeningAnything) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.hex", "1", "x"}}) {
    screen = TextScreen();
    EXPECT_EQ(Run(args), brantok::kExitNotStarted);
    EXPECT_EQ(Trimmed(screen, 1), "Probiha kalibrace rychlosti...");
    EXPECT_EQ(Trimmed(screen, 2), "...provedeno 2100 casovych jednotek");
    EXPECT_EQ(Trimmed(screen, 3), "( Time1 = 1 , Time2 = 17 , Time3 = 21 )");
    EXPECT_EQ(Trimmed(screen, 4), "");
    EXPECT_EQ(Trimmed(screen, 5), "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Trimmed(screen, 6 + i), kUsage[i]);
      EXPECT_EQ(screen.At(1, 6 + i).colour, 7);
    }
    EXPECT_EQ(screen.RowText(6)[53], ' ');  // the trailing blank of the first line
    EXPECT_EQ(Trimmed(screen, 9), "");
  }
  EXPECT_EQ(keys.reads, 0);
  EXPECT_TRUE(opener.bases.empty());
  EXPECT_FALSE(UartTouched());
  EXPECT_EQ(programmer.timing.Time1, 1);
  EXPECT_EQ(programmer.timing.Time2, 17);
  EXPECT_EQ(programmer.timing.Time3, 21);
}

TEST_F(StartupTest, ValidPortParameterProgramsWithoutTheMenu) {
  const std::string file = HexFile(":00000001FF\r\n");
  EXPECT_EQ(Run({file, "2"}), brantok::kExitProgrammed);
  EXPECT_EQ(opener.bases, std::vector<uint16_t>{0x2F8});
  EXPECT_EQ(programmer.PortBase, 0x2F8);
  EXPECT_EQ(keys.reads, 1);  // the key at the end of the run only
  // The UART is programmed first, then the lines go off for programming mode.
  ASSERT_GE(chip.events.size(), 9u);
  const std::vector<Event> start(chip.events.begin(), chip.events.begin() + 9);
  EXPECT_EQ(start,
            (std::vector<Event>{Write(0x2F9, 0x00), Write(0x2FB, 0x80), Write(0x2F8, 0x01),
                                Write(0x2F9, 0x00), Write(0x2FB, 0x43), Write(0x2FA, 0xC7),
                                Write(0x2FC, 0x08), Write(0x2FB, 0x03), Write(0x2FC, 0x00)}));
  // Only the message window is cleared at the end; the status screen stays.
  EXPECT_EQ(Trimmed(screen, 1),
            "                       mikroradic: neidentifikovany s ID cislem:0");
  EXPECT_EQ(Trimmed(screen, 20), "");
  ASSERT_FALSE(keys.snapshots.empty());
  EXPECT_EQ(Trimmed(keys.snapshots.back(), 20),
            "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
  EXPECT_EQ(screen.colour(), 7);
}

TEST_F(StartupTest, InvalidPortParameterLeadsToTheMenuWhichIgnoresOtherKeys) {
  const std::string file = HexFile(":00000001FF\r\n");
  for (const char* port : {"5", "COM2", "01", " 2", "0"}) {
    opener.bases.clear();
    keys.snapshots.clear();
    keys.keys = {'a', 'A', '0', '5', 'x', 13, ' ', '3'};
    EXPECT_EQ(Run({file, port}), brantok::kExitProgrammed) << port;
    EXPECT_EQ(opener.bases, std::vector<uint16_t>{0x3E8}) << port;
    ASSERT_EQ(keys.snapshots.size(), 9u);  // eight menu keys and the end of the run
    const TextScreen& menu = keys.snapshots.front();
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Trimmed(menu, 6 + i), kMenu[i]);
      EXPECT_EQ(menu.At(1, 6 + i).colour, 7);
    }
    // Nothing echoed while the ignored keys came.
    for (size_t i = 1; i < 8; ++i) {
      for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(keys.snapshots[i].RowText(row), menu.RowText(row)) << row;
      }
    }
  }
}

TEST_F(StartupTest, OneParameterShowsTheMenu) {
  const std::string file = HexFile(":00000001FF\n");
  keys.keys = {'1'};
  EXPECT_EQ(Run({file}), brantok::kExitProgrammed);
  EXPECT_EQ(opener.bases, std::vector<uint16_t>{0x3F8});
  EXPECT_EQ(Trimmed(keys.snapshots.front(), 6), "Vyber port :");
}

TEST_F(StartupTest, EscInTheMenuEndsWithoutOpeningTheFile) {
  keys.keys = {'q', 27};
  // The file does not exist: had it been opened, the red message would show.
  EXPECT_EQ(Run({(dir_ / "absent.hex").string()}), brantok::kExitCancelled);
  EXPECT_EQ(keys.reads, 2);
  EXPECT_TRUE(opener.bases.empty());
  EXPECT_FALSE(UartTouched());
  EXPECT_EQ(programmer.PortBase, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(screen, row), "") << row;
}

TEST_F(StartupTest, KeyboardWithoutKeysLeavesTheMenuLikeEsc) {
  keys.keys = {-1};
  EXPECT_EQ(Run({HexFile("")}), brantok::kExitCancelled);
  EXPECT_EQ(keys.reads, 1);
  EXPECT_TRUE(opener.bases.empty());
}

TEST_F(StartupTest, HexFileThatDoesNotLoadShowsTheRedMessage) {
  for (const std::string& file :
       {(dir_ / "absent.hex").string(), std::string(), HexFile("\r\n:00000001FF\r\n")}) {
    keys.snapshots.clear();
    EXPECT_EQ(Run({file, "1"}), brantok::kExitFileError) << file;
    ASSERT_EQ(keys.snapshots.size(), 1u);
    const TextScreen& shown = keys.snapshots.front();
    EXPECT_EQ(Trimmed(shown, 1), "Nacita se HEX soubor");
    EXPECT_EQ(Trimmed(shown, 2), "");
    EXPECT_EQ(Trimmed(shown, 3), "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Trimmed(shown, 4 + i), kLoadFailed[i]);
      const size_t first = std::string(kLoadFailed[i]).find_first_not_of(' ');
      EXPECT_EQ(shown.At(static_cast<int>(first) + 1, 4 + i).colour, 12);
    }
    // The key that is waited for is named.
    EXPECT_EQ(Trimmed(shown, 8), std::string(brantok::kAnyKeyPrompt));
    EXPECT_EQ(shown.colour(), 7);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(screen, row), "") << row;
  }
  EXPECT_TRUE(opener.bases.empty());
  EXPECT_FALSE(UartTouched());
}

TEST_F(StartupTest, PortThatCannotBeOpenedIsReportedInRedWithExitFour) {
  FakeOpener failing(nullptr,
                     "Port /dev/ttyS1 (COM2) nelze otevrit: pristup odepren\nPridejte ho.");
  brantok::Programmer p(clock, screen, keys, failing);
  EXPECT_EQ(brantok::RunBrantok({HexFile(":00000001FF\n"), "2"}, p), brantok::kExitPortError);
  EXPECT_EQ(failing.bases, std::vector<uint16_t>{0x2F8});
  EXPECT_TRUE(failing.devices.empty());
  ASSERT_EQ(keys.snapshots.size(), 1u);
  const TextScreen& shown = keys.snapshots.front();
  EXPECT_EQ(Trimmed(shown, 1), "Nacita se HEX soubor");
  // Each line of the message on a row of its own.
  EXPECT_EQ(Trimmed(shown, 4), "Port /dev/ttyS1 (COM2) nelze otevrit: pristup odepren");
  EXPECT_EQ(Trimmed(shown, 5), "Pridejte ho.");
  EXPECT_EQ(shown.At(1, 4).colour, 12);
  EXPECT_EQ(shown.colour(), 7);
  EXPECT_EQ(p.summary,
            "brantok: Port /dev/ttyS1 (COM2) nelze otevrit: pristup odepren Pridejte ho.");
}

// A device path in place of the COM number: no menu, the opener is told the
// device before it opens.
TEST_F(StartupTest, ADevicePathIsThePort) {
  EXPECT_EQ(Run({HexFile(":00000001FF\n"), "/dev/ttyUSB0"}), brantok::kExitProgrammed);
  EXPECT_EQ(opener.devices, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(opener.bases, std::vector<uint16_t>{0x3F8});
  EXPECT_EQ(keys.reads, 1);  // the final key only
  const struct {
    const char* text;
    bool device;
  } cases[] = {{"COM2", false}, {"2", false}, {"ttyUSB0", false}, {"./x", true}};
  for (const auto& c : cases) EXPECT_EQ(brantok::IsDevicePath(c.text), c.device) << c.text;
  EXPECT_TRUE(brantok::IsDevicePath("/dev/serial/by-id/usb-FTDI-if00-port0"));
}

// One line for after the screen is given back, for every way a run ends.
TEST_F(StartupTest, EveryEndingLeavesASummaryLine) {
  const std::string missing = (dir_ / "absent.hex").string();
  EXPECT_EQ(Run({missing, "1"}), brantok::kExitFileError);
  EXPECT_EQ(programmer.summary, "brantok: soubor " + missing +
                                    " nelze nacist (neexistuje nebo neni Intel HEX), nic nebylo "
                                    "naprogramovano");
  keys.keys = {27};
  EXPECT_EQ(Run({missing}), brantok::kExitCancelled);
  EXPECT_EQ(programmer.summary, "brantok: port nebyl vybran, nic nebylo naprogramovano");
  EXPECT_EQ(Run({}), brantok::kExitNotStarted);
  EXPECT_EQ(programmer.summary, "");  // the usage lines stay on the screen
  // Without a chip the ID reads 0 and every word read back is 0.
  const std::string hex = HexFile(":020000003412B8\r\n:00000001FF\r\n");
  EXPECT_EQ(Run({hex, "4"}), brantok::kExitNoChip);
  EXPECT_EQ(programmer.summary,
            "brantok: CHYBA pri overovani FLASH na adrese 0x0000, mikroradic se nehlasi "
            "(neidentifikovany mikroradic s ID 0, soubor " +
                hex + ")");
}

TEST(StartupText, HelpTellsTheFormsOptionsAndExitCodes) {
  const std::string help = brantok::HelpText();
  for (const char* text : {"Usage: brantok FILE.hex [PORT]",
                           "brantok [--yes] [--force] FILE.hex",
                           "--help",
                           "--version",
                           "/dev/ttyUSB0",
                           "BRANTOK_COMn",
                           "PIC16F873A",
                           "80 x 25",
                           "Ctrl-Z",
                           "Exit status:",
                           "  2  usage error",
                           "  3  ",
                           "  4  ",
                           "  5  ",
                           "  6  ",
                           "  7  ",
                           "--read FILE.hex",
                           "--blank-check",
                           "0x400E",
                           "0x4200",
                           "ftdi:SERIAL",
                           "ftdi@BUS-PATH",
                           ",ttl",
                           "plugdev"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  size_t start = 0;
  for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start)) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(brantok::VersionText().rfind("brantok ", 0), 0u);
}

TEST_F(StartupTest, FailedVerificationWithoutAChipGivesExitFive) {
  // Without a chip every read gives 0, so a word to program cannot verify.
  EXPECT_EQ(Run({HexFile(":020000003412B8\r\n:00000001FF\r\n"), "4"}), brantok::kExitNoChip);
  EXPECT_EQ(opener.bases, std::vector<uint16_t>{0x2E8});
  ASSERT_FALSE(keys.snapshots.empty());
  EXPECT_EQ(Trimmed(keys.snapshots.back(), 20),
            "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
  EXPECT_EQ(Trimmed(screen, 20), "");
}

}  // namespace
}  // namespace brantok_test
