#include "startup.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "chip_reader.h"
#include "device_id.h"
#include "file_check.h"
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
constexpr uint16_t kWordBits = 0x3FFF;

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
  Line(screen, "     (Esc) - konec");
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
  screen.LineEnd();
  Line(screen, kAnyKeyPrompt);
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

// A device ID that no chip gives: the data line stuck at 0 or at 1.
bool NoChipAnswers(uint16_t device_id) {
  return device_id == 0 || device_id == MemoryImage::kErasedWord;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// "PIC16F877A rev. 8", or the raw ID of a chip that was not identified.
std::string ChipText(uint16_t device_id) {
  const std::string name = DeviceName(device_id);
  if (name.empty()) return "neidentifikovany mikroradic s ID " + std::to_string(device_id);
  return name + " rev. " + std::to_string(DeviceRevision(device_id));
}

// What the run says of the configuration word: the bits that the chip does
// not have read 1, whatever the file gave them.
std::string ConfigurationNote(const MemoryImage& image, const RunReport& report,
                              ChipFamily family) {
  if (!image.Config().present) return " (bez konfiguracniho slova: zustalo 0x3FFF)";
  if (!report.config_read) return "";
  const uint16_t written = image.Config().value & kWordBits;
  const uint16_t missing =
      static_cast<uint16_t>((written ^ report.config) & kWordBits & ~ConfigurationBits(family));
  if (missing == 0) return "";
  return " (konfigurace " + HexNumber(written, 4) + " se cte jako " + HexNumber(report.config, 4) +
         ": bity " + HexNumber(missing, 4) + " tento mikroradic nema)";
}

std::string RunSummary(uint16_t device_id, const std::string& file, bool verified,
                       const RunReport& report, const MemoryImage& image) {
  const ChipFamily family = IdentifyDevice(device_id).family;
  if (verified) {
    return "brantok: " + ChipText(device_id) + " naprogramovan a overen ze souboru " + file +
           ConfigurationNote(image, report, family);
  }
  const RunFailure& failure = report.failure;
  std::string where;
  switch (failure.stage) {
    case RunStage::kProgramMemory:
      where = "overovani FLASH na adrese " + HexNumber(failure.address, 4);
      break;
    case RunStage::kEeprom:
      where =
          "overovani EEPROM na adrese " + HexNumber(failure.address - MemoryImage::kEepromFirst, 2);
      break;
    case RunStage::kIdLocations:
      where = std::string(failure.read_back ? "kontrole ID po programovani" : "zapisu ID") +
              " na adrese " + HexNumber(failure.address, 4);
      break;
    case RunStage::kConfiguration:
      where = std::string(failure.read_back ? "kontrole konfigurace po programovani"
                                            : "zapisu konfigurace") +
              " na adrese " + HexNumber(failure.address, 4);
      break;
    case RunStage::kNone:
      where = "programovani";
      break;
  }
  if (failure.values_known) {
    // Only the bits that the location has count: the difference shown is theirs.
    where += ": ocekavano " + HexNumber(failure.expected & failure.bits, 4) + ", precteno " +
             HexNumber(failure.read & failure.bits, 4) + ", lisi se bity " +
             HexNumber((failure.expected ^ failure.read) & failure.bits, 4);
  }
  if (NoChipAnswers(device_id)) where += ", mikroradic se nehlasi";
  return "brantok: CHYBA pri " + where + " (" + ChipText(device_id) + ", soubor " + file + ")";
}

}  // namespace

