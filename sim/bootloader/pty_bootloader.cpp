#include "bootloader/pty_bootloader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace bootloader_sim {

namespace {

void SleepMicroseconds(int64_t us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

int64_t NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Waits until the monotonic clock reaches `deadline_us`: sleeps most of the way
// and spins the last stretch, so that the scheduler's wake-up delay does not
// lengthen the emulated byte times.
void WaitUntilMicroseconds(int64_t deadline_us) {
  constexpr int64_t kSpinUs = 60;
  const int64_t sleep_until = deadline_us - kSpinUs;
  if (sleep_until > NowMicroseconds()) {
    const timespec wake{static_cast<time_t>(sleep_until / 1'000'000),
                        static_cast<long>(sleep_until % 1'000'000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  while (NowMicroseconds() < deadline_us) {
  }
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
  MakeDeviceLink();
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
  RemoveDeviceLink();
}

void PtyBootloader::Vanish() {
  if (!device_path_.empty()) unlink(device_path_.c_str());
  Stop();
}

void PtyBootloader::MakeDeviceLink() {
  RemoveDeviceLink();
  device_path_.clear();
  link_folder_.clear();
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pty-bootloader.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return;
  link_folder_ = folder;
  const std::string link = folder + "/tty";
  if (symlink(slave_path_.c_str(), link.c_str()) == 0) device_path_ = link;
}

void PtyBootloader::RemoveDeviceLink() {
  if (!device_path_.empty()) unlink(device_path_.c_str());
  if (!link_folder_.empty()) rmdir(link_folder_.c_str());
  // The name stays: a host may still try it, and must find nothing there.
}

void PtyBootloader::CloseFds() {
  for (int* fd : {&master_fd_, &slave_fd_, &wake_fds_[0], &wake_fds_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void PtyBootloader::Serve() {
  const int64_t byte_us = options_.byte_time_baud > 0 ? 10'000'000LL / options_.byte_time_baud : 0;
  // When the emulated line in each direction is free again (monotonic us).
  int64_t inbound_free_us = 0;
  int64_t outbound_free_us = 0;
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
      // And the chip's inter-byte time-out has passed.
      replies.clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        firmware_.LineQuiet(replies);
      }
      for (uint8_t reply : replies) WriteAll(master_fd_, &reply, 1);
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
    const int64_t read_us = NowMicroseconds();
    for (ssize_t i = 0; i < n && !stop_; ++i) {
      replies.clear();
      WriteKind write_kind;
      int write_cycles;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        firmware_.Receive(buffer[i], replies);
        write_kind = firmware_.last_write();
        write_cycles = firmware_.last_write_cycles();
      }
      // Each erase/write cycle the byte set off (a block write costs several).
      int64_t write_us = 0;
      if (write_kind == WriteKind::kFlash)
        write_us = int64_t{write_cycles} * options_.flash_write_us;
      if (write_kind == WriteKind::kEeprom)
        write_us = int64_t{write_cycles} * options_.eeprom_write_us;
      if (byte_us == 0) {
        // No line emulation: only the write times, then the replies at once.
        if (write_us > 0) SleepMicroseconds(write_us);
        for (uint8_t reply : replies) WriteAll(master_fd_, &reply, 1);
        continue;
      }
      // A line at the emulated rate: the host's byte reaches the chip one byte
      // time after it was written (bytes queue one behind the other), the chip
      // then writes its memory if asked, and each reply takes one more byte
      // time on the way back. Deadlines are absolute, so a late wake-up does
      // not add up from byte to byte.
      const int64_t arrived_us = std::max(read_us, inbound_free_us) + byte_us;
      inbound_free_us = arrived_us;
      const int64_t ready_us = arrived_us + write_us;
      for (uint8_t reply : replies) {
        const int64_t delivered_us = std::max(ready_us, outbound_free_us) + byte_us;
        outbound_free_us = delivered_us;
        WaitUntilMicroseconds(delivered_us);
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
