// The default register backend of brantok on Linux: the UART registers that
// the line driver writes are turned into the tty driver's modem-line services,
// so any serial port the kernel drives (also a USB adapter) will do.
//
//   MCR write (+4)  -> one TIOCMSET carrying DTR (bit 0) and RTS (bit 1) together
//   LCR write (+3)  -> TIOCSBRK / TIOCCBRK when the break bit (bit 6) changes
//   MSR read  (+6)  -> TIOCMGET; DSR -> bit 5 (CTS 4, RI 6, DCD 7)
//   IER, FCR, divisor latch: nothing (no character is ever sent)
//
// The four COM numbers are known by their base addresses 0x3F8, 0x2F8, 0x3E8
// and 0x2E8 and are served by /dev/ttyS0../dev/ttyS3. The environment
// variable BRANTOK_COMn (n = 1..4) names another device for COM n, e.g.
//   BRANTOK_COM2=/dev/ttyUSB0 brantok zavadec.hex 2
//
// A device named directly (UseDevice, from a path on the command line) takes
// the place of every COM number's device.
//
// The port is opened on the first access to its registers, exclusively
// (O_NOCTTY, TIOCEXCL and flock LOCK_EX|LOCK_NB), and set to 8N1 raw. On open
// and on close the lines are put in a safe state: break off (no programming
// voltage), DTR and RTS low. Failures are kept as texts for the caller; the
// first one is also passed to the error handler. A failed open is told in
// Czech without diacritics, as brantok's screen speaks, naming the device and
// the cause (for a permission error, the dialout group). After a failed open
// every access is ignored and the modem status reads 0.
//
// A port on a USB serial adapter (its tty's driver in sysfs is ftdi_sio,
// ch341, pl2303, cp210x or cdc_acm) changes its lines through USB transfers
// and reports DSR from status packets that come on the adapter's own
// schedule, so a read made right after a clock edge can give an old level.
// There every read of the modem status waits a settle time fit for the
// adapter kind first (for ftdi_sio its latency timer and 2 ms more), and
// usb_notice() tells once, in the screen's language, that programming will
// be slow (and, for an FTDI adapter, that the port name ftdi drives it in
// bit-bang mode instead). A serial port on the board works as before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "uart_registers.h"

namespace brantok {

class LinuxUartRegisters : public UartRegisters {
 public:
  // COM number (1..4) -> device path.
  using DeviceNamer = std::function<std::string(int com_number)>;

  LinuxUartRegisters();
  explicit LinuxUartRegisters(DeviceNamer namer);
  ~LinuxUartRegisters() override;
  LinuxUartRegisters(const LinuxUartRegisters&) = delete;
  LinuxUartRegisters& operator=(const LinuxUartRegisters&) = delete;

  // /dev/ttyS<n-1>, or the value of BRANTOK_COM<n> when it is set and not empty.
  static std::string DefaultDeviceName(int com_number);
  // 1..4 for the four base addresses, 0 for any other.
  static int ComNumberForBase(uint16_t base);

  void WritePort(uint16_t address, uint8_t value) override;
  uint8_t ReadPort(uint16_t address) override;

  // Opens the port of a base address now (the register accesses do it on
  // demand). Returns 0, or a negative errno value.
  int Open(uint16_t base);
  // Puts the lines in the safe state and closes the port.
  void Close();
  // The device to open instead of the COM numbers' devices (empty: none).
  void UseDevice(const std::string& path) { named_device_ = path; }

  // Where sysfs is (tests give a fake tree); "/sys" by default.
  void set_sysfs_root(const std::string& root) { sysfs_root_ = root; }
  // How the settle waits are made (tests count them); nanosleep by default.
  void set_sleeper(std::function<void(int64_t nanoseconds)> sleeper) {
    sleeper_ = std::move(sleeper);
  }
  // The USB adapter's driver of the open port, or empty for any other port.
  const std::string& adapter_driver() const { return adapter_driver_; }
  // The wait before each read of the modem status (0 off USB).
  int64_t settle_nanoseconds() const { return settle_ns_; }
  // One line for the user about a port on a USB adapter, or empty.
  std::string usb_notice() const;
  // The settle time for a USB serial driver, or 0 for one that is not known
  // as such; latency_ms is the FTDI latency timer (ftdi_sio only).
  static int64_t SettleNanoseconds(const std::string& driver, int latency_ms);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& device() const { return device_; }
  // The first failure, e.g. "Port /dev/ttyS1 (COM2) nelze otevrit: pristup odepren".
  const std::string& error() const { return error_; }
  int failure_count() const { return failures_; }

  // Called once with the text of the first failure.
  void set_error_handler(std::function<void(const std::string&)> handler) {
    error_handler_ = std::move(handler);
  }
  // Called with the descriptor after an open and with -1 before a close, so
  // that an emergency path can reach the lines.
  void set_port_listener(std::function<void(int fd)> listener) {
    port_listener_ = std::move(listener);
  }

 private:
  bool EnsureOpen(uint16_t base);
  void FindUsbAdapter();
  void SafeLines();
  void Fail(const std::string& text);

  DeviceNamer namer_;
  int fd_ = -1;
  uint16_t base_ = 0;         // base of the open port, or of the failed one
  bool open_failed_ = false;  // base_ could not be opened; do not retry
  bool break_on_ = false;
  bool mcr_failed_ = false, break_failed_ = false, msr_failed_ = false;
  std::string device_;
  std::string named_device_;
  std::string error_;
  int failures_ = 0;
  std::function<void(const std::string&)> error_handler_;
  std::function<void(int)> port_listener_;
  std::string sysfs_root_ = "/sys";
  std::function<void(int64_t)> sleeper_;
  std::string adapter_driver_;
  int64_t settle_ns_ = 0;
};

}  // namespace brantok
