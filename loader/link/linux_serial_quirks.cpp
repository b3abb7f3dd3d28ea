// Only kernel headers here (see linux_serial_quirks.h for why).
#include "link/linux_serial_quirks.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace quilmet::linux_serial {

bool SetArbitraryBaud(int fd, int baud) {
  if (baud <= 0) return false;
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(baud);
  settings.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(fd, TCSETS2, &settings) != 0) return false;
  struct termios2 taken {};
  if (ioctl(fd, TCGETS2, &taken) != 0) return false;
  const long difference = static_cast<long>(taken.c_ospeed) - baud;
  const long tolerance = baud * 3L / 100;
  return difference <= tolerance && difference >= -tolerance;
}

bool RequestLowLatency(int fd) {
  struct serial_struct serial {};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
  if (serial.flags & ASYNC_LOW_LATENCY) return true;
  serial.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

}  // namespace quilmet::linux_serial
