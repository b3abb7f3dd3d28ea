#include "bootloader/pty_bootloader.h"

#include <fcntl.h>
#include <sys/ioctl.h>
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

// Waits until the monotonic clock reaches `deadline_us`: sleeps most of the way
// and spins the last stretch, so that the scheduler's wake-up delay does not
// lengthen the emulated byte times.
void WaitUntilMicroseconds(int64_t deadline_us) {
  constexpr int64_t kSpinUs = 60;
  const int64_t sleep_until = deadline_us - kSpinUs;
  if (sleep_until > pty_sim::MonotonicMicroseconds()) {
    const timespec wake{static_cast<time_t>(sleep_until / 1'000'000),
                        static_cast<long>(sleep_until % 1'000'000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  while (pty_sim::MonotonicMicroseconds() < deadline_us) {
  }
}

}  // namespace

PtyBootloader::PtyBootloader(PtyBootloaderOptions options) : options_(options) {}

PtyBootloader::~PtyBootloader() {
  Stop();
}

bool PtyBootloader::Start() {
  if (running()) return true;
  const int64_t byte_us = options_.byte_time_baud > 0 ? 10'000'000LL / options_.byte_time_baud : 0;
  inbound_free_us_ = 0;
  outbound_free_us_ = 0;
  pty_sim::PtyHandlers handlers;
  handlers.received = [this, byte_us](const uint8_t* bytes, size_t count, int64_t read_us) {
    Receive(bytes, count, read_us, byte_us);
  };
  handlers.quiet = [this](int64_t quiet_us) {
    const int64_t quiet_ms = quiet_us / 1000;
    std::vector<uint8_t> replies;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      firmware_.HostQuiet(static_cast<int>(std::min<int64_t>(quiet_ms, 1'000'000)), replies);
    }
    // (A block request swallowed until the line fell quiet is answered now.)
    if (!replies.empty()) server_.Write(replies.data(), replies.size());
    // A host that died without releasing its exclusive claim would keep the
    // pair closed to every later unprivileged open (the tty lives on while we
    // hold it). Its lock went with it, so on a quiet line drop the claim too.
    if (quiet_ms >= 500) ioctl(server_.slave_fd(), TIOCNXCL);
  };
  if (!server_.Start(std::move(handlers))) return false;
  MakeDeviceLink();
  return true;
}

void PtyBootloader::Stop() {
  server_.Stop();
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
  if (symlink(slave_path().c_str(), link.c_str()) == 0) device_path_ = link;
}

void PtyBootloader::RemoveDeviceLink() {
  if (!device_path_.empty()) unlink(device_path_.c_str());
  if (!link_folder_.empty()) rmdir(link_folder_.c_str());
  // The name stays: a host may still try it, and must find nothing there.
}

void PtyBootloader::Receive(const uint8_t* buffer, size_t n, int64_t read_us, int64_t byte_us) {
  std::vector<uint8_t> replies;
  // A gap before these bytes is a quiet line too, even one shorter than the
  // server's poll period (a quit's hand-over needs only a few byte times).
  if (last_read_us_ > 0 && read_us > last_read_us_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      firmware_.HostQuiet(
          static_cast<int>(std::min<int64_t>((read_us - last_read_us_) / 1000, 1'000'000)),
          replies);
    }
    // (A block request swallowed until this gap is answered before the bytes.)
    if (!replies.empty()) server_.Write(replies.data(), replies.size());
  }
  last_read_us_ = read_us;
  for (size_t i = 0; i < n && !server_.stopping(); ++i) {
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
    if (write_kind == WriteKind::kFlash) write_us = int64_t{write_cycles} * options_.flash_write_us;
    if (write_kind == WriteKind::kEeprom)
      write_us = int64_t{write_cycles} * options_.eeprom_write_us;
    if (byte_us == 0) {
      // No line emulation: only the write times, then the replies at once.
      if (write_us > 0) SleepMicroseconds(write_us);
      for (uint8_t reply : replies) server_.Write(&reply, 1);
      continue;
    }
    // A line at the emulated rate: the host's byte reaches the chip one byte
    // time after it was written (bytes queue one behind the other), the chip
    // then writes its memory if asked, and each reply takes one more byte
    // time on the way back. Deadlines are absolute, so a late wake-up does
    // not add up from byte to byte.
    const int64_t arrived_us = std::max(read_us, inbound_free_us_) + byte_us;
    inbound_free_us_ = arrived_us;
    const int64_t ready_us = arrived_us + write_us;
    for (uint8_t reply : replies) {
      const int64_t delivered_us = std::max(ready_us, outbound_free_us_) + byte_us;
      outbound_free_us_ = delivered_us;
      WaitUntilMicroseconds(delivered_us);
      server_.Write(&reply, 1);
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
