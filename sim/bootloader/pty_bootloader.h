// The simulated bootloader behind a pseudo-terminal, served by a thread: the
// host opens slave_path() like a serial device.
//
//   bootloader_sim::PtyBootloader sim;           // options: see PtyBootloaderOptions
//   sim.Start();                                 // false if no pty could be made
//   channel.Open(sim.slave_path(), 9600); ...
//   sim.WithFirmware([](BootloaderFirmware& f) { f.set_stalled(true); });
//   sim.Vanish();                                // the host's reads then fail
//   sim.Stop();                                  // also done by the destructor
//
// device_path() is a symbolic link to the slave in a private folder; Vanish()
// removes it, as an unplugged adapter's device node goes away. Hosts that open
// the device again after a Vanish() must use device_path(): the kernel soon
// gives the slave's number to the next pseudo-terminal made on the machine.
//
// The server keeps its own descriptor of the slave open so that the host may
// open and close the device many times; Vanish() closes both ends it holds, so
// the host's descriptor sees a hang-up (EIO / POLLHUP). After half a second of
// quiet line the server drops any exclusive-open claim (TIOCEXCL) left on the
// slave, so a host that crashed does not lock later unprivileged hosts out; a
// live host keeps others out through its lock on the device.
//
// Timing is off by default (replies leave at once). With byte_time_baud set,
// the line is emulated at that rate in both directions: each host byte reaches
// the chip one byte time (10 bit times) after it was written, and each reply
// is written one byte time after the chip sent it; flash_write_us /
// eeprom_write_us delay the acknowledgement of a write.
//
// Thread-safety: Start/Stop/Vanish from one controlling thread; the firmware is
// reached only through WithFirmware (or the snapshot helpers), which lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bootloader/bootloader_firmware.h"
#include "pty/pty_server.h"

namespace bootloader_sim {

struct PtyBootloaderOptions {
  int byte_time_baud = 0;   // 0: no emulated byte time
  int flash_write_us = 0;   // delay before a word write is acknowledged
  int eeprom_write_us = 0;  // delay before an EEPROM write is acknowledged
};

class PtyBootloader {
 public:
  explicit PtyBootloader(PtyBootloaderOptions options = {});
  ~PtyBootloader();
  PtyBootloader(const PtyBootloader&) = delete;
  PtyBootloader& operator=(const PtyBootloader&) = delete;

  // Opens a raw pseudo-terminal pair and starts serving. False on failure.
  bool Start();
  // Stops serving and closes the pair. Harmless when not started.
  void Stop();
  // Closes the pair while the host may still hold the slave: the device is gone.
  void Vanish();

  bool running() const { return server_.running(); }
  const std::string& slave_path() const { return server_.slave_path(); }
  // A link to the slave that disappears with Vanish() (and Stop()); empty if
  // none could be made.
  const std::string& device_path() const { return device_path_; }

  template <typename F>
  void WithFirmware(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f(firmware_);
  }
  uint16_t flash_word(int address);
  uint8_t eeprom_byte(int address);
  std::vector<uint8_t> host_log();
  FirmwareCounters counters();

 private:
  // The host's bytes, each through the firmware and its replies back, at the
  // emulated line's times when `byte_us` (one byte time) is not 0.
  void Receive(const uint8_t* bytes, size_t count, int64_t read_us, int64_t byte_us);
  void MakeDeviceLink();
  void RemoveDeviceLink();

  PtyBootloaderOptions options_;
  std::mutex mutex_;
  BootloaderFirmware firmware_;
  pty_sim::PtyServer server_;
  // When the emulated line in each direction is free again (monotonic us).
  int64_t inbound_free_us_ = 0;
  int64_t outbound_free_us_ = 0;
  std::string link_folder_;
  std::string device_path_;
};

}  // namespace bootloader_sim
