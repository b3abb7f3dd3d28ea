// brantok: programs a PIC16F870..877 or PIC16F873A..877A through an ICSP
// module on a serial port.
//   brantok file.hex [1|2|3|4|/dev/ttyXXX|ftdi[:SERIAL|@BUSPATH][,ttl]]
//   brantok --help | --version
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "emergency_stop.h"
#include "ftdi_bitbang_registers.h"
#include "libftdi_device.h"
#include "linux_uart_opener.h"
#include "linux_uart_registers.h"
#include "monotonic_time_source.h"
#include "startup.h"
#include "terminal_session.h"

int main(int argc, char** argv) {
  using namespace brantok;
  const std::vector<std::string> args = Arguments(argc, argv);
  if (AnswerAtOnce(args)) return kExitProgrammed;
  // Checked before anything is drawn or the port is touched.
  if (!TerminalFitsTheScreen(STDOUT_FILENO)) return kExitNotStarted;
  LinuxUartRegisters uart;
  uart.set_port_listener([](int fd) { emergency::WatchPort(fd); });
  MonotonicTimeSource time;
  LibFtdiDevice ftdi_device;
  FtdiBitbangRegisters ftdi(ftdi_device, time.unit_nanoseconds());
  LinuxUartOpener opener(uart, &ftdi);
  emergency::WatchLinesFromThread([&ftdi] { ftdi.StopNow(); });
  time.MeasureWakeLateness();
  int exit_code = 0;
  std::string summary;
  {
    TerminalSession session;
    Programmer programmer(time, session.screen(), session.keys(), opener);
    exit_code = RunBrantok(args, programmer);
    // An adapter that failed during the run gave no true data from then on:
    // cells that happened to read as expected prove nothing.
    if (!ftdi.error().empty() && ftdi.error() != opener.open_message() &&
        exit_code == kExitProgrammed) {
      exit_code = kExitProgrammingFailed;
      programmer.summary = "brantok: " + ftdi.error() + ", vysledek nelze overit";
    }
    uart.Close();  // lines safe before the terminal is given back
    ftdi.Close();
    session.End();
    summary = programmer.summary;
  }
  // What happened stays readable once the screen is given back, in a
  // terminal and in a script alike.
  if (!summary.empty()) std::printf("%s\n", summary.c_str());
  std::fflush(stdout);
  // A port that opened but refused a line service: the screen cannot tell.
  for (const std::string* error : {&uart.error(), &ftdi.error()}) {
    if (!error->empty() && *error != opener.open_message()) {
      std::fprintf(stderr, "brantok: %s\n", error->c_str());
    }
  }
  // A serial port on a USB adapter: said on the screen, and here once more.
  if (!opener.Notice().empty()) std::fprintf(stderr, "brantok: %s\n", opener.Notice().c_str());
  return exit_code;
}
