#include "startup.h"

#include <cctype>

#include "device_id.h"
#include "hex_reader.h"
#include "icsp_commands.h"
#include "line_driver.h"
#include "programming_sequence.h"

namespace brantok {

namespace {

constexpr int kGrey = 7;
constexpr int kRed = 12;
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

}  // namespace

int RunBrantok(const std::vector<std::string>& args, Programmer& p) {
  TextScreen& screen = p.screen;
  screen.Window(1, 1, TextScreen::kColumns, TextScreen::kRows);
  screen.ClearWindow();
  CalibrationReport(p);

  p.PortBase = 0;
  if (args.empty() || args.size() > 2) {
    Usage(screen);
    return kExitNotStarted;
  }
  if (args.size() == 2) p.PortBase = PortBaseForParameter(args[1]);
  if (p.PortBase == 0) p.PortBase = PortMenu(screen, p.keys);
  if (p.PortBase == 0) return FinalStep(screen, kExitNotStarted);

  screen.ClearWindow();
  Line(screen, "Nacita se HEX soubor");
  if (!LoadHexFile(p.image, args[0])) {
    FailureMessage(p, {"                           Soubor bud neexistuje nebo",
                       "                byl predlozen nebo soubor nepodporovaneho typu.",
                       "                         Programovani nemuze pokracovat."});
    return FinalStep(screen, kExitNotStarted);
  }

  // The port device is opened only now: the UART stays untouched until a
  // HEX file has loaded.
  std::string message;
  UartRegisters* uart = p.opener.OpenUart(p.PortBase, message);
  if (uart == nullptr) {
    FailureMessage(p, {message});
    return FinalStep(screen, kExitProgrammingFailed);
  }

  IcspLines lines{*uart, p.time, p.timing};
  const uint16_t base = p.PortBase;
  WaitUnits(p.time, p.timing.Time3);
  InitUart(lines, base);
  EnterProgramMode(lines, base);
  // The chip is identified first: its family decides how it is erased.
  const uint16_t device_id = ReadDeviceId(lines, base);
  EraseChip(lines, base, IdentifyDevice(device_id).family);
  EnterProgramMode(lines, base);
  const bool verified = ProgramChip(lines, base, p.image, screen, p.keys, device_id);
  return FinalStep(screen, verified ? kExitProgrammed : kExitProgrammingFailed);
}

}  // namespace brantok