std::string HelpText() {
  return "Usage: brantok FILE.hex [PORT]\n"
         "       brantok [--yes] [--force] FILE.hex [PORT]\n"
         "       brantok --read FILE.hex [PORT]\n"
         "       brantok --blank-check [PORT]\n"
         "       brantok --help | --version\n"
         "\n"
         "Programs a PIC16F870..877 or PIC16F873A..877A through an ICSP module on a\n"
         "serial port (DTR clock, RTS data, DSR data back, break for the programming\n"
         "voltage): identifies the chip, erases it, then writes and verifies program\n"
         "memory, data EEPROM, the ID locations and the configuration word from an\n"
         "Intel HEX file, and reads the ID locations and the configuration word back.\n"
         "The configuration word is compared on the bits that the chip has (bit 10\n"
         "reads 1 on the 870..877, bits 12, 5 and 4 on the A parts).\n"
         "\n"
         "Before the erase the file is checked against the chip. brantok refuses it\n"
         "(nothing erased, exit 6) when it has words beyond the chip's program memory,\n"
         "EEPROM or configuration space, words with bits above 14, records above 64K,\n"
         "a configuration word written for the other family (an A part's on a\n"
         "PIC16F870..877, or the reverse) or no end record. It then says what the\n"
         "erase loses, and asks (a = yes; n or Esc = no, exit 7): the erased\n"
         "configuration word 0x3FFF (RC oscillator, watchdog on, low-voltage\n"
         "programming on: RB3 is PGM) when the file has none; a bootloader in the\n"
         "chip's top 512 words (0x1E00-0x1FFF on 8K parts) when the file has nothing\n"
         "there; a code-protected chip's contents.\n"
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
         "  --yes            answer the question before the erase with yes (for\n"
         "                   scripts); the warnings are still shown and printed\n"
         "  --force          program a file that the checks refuse: what fits the\n"
         "                   chip is written as the file gives it, and the warning\n"
         "                   is still shown, printed and asked about\n"
         "  --read FILE.hex  read the chip into FILE.hex instead of programming it:\n"
         "                   program memory and data EEPROM (as large as the chip\n"
         "                   identifies), the ID locations and the configuration\n"
         "                   word, as Intel HEX (INHX32: words at byte address\n"
         "                   2 x word, IDs at 0x4000, configuration at 0x400E,\n"
         "                   EEPROM at 0x4200 + 2 x n; erased blocks left out).\n"
         "                   brantok programs the file back unchanged. Only read\n"
         "                   commands go to the chip; a code-protected chip reads\n"
         "                   as it gives itself (zeros), and the screen says so.\n"
         "                   FILE.hex is checked for writing before the chip is\n"
         "                   read; when no chip answers, no file is written.\n"
         "  --blank-check    check that program memory, EEPROM, the ID locations\n"
         "                   and the configuration word are erased; read commands\n"
         "                   only. Names the first address that is not (EEPROM\n"
         "                   byte n as 0x2100 + n) and says when the chip is\n"
         "                   code-protected.\n"
         "  --help           print this text and exit\n"
         "  --version        print the version and exit\n"
         "\n"
         "The screen needs a terminal of at least 80 x 25 characters. Every wait for a\n"
         "key says so on the screen. After the last key the terminal is given back\n"
         "and brantok prints the warnings given before the erase, then one line that\n"
         "tells the outcome (chip, revision and file, or the failed stage and\n"
         "address), also when standard output is not a terminal. Ctrl-C, Ctrl-Z,\n"
         "Ctrl-\\, SIGTERM and SIGHUP switch the programming voltage off and end\n"
         "brantok with 128 + the signal number.\n"
         "\n"
         "Exit status: (the same in every mode)\n"
         "  0  programmed and verified; read; blank\n"
         "  1  a verification failed; not blank\n"
         "  2  usage error; a terminal smaller than 80 x 25\n"
         "  3  the HEX file could not be loaded; the output file cannot be written\n"
         "  4  the port did not open\n"
         "  5  no chip answers\n"
         "  6  the file does not fit the chip (nothing erased)\n"
         "  7  cancelled: Esc in the port menu, or no to the question before the erase\n";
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
  std::string port;
  bool has_port = false;
  bool yes = false;    // the question before the erase is answered yes
  bool force = false;  // a file that the checks refuse goes on with the warning
};

