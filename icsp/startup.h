// brantok's main sequence: calibration report, command line and port menu,
// HEX load, UART and chip preparation, then the programming run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory_image.h"
#include "text_screen.h"
#include "time_source.h"
#include "timing.h"
#include "uart_registers.h"

namespace brantok {

// Opens the UART at an I/O base once the port is chosen and the HEX file has
// loaded. On failure it gives nullptr and a message naming the device and the
// cause (its lines separated by line feeds).
class UartOpener {
 public:
  virtual ~UartOpener() = default;
  // The device named on the command line instead of a COM number; the next
  // OpenUart opens it, whatever the base.
  virtual void UseDevice(const std::string& path) { (void)path; }
  // True for a port parameter that names a device of this opener's own (such
  // as a USB adapter chosen by name) rather than a COM number; it is then
  // handed to UseDevice like a device path.
  virtual bool NamesDevice(std::string_view parameter) const {
    (void)parameter;
    return false;
  }
  // Something the user should know about the port that opened (at most a
  // few lines separated by line feeds), or empty.
  virtual std::string Notice() const { return ""; }
  virtual UartRegisters* OpenUart(uint16_t base, std::string& message) = 0;
};

// One code per kind of outcome, the same in every mode.
enum ExitCode : int {
  kExitProgrammed = 0,         // programmed and verified; read; blank
  kExitProgrammingFailed = 1,  // a verification failed; not blank
  kExitNotStarted = 2,         // usage error, or a terminal smaller than 80 x 25
  kExitFileError = 3,          // HEX file not loaded, or the output file not writable
  kExitPortError = 4,          // the port did not open
  kExitNoChip = 5,             // no chip answers (the data line stays at one level)
  kExitFileRefused = 6,        // the file does not fit the chip; nothing erased
  kExitCancelled = 7,          // Esc in the port menu, or "no" to the question before the erase
};

// What `brantok --help` and `brantok --version` print.
std::string HelpText();
std::string VersionText();

// True for a port parameter that names a device (it holds a '/'), such as
// /dev/ttyUSB0, rather than a COM number.
bool IsDevicePath(std::string_view parameter);

// What the run works with, and what it chose (for the caller and for tests).
struct Programmer {
  Programmer(TimeSource& time_source, TextScreen& text_screen, Keyboard& keyboard,
             UartOpener& uart_opener)
      : time(time_source), screen(text_screen), keys(keyboard), opener(uart_opener) {}

  TimeSource& time;
  TextScreen& screen;
  Keyboard& keys;
  UartOpener& opener;

  int32_t CalibrationCount = 0;
  Timing timing;
  uint16_t PortBase = 0;
  MemoryImage image;
  // What to tell after the screen is given back: a line for each warning
  // given before the erase, then one line that tells how the run ended
  // (empty when the usage lines are still on the screen).
  std::string summary;
};

// args are the command-line parameters without the program name: the HEX
// file, and optionally the COM port number "1" to "4" or a device path;
// --yes and --force may stand anywhere among them.
// Returns the exit code.
int RunBrantok(const std::vector<std::string>& args, Programmer& programmer);

}  // namespace brantok
