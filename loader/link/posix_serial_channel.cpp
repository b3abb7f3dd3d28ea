#include "link/posix_serial_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "link/linux_serial_quirks.h"

namespace quilmet {

namespace {

struct StandardRate {
  int baud;
  speed_t code;
};

constexpr StandardRate kStandardRates[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000},
};

// The termios constant for `baud`, or B0 when the rate has none.
speed_t StandardRateCode(int baud) {
  for (const StandardRate& rate : kStandardRates) {
    if (rate.baud == baud) return rate.code;
  }
  return B0;
}

long long NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void PauseMicroseconds(long us) {
  timespec pause{0, us * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace

void PosixSerialChannel::NoteFailure(OpenFailure::Step step, int error) {
  if (open_failure_.step == OpenFailure::Step::None) open_failure_ = {step, error};
}

bool PosixSerialChannel::Open(const std::string& device, int baud) {
  Close();
  open_failure_ = {};
  fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    NoteFailure(OpenFailure::Step::Device, errno);
    return false;
  }

  bool ok = true;
  // TIOCEXCL keeps other (unprivileged) programs out (they get EBUSY); the lock
  // also catches privileged ones and other channels of this program.
  ioctl(fd_, TIOCEXCL);
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    locked_ = true;
  } else {
    NoteFailure(OpenFailure::Step::Lock, errno == EWOULDBLOCK ? EBUSY : errno);
    ok = false;
  }
  ok = ConfigureLine(baud) && ok;
  low_latency_ = linux_serial::RequestLowLatency(fd_);

  // A one-byte write may take one byte time plus a millisecond, and never less
  // than 2 ms, before the output queue must be empty again.
  const long long byte_us = baud > 0 ? 10'000'000LL / baud : 0;
  write_timeout_us_ = byte_us + 1000 > 2000 ? byte_us + 1000 : 2000;
  byte_us_ = byte_us;
  return ok;
}

bool PosixSerialChannel::ConfigureLine(int baud) {
  termios settings{};
  bool ok = tcgetattr(fd_, &settings) == 0;
  if (!ok) NoteFailure(OpenFailure::Step::Settings, errno);
  // Raw bytes both ways. Hardware flow control stays as the driver reports it;
  // software flow control is switched off, since XON/XOFF would swallow 0x11 and
  // 0x13 in the binary replies.
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON |
                        IXOFF | IXANY | IMAXBEL);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // 8N1; the receiver on and modem status lines ignored, so a missing carrier
  // neither blocks nor hangs up the port.
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;

  const speed_t code = StandardRateCode(baud);
  // Rates without a constant are set afterwards; 9600 stands in meanwhile.
  const speed_t first = code != B0 ? code : B9600;
  if (cfsetispeed(&settings, first) != 0 || cfsetospeed(&settings, first) != 0) {
    NoteFailure(OpenFailure::Step::Rate, errno);
    ok = false;
  }
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
    NoteFailure(OpenFailure::Step::Settings, errno);
    ok = false;
  }

  errno = 0;
  bool rate_taken = false;
  if (code != B0) {
    // tcsetattr succeeds if any part was taken: check the rate itself.
    termios taken{};
    rate_taken = tcgetattr(fd_, &taken) == 0 && cfgetospeed(&taken) == code;
  } else {
    rate_taken = linux_serial::SetArbitraryBaud(fd_, baud);
  }
  if (!rate_taken) {
    // A driver that answers but produces another rate leaves no errno.
    NoteFailure(OpenFailure::Step::Rate, errno);
    ok = false;
  }
  return ok;
}

void PosixSerialChannel::Close() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);
    if (locked_) flock(fd_, LOCK_UN);
    close(fd_);
  }
  fd_ = -1;
  locked_ = false;
  failed_ = false;
  low_latency_ = false;
  output_pending_ = false;
}

bool PosixSerialChannel::WaitOutputDrained(long long deadline_us) {
  for (;;) {
    int queued = 0;
    // Drivers that cannot tell (and pseudo-terminals, which hand bytes on at
    // once) count as drained.
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    if (NowMicroseconds() >= deadline_us) return false;
    PauseMicroseconds(50);
  }
}

bool PosixSerialChannel::SendBytes(const uint8_t* bytes, size_t count) {
  if (fd_ < 0 || failed_) return false;
  if (count == 0) return true;
  // A byte's time and a margin, and the line time of every further byte.
  const long long deadline =
      NowMicroseconds() + write_timeout_us_ + static_cast<long long>(count - 1) * byte_us_;
  // Never queue behind earlier bytes that have not left: no backlog builds up.
  // Every write is waited for, so only one that ran out of time needs waiting
  // for here.
  if (output_pending_) {
    if (!WaitOutputDrained(deadline)) return false;
    output_pending_ = false;
  }
  size_t done = 0;
  while (done < count) {
    const ssize_t written = write(fd_, bytes + done, count - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      const long long left_us = deadline - NowMicroseconds();
      pollfd p{fd_, POLLOUT, 0};
      if (left_us <= 0 || poll(&p, 1, static_cast<int>((left_us + 999) / 1000)) <= 0) {
        output_pending_ = done > 0;  // what did go is still to be waited for
        return false;
      }
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        failed_ = true;
        return false;
      }
      continue;
    }
    if (written < 0) failed_ = true;  // EIO and the like: the device is gone
    return false;
  }
  output_pending_ = !WaitOutputDrained(deadline);
  return !output_pending_;
}

bool PosixSerialChannel::ReceiveByte(uint8_t& value) {
  if (fd_ < 0 || failed_) return false;
  const ssize_t n = read(fd_, &value, 1);
  if (n == 1) return true;
  if (n < 0) {
    if (errno != EAGAIN && errno != EINTR) failed_ = true;
    return false;
  }
  // Zero bytes: either nothing waits or the line was hung up; only poll tells.
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) failed_ = true;
  return false;
}

bool PosixSerialChannel::WaitReadable(int timeout_ms) {
  if (fd_ < 0 || failed_) return true;
  pollfd p{fd_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready <= 0) return false;
  if (p.revents & POLLIN) return true;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) failed_ = true;
  return true;
}

void PosixSerialChannel::DiscardOutput() {
  if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

}  // namespace quilmet
