// Only kernel headers here: termios2 and glibc's termios declare the same names
// differently and cannot share a file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace gpsim_board {

int TtyOutputBaud(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  if ((t.c_cflag & CBAUD) == BOTHER) return static_cast<int>(t.c_ospeed);
  struct Rate {
    unsigned code;
    int baud;
  };
  static constexpr Rate kRates[] = {
      {B1200, 1200},       {B2400, 2400},       {B4800, 4800},       {B9600, 9600},
      {B19200, 19200},     {B38400, 38400},     {B57600, 57600},     {B115200, 115200},
      {B230400, 230400},   {B460800, 460800},   {B500000, 500000},   {B576000, 576000},
      {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
      {B2000000, 2000000},
  };
  for (const Rate& rate : kRates) {
    if ((t.c_cflag & CBAUD) == rate.code) return rate.baud;
  }
  return 0;
}

}  // namespace gpsim_board
