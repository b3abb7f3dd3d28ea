#include "startup.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "chip_reader.h"
#include "device_id.h"
#include "hex_reader.h"
#include "icsp_commands.h"
#include "line_driver.h"
#include "programming_sequence.h"

namespace brantok {

namespace {

constexpr int kGrey = 7;
constexpr int kCyan = 11;
constexpr int kRed = 12;
constexpr int kYellow = 14;
constexpr int kEscape = 27;

void Line(TextScreen& screen, std::string_view text) {
  screen.Write(text);
  screen.LineEnd();
}

void CalibrationReport(Programmer& p) {
  TextScreen& screen = p.screen;
  Line(screen, "Probiha kalibrace rychlosti...");
  p.CalibrationCount = CalibrateDelay(p.time);
  screen.Write("...provedeno ");
  screen.WriteNumber(p.CalibrationCount);
  Line(screen, " casovych jednotek");
  p.timing = DeriveTiming(p.CalibrationCount);
  screen.Write("( Time1 = ");
  screen.WriteNumber(p.timing.Time1);
  screen.Write(" , Time2 = ");
  screen.WriteNumber(p.timing.Time2);
  screen.Write(" , Time3 = ");
  screen.WriteNumber(p.timing.Time3);
  Line(screen, " )");
  screen.LineEnd();
  screen.LineEnd();
}

void Usage(TextScreen& screen) {
  screen.TextColor(kGrey);
  Line(screen, "syntaxe:   brantok.exe soubor.hex [ cislo COM portu ] ");
  Line(screen, "Priklady:  brantok.exe zavadec.hex    (cislo portu si zvolite az v programu)");
  Line(screen, "           brantok.exe demo.hex 2     (primy vyber portu \"COM2\")");
}

// The port menu; 0 after Esc (or when the keyboard has no more keys).
uint16_t PortMenu(TextScreen& screen, Keyboard& keys) {
  screen.TextColor(kGrey);
  Line(screen, "Vyber port :");
  Line(screen, "     (1) - COM1");
  Line(screen, "     (2) - COM2");
  Line(screen, "     (3) - COM3");
  Line(screen, "     (4) - COM4");
  for (;;) {
    const int key = keys.ReadKey();
    if (key < 0 || key == kEscape) return 0;
    const int upper = key < 256 ? std::toupper(key) : key;
    if (upper >= '1' && upper <= '4') return PortBaseForCom(upper - '0');
  }
}

// A red message below the loading line, then a key.
void FailureMessage(Programmer& p, const std::vector<std::string_view>& lines) {
  TextScreen& screen = p.screen;
  screen.TextColor(kRed);
  screen.LineEnd();
  screen.LineEnd();
  for (std::string_view text : lines) Line(screen, text);
  screen.TextColor(kGrey);
  p.keys.ReadKey();
}

int FinalStep(TextScreen& screen, int exit_code) {
  screen.TextColor(kGrey);
  screen.ClearWindow();
  return exit_code;
}

// A message's lines (separated by line feeds).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// "PIC16F877A rev. 8", or the raw ID of a chip that was not identified.
std::string ChipText(uint16_t device_id) {
  const std::string name = DeviceName(device_id);
  if (name.empty()) return "neidentifikovany mikroradic s ID " + std::to_string(device_id);
  return name + " rev. " + std::to_string(DeviceRevision(device_id));
}

std::string RunSummary(uint16_t device_id, const std::string& file, bool verified,
                       const RunFailure& failure) {
  if (verified) {
    return "brantok: " + ChipText(device_id) + " naprogramovan a overen ze souboru " + file;
  }
  std::string where;
  switch (failure.stage) {
    case RunStage::kProgramMemory:
      where = "overovani FLASH na adrese " + Hex(failure.address, 4);
      break;
    case RunStage::kEeprom:
      where = "overovani EEPROM na adrese " + Hex(failure.address - MemoryImage::kEepromFirst, 2);
      break;
    case RunStage::kIdLocations:
      where = "zapisu ID na adrese " + Hex(failure.address, 4);
      break;
    case RunStage::kConfiguration:
      where = "zapisu konfigurace na adrese " + Hex(failure.address, 4);
      break;
    case RunStage::kNone:
      where = "programovani";
      break;
  }
  return "brantok: CHYBA pri " + where + " (" + ChipText(device_id) + ", soubor " + file + ")";
}

}  // namespace

std::string HelpText() {
  return "Usage: brantok FILE.hex [PORT]\n"
         "       brantok --read FILE.hex [PORT]\n"
         "       brantok --blank-check [PORT]\n"
         "       brantok --help | --version\n"
         "\n"
         "Programs a PIC16F870..877 or PIC16F873A..877A through an ICSP module on a\n"
         "serial port (DTR clock, RTS data, DSR data back, break for the programming\n"
         "voltage): identifies the chip, erases it, then writes and verifies program\n"
         "memory, data EEPROM, the ID locations and the configuration word from an\n"
         "Intel HEX file.\n"
         "\n"
         "PORT is a COM number 1 to 4 (COM1 is /dev/ttyS0 ... COM4 /dev/ttyS3; the\n"
         "environment variable BRANTOK_COMn=DEVICE names another device for COM n) or\n"
         "a device path such as /dev/ttyUSB0. Without PORT, or with any other text,\n"
         "brantok asks for the COM number (Esc ends it).\n"
         "\n"
         "On an FTDI FT232R USB adapter, PORT ftdi (the first one), ftdi:SERIAL or\n"
         "ftdi@BUS-PATH (as sysfs names it, e.g. ftdi@1-1.4) drives the pins in\n"
         "bit-bang mode (TXD programming voltage, RTS# data, DTR# clock, DSR# data\n"
         "back): much faster than the adapter's serial port. Add ,ttl for a module\n"
         "wired to TTL levels (no RS-232 level shifter). Opening it needs the plugdev\n"
         "group (the package's udev rule).\n"
         "\n"
         "Options:\n"
         "  --read FILE.hex  read the chip into FILE.hex instead of programming it:\n"
         "                   program memory and data EEPROM (as large as the chip\n"
         "                   identifies), the ID locations and the configuration\n"
         "                   word, as Intel HEX (INHX32: words at byte address\n"
         "                   2 x word, IDs at 0x4000, configuration at 0x400E,\n"
         "                   EEPROM at 0x4200 + 2 x n; erased blocks left out).\n"
         "                   brantok programs the file back unchanged. Only read\n"
         "                   commands go to the chip; a code-protected chip reads\n"
         "                   as it gives itself (zeros), and the screen says so.\n"
         "                   When no chip answers, no file is written (exit 1).\n"
         "  --blank-check    check that program memory, EEPROM, the ID locations\n"
         "                   and the configuration word are erased; read commands\n"
         "                   only. Exit 0 when blank, 1 with the first address that\n"
         "                   is not (EEPROM byte n as 0x2100 + n) or when no chip\n"
         "                   answers.\n"
         "  --help           print this text and exit\n"
         "  --version        print the version and exit\n"
         "\n"
         "The screen needs a terminal of at least 80 x 25 characters. After the last\n"
         "key the terminal is given back and one line tells the outcome (chip,\n"
         "revision and file, or the failed stage and address), also when standard\n"
         "output is not a terminal. Ctrl-C, Ctrl-Z, Ctrl-\\, SIGTERM and SIGHUP switch\n"
         "the programming voltage off and end brantok with 128 + the signal number.\n"
         "\n"
         "Exit status:\n"
         "  0  programmed and verified; read; blank\n"
         "  1  programming failed (a verification failed, or the port did not open);\n"
         "     not blank; no chip answers to --read or --blank-check\n"
         "  2  usage error, HEX file not loaded, Esc in the port menu, a terminal\n"
         "     smaller than 80 x 25; for --read and --blank-check also a port that\n"
         "     did not open and a file that could not be written\n";
}

std::string VersionText() {
  return std::string("brantok ") + BRANTOK_VERSION + "\n";
}

bool IsDevicePath(std::string_view parameter) {
  return parameter.find('/') != std::string_view::npos;
}

namespace {

enum class Mode { kProgram, kRead, kBlankCheck };

// What the command line asks for; port is the port parameter, if any.
struct Request {
  bool valid = false;
  Mode mode = Mode::kProgram;
  std::string file;
  const std::string* port = nullptr;
};

Request ParseRequest(const std::vector<std::string>& args) {
  Request r;
  if (!args.empty() && args[0] == "--read") {
    r.mode = Mode::kRead;
    r.valid = args.size() == 2 || args.size() == 3;
    if (args.size() >= 2) r.file = args[1];
    if (args.size() == 3) r.port = &args[2];
  } else if (!args.empty() && args[0] == "--blank-check") {
    r.mode = Mode::kBlankCheck;
    r.valid = args.size() == 1 || args.size() == 2;
    if (args.size() == 2) r.port = &args[1];
  } else {
    r.valid = !args.empty() && args.size() <= 2;
    if (!args.empty()) r.file = args[0];
    if (args.size() == 2) r.port = &args[1];
  }
  return r;
}

// Rows 20 to 24, as the run's closing blocks are drawn.
void MessageBlock(TextScreen& screen, int colour, const std::vector<std::string>& lines) {
  screen.Window(1, 20, TextScreen::kColumns, 24);
  screen.TextColor(colour);
  for (const std::string& text : lines) Line(screen, text);
  screen.TextColor(kGrey);
}

// A file that could not be written whole is removed: a HEX file cut short
// after a record loads without complaint and would program part of a chip.
// (A device or a pipe named as the file is left as it is.)
bool WriteTextFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) == 0 && written) return true;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
  return false;
}

