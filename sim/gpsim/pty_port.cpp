#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace gpsim_board {

bool PtyPort::Open(const std::string& link_path) {
  Close();
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(slave, TCSANOW, &t);
  }
  master_fd_ = master;
  slave_fd_ = slave;
  slave_path_ = name;
  // Replace whatever an earlier run left at the link (a stale link or nothing).
  unlink(link_path.c_str());
  if (symlink(slave_path_.c_str(), link_path.c_str()) != 0) {
    Close();
    return false;
  }
  link_path_ = link_path;
  return true;
}

void PtyPort::Close() {
  if (!link_path_.empty()) unlink(link_path_.c_str());
  link_path_.clear();
  for (int* fd : {&master_fd_, &slave_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

size_t PtyPort::Read(uint8_t* buffer, size_t size) {
  if (master_fd_ < 0) return 0;
  const ssize_t n = read(master_fd_, buffer, size);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool PtyPort::Write(uint8_t byte) {
  if (master_fd_ < 0) return false;
  for (;;) {
    const ssize_t n = write(master_fd_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    // A host that reads nothing fills the queue: the byte is lost, as on a
    // line nobody listens to.
    return false;
  }
}

bool PtyPort::WaitReadable(int64_t timeout_ns) {
  if (master_fd_ < 0) return false;
  if (timeout_ns < 0) timeout_ns = 0;
  pollfd p{master_fd_, POLLIN, 0};
  const timespec timeout{static_cast<time_t>(timeout_ns / 1'000'000'000),
                         static_cast<long>(timeout_ns % 1'000'000'000)};
  return ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & POLLIN);
}

int PtyPort::LineBaud() const {
  const int baud = slave_fd_ >= 0 ? TtyOutputBaud(slave_fd_) : 0;
  return baud > 0 ? baud : 9600;
}

void PtyPort::DropStaleClaim() {
  if (slave_fd_ >= 0) ioctl(slave_fd_, TIOCNXCL);
}

}  // namespace gpsim_board
