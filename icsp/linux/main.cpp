// brantok: programs a PIC16F870..877 through an ICSP module on a serial port.
//   brantok file.hex [1|2|3|4]
#include <cstdio>

#include "emergency_stop.h"
#include "linux_uart_opener.h"
#include "linux_uart_registers.h"
#include "monotonic_time_source.h"
#include "startup.h"
#include "terminal_session.h"

int main(int argc, char** argv) {
  using namespace brantok;
  LinuxUartRegisters uart;
  uart.set_port_listener([](int fd) { emergency::WatchPort(fd); });
  LinuxUartOpener opener(uart);
  MonotonicTimeSource time;
  time.MeasureWakeLateness();
  int exit_code = 0;
  {
    TerminalSession session;
    Programmer programmer(time, session.screen(), session.keys(), opener);
    exit_code = RunBrantok(Arguments(argc, argv), programmer);
    uart.Close();  // lines safe before the terminal is given back
    session.End();
  }
  // A port that opened but refused a line service: the screen cannot tell.
  if (!uart.error().empty() && uart.error() != opener.open_message()) {
    std::fprintf(stderr, "brantok: %s\n", uart.error().c_str());
  }
  return exit_code;
}