// What the opener says about the port, on the bottom row, which the run
// leaves alone; the window and cursor are put back as they were.
void ShowPortNotice(TextScreen& screen, const std::string& notice) {
  if (notice.empty()) return;
  const int column = screen.cursor_column(), row = screen.cursor_row();
  screen.Window(1, TextScreen::kRows, TextScreen::kColumns, TextScreen::kRows);
  screen.TextColor(kYellow);
  screen.Write(std::string_view(notice).substr(0, TextScreen::kColumns - 1));
  screen.TextColor(kGrey);
  screen.Window(1, 1, TextScreen::kColumns, TextScreen::kRows);
  screen.GotoXY(column, row);
}

// A device ID that no chip gives: the data line stuck at 0 or at 1.
bool NoChipAnswers(uint16_t device_id) {
  return device_id == 0 || device_id == MemoryImage::kErasedWord;
}

}  // namespace

int RunBrantok(const std::vector<std::string>& args, Programmer& p) {
  TextScreen& screen = p.screen;
  screen.Window(1, 1, TextScreen::kColumns, TextScreen::kRows);
  screen.ClearWindow();
  CalibrationReport(p);

  p.PortBase = 0;
  p.summary.clear();
  const Request request = ParseRequest(args);
  if (!request.valid) {
    Usage(screen);
    return kExitNotStarted;
  }
  // A device path stands for the port itself; it is reached through the
  // registers of COM1.
  const bool device_path = request.port != nullptr &&
                           (IsDevicePath(*request.port) || p.opener.NamesDevice(*request.port));
  if (device_path) {
    p.PortBase = PortBaseForCom(1);
  } else if (request.port != nullptr) {
    p.PortBase = PortBaseForParameter(*request.port);
  }
  if (p.PortBase == 0) p.PortBase = PortMenu(screen, p.keys);
  if (p.PortBase == 0) {
    p.summary = "brantok: port nebyl vybran, nic nebylo naprogramovano";
    return FinalStep(screen, kExitNotStarted);
  }

  screen.ClearWindow();
  if (request.mode == Mode::kProgram) {
    Line(screen, "Nacita se HEX soubor");
    if (!LoadHexFile(p.image, request.file)) {
      FailureMessage(p, {"                           Soubor bud neexistuje nebo",
                         "                byl predlozen nebo soubor nepodporovaneho typu.",
                         "                         Programovani nemuze pokracovat."});
      p.summary = "brantok: soubor " + request.file +
                  " nelze nacist (neexistuje nebo neni Intel HEX), nic nebylo naprogramovano";
      return FinalStep(screen, kExitNotStarted);
    }
  }

  // The port device is opened only now: the UART stays untouched until a
  // HEX file has loaded.
  std::string message;
  if (device_path) p.opener.UseDevice(*request.port);
  UartRegisters* uart = p.opener.OpenUart(p.PortBase, message);
  if (uart == nullptr) {
    FailureMessage(p, Lines(message));
    p.summary = "brantok: " + OneLine(message);
    // A script that reads or checks a chip tells "not blank" apart from
    // "could not look".
    return FinalStep(screen,
                     request.mode == Mode::kProgram ? kExitProgrammingFailed : kExitNotStarted);
  }

  ShowPortNotice(screen, p.opener.Notice());
  IcspLines lines{*uart, p.time, p.timing};
  const uint16_t base = p.PortBase;
  WaitUnits(p.time, p.timing.Time3);
  InitUart(lines, base);
  EnterProgramMode(lines, base);
  // The chip is identified first: its family decides how it is erased.
  const uint16_t device_id = ReadDeviceId(lines, base);
  if (request.mode == Mode::kProgram) {
    EraseChip(lines, base, IdentifyDevice(device_id).family);
    EnterProgramMode(lines, base);
    RunFailure failure;
    const bool verified = ProgramChip(lines, base, p.image, screen, p.keys, device_id, &failure);
    p.summary = RunSummary(device_id, request.file, verified, failure);
    return FinalStep(screen, verified ? kExitProgrammed : kExitProgrammingFailed);
  }

  // Reading and the blank check: read commands only. With the data line
  // stuck at one level no chip answers: there is nothing to read into a file,
  // and cells that read erased prove nothing.
  if (NoChipAnswers(device_id)) {
    ShowDevice(screen, device_id);
    SetPower(lines, base, false);
    MessageBlock(screen, kRed,
                 {"                    MIKRORADIC SE NEHLASI (ID " + Hex(device_id, 4) + ").",
                  "         Ujistete se, ze je vse spravne pripojeno a zapnuto."});
    p.summary = "brantok: mikroradic se nehlasi (ID " + Hex(device_id, 4) + "), " +
                (request.mode == Mode::kRead ? "nic nebylo precteno" : "prazdnotu nelze overit");
    p.keys.ReadKey();
    return FinalStep(screen, kExitProgrammingFailed);
  }
  const ChipContents contents = ReadChip(lines, base, device_id, screen);
  SetPower(lines, base, false);
  const std::string chip = ChipText(device_id);
  int exit_code = kExitProgrammed;
  if (request.mode == Mode::kRead) {
    std::vector<std::string> shown = {"                    OBSAH MIKRORADICE JE PRECTEN.",
                                      "               Soubor: " + request.file};
    std::string protection;
    if (contents.code_protected || contents.eeprom_protected) {
      protection = contents.code_protected ? "pamet programu" : "";
      if (contents.eeprom_protected) protection += protection.empty() ? "EEPROM" : " a EEPROM";
      shown.push_back("      Mikroradic je chranen proti cteni (" + protection + "):");
      shown.push_back("      soubor obsahuje to, co cip vydal (chranena mista ctou nuly).");
    }
    if (WriteTextFile(request.file, ChipHexText(contents))) {
      MessageBlock(screen, kCyan, shown);
      p.summary = "brantok: " + chip + " precten do souboru " + request.file;
      if (!protection.empty()) {
        p.summary += " (chranen proti cteni: " + protection + ", obsah jak ho cip vydal)";
      }
    } else {
      MessageBlock(screen, kRed, {"            SOUBOR SE NEPODARILO ZAPSAT: " + request.file});
      p.summary = "brantok: soubor " + request.file + " nelze zapsat";
      exit_code = kExitNotStarted;
    }
  } else {
    const NonBlank found = FirstNonBlank(contents);
    if (found.found) {
      const std::string where = Hex(found.address, 4) + " obsahuje " + Hex(found.value, 4);
      MessageBlock(screen, kRed,
                   {"                    MIKRORADIC NENI PRAZDNY.",
                    "               Prvni neprazdna adresa " + where});
      p.summary = "brantok: " + chip + " neni prazdny, prvni neprazdna adresa " + where;
      exit_code = kExitProgrammingFailed;
    } else {
      MessageBlock(screen, kCyan, {"                    MIKRORADIC JE PRAZDNY."});
      p.summary = "brantok: " + chip + " je prazdny";
    }
  }
  p.keys.ReadKey();
  return FinalStep(screen, exit_code);
}

}  // namespace brantok
