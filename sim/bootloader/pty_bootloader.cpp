#include "bootloader/pty_bootloader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace bootloader_sim {

namespace {

void SleepMicroseconds(int64_t us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) return;
    } else {
      return;
    }
  }
}

}  // namespace

PtyBootloader::PtyBootloader(PtyBootloaderOptions options) : options_(options) {}

PtyBootloader::~PtyBootloader() {
  Stop();
}

bool PtyBootloader::Start() {
  if (running()) return true;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  MakeRaw(slave);
  if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(master);
    close(slave);
    return false;
  }
  master_fd_ = master;
  slave_fd_ = slave;
  slave_path_ = name;
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void PtyBootloader::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const char wake = 1;
    [[maybe_unused]] ssize_t n = write(wake_fds_[1], &wake, 1);
    thread_.join();
  }
  CloseFds();
}

void PtyBootloader::Vanish() {
  Stop();
}

void PtyBootloader::CloseFds() {
  for (int* fd : {&master_fd_, &slave_fd_, &wake_fds_[0], &wake_fds_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void PtyBootloader::Serve() {
  const int64_t byte_us = options_.byte_time_baud > 0 ? 10'000'000LL / options_.byte_time_baud : 0;
  std::vector<uint8_t> replies;
  uint8_t buffer[256];
  while (!stop_) {
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, 500);
    if (ready < 0 && errno != EINTR) return;
    if (stop_) return;
    if (ready == 0) {
      // A host that died without releasing its exclusive claim would keep the
      // pair closed to every later unprivileged open (the tty lives on while we
      // hold it). Its lock went with it, so on a quiet line drop the claim too.
      ioctl(slave_fd_, TIOCNXCL);
      continue;
    }
    if (ready <= 0 || !(fds[0].revents & POLLIN)) {
      // Our own slave descriptor keeps the pair alive, so a hang-up here is
      // unexpected; do not spin on it.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) SleepMicroseconds(1000);
      continue;
    }
    const ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n && !stop_; ++i) {
      replies.clear();
      WriteKind write_kind;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        firmware_.Receive(buffer[i], replies);
        write_kind = firmware_.last_write();
      }
      if (write_kind == WriteKind::kFlash) SleepMicroseconds(options_.flash_write_us);
      if (write_kind == WriteKind::kEeprom) SleepMicroseconds(options_.eeprom_write_us);
      for (uint8_t reply : replies) {
        SleepMicroseconds(byte_us);
        WriteAll(master_fd_, &reply, 1);
      }
    }
  }
}

uint16_t PtyBootloader::flash_word(int address) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmware_.flash_word(address);
}

uint8_t PtyBootloader::eeprom_byte(int address) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmware_.eeprom_byte(address);
}

std::vector<uint8_t> PtyBootloader::host_log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmware_.host_log();
}

FirmwareCounters PtyBootloader::counters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmware_.counters();
}

}  // namespace bootloader_sim
