// brantok's lines on an FTDI FT232R in synchronous bit-bang mode (through
// libftdi1, not the kernel's tty driver). The UART registers that the line
// driver writes become pin levels:
//   LCR bit 6 (break: programming voltage)  -> TXD   = D0, output
//   MCR bit 1 (RTS: data to the chip)        -> RTS#  = D2, output
//   MCR bit 0 (DTR: clock)                   -> DTR#  = D4, output
//   MSR bit 5 (DSR: data from the chip)      <- DSR#  = D5, input
// With the RS-232 level shifter of an ICSP module on a serial port between
// them, an asserted line is pin level 0 (the default); a module wired to TTL
// levels takes the pins as they are (asserted = 1).
//
// Every line change is one byte; the chip applies one byte per bit-bang clock
// (kBytePeriodNanoseconds) and samples the pins as it applies it, so a hold of
// n delay units is the current byte repeated for as long. The bytes of whole
// ICSP commands are gathered and sent together, their samples read back in
// the same transfer; a transfer carries at most kTransferBytes bytes, so that
// the chip's receive buffer never fills. A sample taken at the byte that is
// applied next shows the pins as the bytes before it left them.
//
// The device is opened with its pins as inputs first, the safe levels are
// latched, and only then are the three outputs driven; on close the
// programming voltage goes first, then clock and data, and the pins stay
// driven at those levels. A device that fails (pulled out) ends the
// transfers: what was queued is dropped, samples read 0, and the first
// failure is kept as a text, as a failed tty port does.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ftdi_device.h"
#include "uart_registers.h"

namespace brantok {

class FtdiBitbangRegisters : public UartRegisters {
 public:
  // Pins of the FT232R's bit-bang port.
  static constexpr uint8_t kPinTxd = 0x01;  // D0
  static constexpr uint8_t kPinRts = 0x04;  // D2
  static constexpr uint8_t kPinDtr = 0x10;  // D4
  static constexpr uint8_t kPinDsr = 0x20;  // D5
  static constexpr uint8_t kOutputs = kPinTxd | kPinRts | kPinDtr;
  // One byte on the pins lasts this long (25 000 bytes a second): half an
  // ICSP clock cycle at brantok's usual calibration on Linux (Time1 of 8
  // delay units of 5 us), so that a transfer carries as much as it can.
  static constexpr int64_t kBytePeriodNanoseconds = 40'000;
  // The FT232R's bit-bang clock runs at 16 times the rate its baud-rate
  // divisor sets, and libftdi1 sets that to 4 times the rate it is given.
  static constexpr int kBytesPerBaud = 64;
  static constexpr int kBitbangBaud =
      static_cast<int>(1'000'000'000 / kBytePeriodNanoseconds / kBytesPerBaud);
  // The receive buffer of the FT232R holds 256 bytes.
  static constexpr int kTransferBytes = 256;
  // The shortest latency timer: the last samples of a transfer come back
  // after 1 ms instead of the default 16.
  static constexpr int kLatencyMilliseconds = 1;
  // Reads that bring nothing before a transfer is given up (each waits up to
  // the latency timer).
  static constexpr int kEmptyReadLimit = 200;

  // unit_nanoseconds: the length of the delay unit that the waits count in.
  FtdiBitbangRegisters(FtdiDevice& device, int64_t unit_nanoseconds);
  ~FtdiBitbangRegisters() override;
  FtdiBitbangRegisters(const FtdiBitbangRegisters&) = delete;
  FtdiBitbangRegisters& operator=(const FtdiBitbangRegisters&) = delete;

  // Opens the device and puts the lines in the safe state. inverted: an RS-232
  // level shifter between pins and module. Returns 0 or a negative code;
  // error() tells why, in the screen's language.
  int Open(const FtdiSelector& which, bool inverted = true);
  // Sends what is queued, makes the lines safe and closes the device.
  void Close();
  // From another thread (the emergency stop): waits for a transfer under
  // way, then the programming voltage off, then clock and data; nothing is
  // sent after it.
  void StopNow();

  void WritePort(uint16_t address, uint8_t value) override;
  uint8_t ReadPort(uint16_t address) override;
  bool Batches() const override { return true; }
  bool LinesLost() const override { return failed_; }
  void HoldLines(int32_t n) override;
  void QueueRead(uint16_t address, uint8_t* value) override;
  void Flush() override;

  bool is_open() const { return open_; }
  // The first failure, or empty.
  const std::string& error() const { return error_; }
  // Transfers (a write and the read of its samples) and bytes sent so far.
  int64_t transfers() const { return transfers_; }
  int64_t bytes() const { return bytes_; }

  // What the selector names, for messages: "FTDI", "FTDI A600xyz", "FTDI na 1-1.4".
  static std::string DeviceName(const FtdiSelector& which);

 private:
  struct Sample {
    size_t index;  // of the byte applied when the sample is taken
    uint8_t* value;
  };

  uint8_t PinByte() const;
  void Append();
  bool Transfer(const uint8_t* data, int size, uint8_t* samples);
  void Fail(int code, const std::string& what);
  void DropQueue();

  FtdiDevice& device_;
  int64_t unit_ns_;
  bool open_ = false;
  bool failed_ = false;
  bool inverted_ = true;
  std::string name_;
  // Asserted lines.
  bool clock_ = false, data_ = false, power_ = false;
  std::vector<uint8_t> queue_;
  std::vector<Sample> samples_;
  // How long the last queued byte still lasts beyond the holds already given.
  int64_t credit_ns_ = 0;
  std::string error_;
  // Held for every exchange with the device; StopNow takes it too.
  std::mutex device_mutex_;
  bool stopped_ = false;
  uint8_t last_sent_ = 0;  // the pins as the last transfer left them
  int64_t transfers_ = 0;
  int64_t bytes_ = 0;
};

}  // namespace brantok