Request ParseRequest(const std::vector<std::string>& all_args) {
  Request r;
  std::vector<std::string> args;
  for (const std::string& arg : all_args) {
    if (arg == "--yes") {
      r.yes = true;
    } else if (arg == "--force") {
      r.force = true;
    } else {
      args.push_back(arg);
    }
  }
  size_t first_port = 1;  // index of the port parameter when there is one
  if (!args.empty() && args[0] == "--read") {
    r.mode = Mode::kRead;
    r.valid = args.size() == 2 || args.size() == 3;
    if (args.size() >= 2) r.file = args[1];
    first_port = 2;
  } else if (!args.empty() && args[0] == "--blank-check") {
    r.mode = Mode::kBlankCheck;
    r.valid = args.size() == 1 || args.size() == 2;
  } else {
    r.valid = !args.empty() && args.size() <= 2;
    if (!args.empty()) r.file = args[0];
  }
  if (r.valid && args.size() == first_port + 1) {
    r.has_port = true;
    r.port = args[first_port];
  }
  return r;
}

// Rows 20 to 24, as the run's closing blocks are drawn, with the key prompt
// on the last row.
void MessageBlock(TextScreen& screen, int colour, const std::vector<std::string>& lines) {
  screen.Window(1, 20, TextScreen::kColumns, 24);
  screen.TextColor(colour);
  for (const std::string& text : lines) Line(screen, text);
  screen.TextColor(kGrey);
  AnyKeyPrompt(screen);
}

// Whether a file can be written at path, found without changing what is
// there: an existing file is opened for update, a new one created and
// removed again. A device or a pipe is left to the write itself.
bool CanWriteFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status)) {
    if (std::filesystem::is_directory(status)) return false;
    if (!std::filesystem::is_regular_file(status)) return true;
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  std::filesystem::remove(path, error);
  return true;
}

// A file that could not be written whole is removed: a HEX file cut short
// after a record loads without complaint and would program part of a chip.
// A regular file is written beside its place and then put there, so that an
// older file of that name (an earlier backup) stays whole until the new one
// is. (A device or a pipe named as the file is written directly.)
bool WriteTextFile(const std::string& path, const std::string& text) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  const bool replace = !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
  const std::string target = replace ? path + ".brantok-new" : path;
  std::FILE* file = std::fopen(target.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) == 0 && written) {
    if (!replace) return true;
    std::filesystem::rename(target, path, error);
    if (!error) return true;
  }
  if (std::filesystem::is_regular_file(target, error)) std::filesystem::remove(target, error);
  return false;
}

bool IsYes(int key) {
  return key == 'a' || key == 'A' || key == 'y' || key == 'Y';
}
bool IsNo(int key) {
  return key < 0 || key == kEscape || key == 'n' || key == 'N';
}

void FindingLines(TextScreen& screen, const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    for (size_t i = 0; i < finding.lines.size(); ++i) {
      Line(screen, (i == 0 ? "  - " : "    ") + finding.lines[i]);
    }
  }
}

std::string WarningLines(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings)
    text += "brantok: varovani: " + FindingText(finding) + "\n";
  return text;
}

