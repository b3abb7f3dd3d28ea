#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace gpsim_board {

bool PtyPort::Open(const std::string& link_path) {
  Close();
  if (!pair_.Open()) return false;
  // Replace whatever an earlier run left at the link (a stale link or nothing).
  unlink(link_path.c_str());
  if (symlink(pair_.slave_path().c_str(), link_path.c_str()) != 0) {
    Close();
    return false;
  }
  link_path_ = link_path;
  return true;
}

void PtyPort::Close() {
  if (!link_path_.empty()) unlink(link_path_.c_str());
  link_path_.clear();
  pair_.Close();
}

size_t PtyPort::Read(uint8_t* buffer, size_t size) {
  if (pair_.master() < 0) return 0;
  const ssize_t n = read(pair_.master(), buffer, size);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool PtyPort::Write(uint8_t byte) {
  if (pair_.master() < 0) return false;
  for (;;) {
    const ssize_t n = write(pair_.master(), &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    // A host that reads nothing fills the queue: the byte is lost, as on a
    // line nobody listens to.
    return false;
  }
}

bool PtyPort::WaitReadable(int64_t timeout_ns) {
  if (pair_.master() < 0) return false;
  if (timeout_ns < 0) timeout_ns = 0;
  pollfd p{pair_.master(), POLLIN, 0};
  const timespec timeout{static_cast<time_t>(timeout_ns / 1'000'000'000),
                         static_cast<long>(timeout_ns % 1'000'000'000)};
  return ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & POLLIN);
}

int PtyPort::LineBaud() const {
  const int baud = pair_.slave() >= 0 ? TtyOutputBaud(pair_.slave()) : 0;
  return baud > 0 ? baud : 9600;
}

void PtyPort::DropStaleClaim() {
  if (pair_.slave() >= 0) ioctl(pair_.slave(), TIOCNXCL);
}

}  // namespace gpsim_board
