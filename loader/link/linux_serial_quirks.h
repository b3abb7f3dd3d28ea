// The two Linux serial facilities that glibc's <termios.h> does not reach:
// arbitrary rates (termios2 with BOTHER) and the driver's low-latency flag
// (serial_struct). They live alone in their own file because the kernel's
// termios2 headers and glibc's termios declare the same names differently and
// cannot be included together.
#pragma once

namespace quilmet::linux_serial {

// Sets input and output rate of the open tty `fd` to `baud` through BOTHER and
// reads it back. True if the driver took a rate within 3 % of the request.
bool SetArbitraryBaud(int fd, int baud);

// Asks the driver to hand received bytes on without delay (ASYNC_LOW_LATENCY).
// False where the driver has no such setting (pseudo-terminals) or refuses it.
bool RequestLowLatency(int fd);

}  // namespace quilmet::linux_serial