// The checks before the erase, with the lines off while the user reads
// them. Gives the exit code that ends the run there, or -1 to go on (the
// chip back in programming mode).
int CheckBeforeErase(Programmer& p, IcspLines& lines, const Request& request,
                     const HexReadState& facts, uint16_t device_id, std::string& warnings,
                     bool& forced) {
  TextScreen& screen = p.screen;
  const uint16_t base = p.PortBase;
  const ChipSizes sizes = IdentifyDevice(device_id);
  const std::string chip = ChipText(device_id);
  const std::vector<Finding> problems =
      FileProblems(p.image, facts, sizes, !DeviceName(device_id).empty());
  std::vector<Finding> losses;
  // A chip that does not answer has nothing that could be read before.
  if (!NoChipAnswers(device_id)) {
    const ChipBeforeErase before =
        ReadBeforeErase(lines, base, sizes, !FileHasTopBlock(p.image, sizes));
    losses = EraseLosses(p.image, sizes, before);
  }
  // What was read through lines that have gone is no chip's answer.
  if (lines.uart.LinesLost()) {
    SetPower(lines, base, false);
    MessageBlock(screen, kRed,
                 {"                       !!! NASTALA CHYBA V PROGRAMOVANI !!!",
                  "         Spojeni s mikroradicem se ztratilo, nic nebylo vymazano."});
    p.summary = "brantok: spojeni s mikroradicem " + chip +
                " se ztratilo pred vymazanim, nic nebylo vymazano ani naprogramovano";
    p.keys.ReadKey();
    return kExitProgrammingFailed;
  }
  if (problems.empty() && losses.empty()) return -1;
  SetPower(lines, base, false);
  screen.LineEnd();
  if (!problems.empty() && !request.force) {
    screen.TextColor(kRed);
    Line(screen, "  SOUBOR " + request.file + " NEODPOVIDA MIKRORADICI " + chip + ":");
    FindingLines(screen, problems);
    screen.LineEnd();
    Line(screen, "  Nic nebylo vymazano. Pouzijte soubor pro tento mikroradic, nebo spustte");
    Line(screen, "  brantok s --force: zapise se, co se do mikroradice vejde, jak to soubor dava.");
    screen.TextColor(kGrey);
    screen.LineEnd();
    Line(screen, kAnyKeyPrompt);
    p.keys.ReadKey();
    p.summary = WarningLines(problems) + "brantok: soubor " + request.file +
                " neodpovida mikroradici " + chip +
                ", nic nebylo vymazano ani naprogramovano (--force ho pusti)";
    return kExitFileRefused;
  }
  forced = !problems.empty();
  std::vector<Finding> warned = problems;
  warned.insert(warned.end(), losses.begin(), losses.end());
  warnings = WarningLines(warned);
  screen.TextColor(kYellow);
  Line(screen, "  PRED VYMAZANIM MIKRORADICE " + chip + ":");
  FindingLines(screen, warned);
  screen.TextColor(kGrey);
  screen.LineEnd();
  if (request.yes) {
    Line(screen, "  Pokracuje se (--yes).");
  } else {
    Line(screen, "  Vymazat mikroradic a programovat? (a = ano, n nebo Esc = ne)");
    for (;;) {
      const int key = p.keys.ReadKey();
      if (IsYes(key)) break;
      if (IsNo(key)) {
        p.summary =
            warnings + "brantok: zruseno pred vymazanim, mikroradic " + chip + " zustal, jak byl";
        return kExitCancelled;
      }
    }
  }
  screen.Window(1, 1, TextScreen::kColumns, TextScreen::kRows);
  screen.ClearWindow();
  EnterProgramMode(lines, base);
  return -1;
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
  const bool device_path =
      request.has_port && (IsDevicePath(request.port) || p.opener.NamesDevice(request.port));
  if (device_path) {
    p.PortBase = PortBaseForCom(1);
  } else if (request.has_port) {
    p.PortBase = PortBaseForParameter(request.port);
  }
  if (p.PortBase == 0) p.PortBase = PortMenu(screen, p.keys);
  if (p.PortBase == 0) {
    p.summary = "brantok: port nebyl vybran, nic nebylo naprogramovano";
    return FinalStep(screen, kExitCancelled);
  }

  screen.ClearWindow();
  HexReadState facts;
  if (request.mode == Mode::kProgram) {
    Line(screen, "Nacita se HEX soubor");
    if (!LoadHexFile(p.image, request.file, &facts)) {
      FailureMessage(p, {"                           Soubor bud neexistuje nebo",
                         "                byl predlozen nebo soubor nepodporovaneho typu.",
                         "                         Programovani nemuze pokracovat."});
      p.summary = "brantok: soubor " + request.file +
                  " nelze nacist (neexistuje nebo neni Intel HEX), nic nebylo naprogramovano";
      return FinalStep(screen, kExitFileError);
    }
  } else if (request.mode == Mode::kRead && !CanWriteFile(request.file)) {
    // Found before a read that may take minutes, not after it.
    FailureMessage(p, {"            SOUBOR NELZE ZAPSAT: " + request.file,
                       "            Zvolte jiny soubor nebo adresar. Mikroradic nebyl cten."});
    p.summary = "brantok: soubor " + request.file + " nelze zapsat, nic nebylo precteno";
    return FinalStep(screen, kExitFileError);
  }

  // The port device is opened only now: the UART stays untouched until a
  // HEX file has loaded.
  std::string message;
  if (device_path) p.opener.UseDevice(request.port);
  UartRegisters* uart = p.opener.OpenUart(p.PortBase, message);
  if (uart == nullptr) {
    FailureMessage(p, Lines(message));
    p.summary = "brantok: " + OneLine(message);
    return FinalStep(screen, kExitPortError);
  }

  ShowPortNotice(screen, p.opener.Notice());
  IcspLines lines{*uart, p.time, p.timing};
  const uint16_t base = p.PortBase;
  WaitUnits(p.time, p.timing.Time3);
  InitUart(lines, base);
  EnterProgramMode(lines, base);
  // The chip is identified first: its family decides how it is erased, and
  // the file is checked against it.
  const uint16_t device_id = ReadDeviceId(lines, base);
  if (request.mode == Mode::kProgram) {
    std::string warnings;
    bool forced = false;
    const int stop = CheckBeforeErase(p, lines, request, facts, device_id, warnings, forced);
    if (stop >= 0) return FinalStep(screen, stop);
    EraseChip(lines, base, IdentifyDevice(device_id).family);
    EnterProgramMode(lines, base);
    RunReport report;
    const bool verified = ProgramChip(lines, base, p.image, screen, p.keys, device_id, &report);
    p.summary = warnings + RunSummary(device_id, request.file, verified, report, p.image);
    // What was written is what fitted, not the whole file.
    if (forced) p.summary += " (--force: zapsano jen, co se veslo, viz varovani)";
    if (verified) return FinalStep(screen, kExitProgrammed);
    return FinalStep(screen, NoChipAnswers(device_id) ? kExitNoChip : kExitProgrammingFailed);
  }

  // Reading and the blank check: read commands only. With the data line
  // stuck at one level no chip answers: there is nothing to read into a file,
  // and cells that read erased prove nothing.
  if (NoChipAnswers(device_id)) {
    ShowDevice(screen, device_id);
    SetPower(lines, base, false);
    MessageBlock(screen, kRed,
                 {"                    MIKRORADIC SE NEHLASI (ID " + HexNumber(device_id, 4) + ").",
                  "         Ujistete se, ze je vse spravne pripojeno a zapnuto."});
    p.summary = "brantok: mikroradic se nehlasi (ID " + HexNumber(device_id, 4) + "), " +
                (request.mode == Mode::kRead ? "nic nebylo precteno" : "prazdnotu nelze overit");
    p.keys.ReadKey();
    return FinalStep(screen, kExitNoChip);
  }
  const ChipContents contents = ReadChip(lines, base, device_id, screen);
  SetPower(lines, base, false);
  const std::string chip = ChipText(device_id);
  std::string protection;
  if (contents.code_protected || contents.eeprom_protected) {
    protection = contents.code_protected ? "pamet programu" : "";
    if (contents.eeprom_protected) protection += protection.empty() ? "EEPROM" : " a EEPROM";
  }
  int exit_code = kExitProgrammed;
  if (request.mode == Mode::kRead) {
    std::vector<std::string> shown = {"                    OBSAH MIKRORADICE JE PRECTEN.",
                                      "               Soubor: " + request.file};
    if (!protection.empty()) {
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
      exit_code = kExitFileError;
    }
  } else {
    const NonBlank found = FirstNonBlank(contents);
    if (found.found) {
      const std::string where =
          HexNumber(found.address, 4) + " obsahuje " + HexNumber(found.value, 4);
      std::vector<std::string> shown = {"                    MIKRORADIC NENI PRAZDNY.",
                                        "               Prvni neprazdna adresa " + where};
      if (!protection.empty()) {
        shown.push_back("               Je chranen proti cteni (" + protection +
                        "): cte se nulami.");
        shown.push_back("               Vymaze ho az programovani (brantok soubor.hex).");
      }
      MessageBlock(screen, kRed, shown);
      p.summary = "brantok: " + chip + " neni prazdny, prvni neprazdna adresa " + where;
      if (!protection.empty()) {
        p.summary += " (chranen proti cteni: " + protection + ")";
      }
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
