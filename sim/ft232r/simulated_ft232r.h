// An FTDI FT232R in synchronous bit-bang mode, behind the calls of libftdi1
// that brantok's bit-bang backend makes, with an ICSP module and a chip on
// its pins. The module is driven as a serial port's ICSP module is (the chip
// simulator's UART registers): TXD = D0 carries the break (programming
// voltage), RTS# = D2 the data to the chip, DTR# = D4 the clock, and the
// chip's data comes back on DSR# = D5. With the RS-232 level shifter of such a
// module an asserted line is pin level 0; a TTL module takes the levels as
// they are. Pins that are inputs float high (the FT232R's pull-ups).
//
// Modelled as real devices behave:
//   - one byte is applied per bit-bang clock, 1 / (64 x baud) (the chip's 16x
//     and libftdi1's 4x), starting a USB turnaround after the write; every
//     byte's sample is taken just before the byte is applied, so it shows the
//     pins as the bytes before it left them;
//   - samples come back in USB packets of 62 bytes; the rest of a transfer
//     waits for the latency timer (16 ms until the host sets it);
//   - a read returns at most one packet's bytes, and none when nothing has
//     arrived yet (it then waits up to the latency timer);
//   - the device can go away (Unplug, or in the middle of a chosen write):
//     every call fails with libftdi1's "USB device unavailable", and the
//     module loses the programming voltage and its lines.
// Breaches (an output switched on while the latch holds the programming
// voltage, bytes written outside bit-bang mode) are kept as texts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ftdi_device.h"
#include "pic16f87x/virtual_time.h"
#include "uart_registers.h"

namespace sim {

struct Ft232rOptions {
  std::string serial = "A600SIM1";
  std::string bus_path = "1-1.4";
  bool inverted = true;  // an RS-232 level shifter between pins and module
  int open_result = 0;   // what Open gives when the device is there (0, or a failure)
  // From the host's write call to the first byte on the pins.
  int64_t turnaround_ns = 125'000;
  int read_limit = 62;  // bytes a read returns at most: one USB packet's data
  // The device goes away in the middle of this write (counted from 1), or never.
  int64_t gone_at_write = -1;
};

class SimulatedFt232r : public brantok::FtdiDevice {
 public:
  static constexpr int kPacketBytes = 62;
  static constexpr int kDefaultLatencyMs = 16;
  static constexpr int kDefaultBaud = 9600;
  static constexpr int kBytesPerBaud = 64;

  // module: the serial port's registers that the module behind the pins
  // answers at module_base (+3 LCR, +4 MCR, +6 MSR).
  SimulatedFt232r(brantok::UartRegisters& module, uint16_t module_base, VirtualClock& clock,
                  Ft232rOptions options = {});

  int Open(const brantok::FtdiSelector& which) override;
  int SetBitMode(uint8_t output_mask, uint8_t mode) override;
  int SetBaudRate(int baud) override;
  int SetLatencyTimer(int milliseconds) override;
  int Purge() override;
  int Write(const uint8_t* data, int size) override;
  int Read(uint8_t* data, int size) override;
  void Close() override;
  std::string ErrorText() override { return error_; }

  // The device goes away now.
  void Unplug();

  bool is_open() const { return open_; }
  uint8_t bitmode() const { return mode_; }
  uint8_t output_mask() const { return mask_; }
  int latency_ms() const { return latency_ms_; }
  int baud() const { return baud_; }
  int64_t byte_period_ns() const;
  int64_t writes() const { return writes_; }
  int64_t bytes_written() const { return bytes_written_; }
  int64_t reads() const { return reads_; }
  // The levels on D0..D7 now.
  uint8_t pins() const;
  const std::vector<std::string>& violations() const { return violations_; }

 private:
  struct Arrival {
    int64_t at_ns;
    uint8_t value;
  };

  bool Gone();
  void Apply(uint8_t latch);
  void DriveModule();
  uint8_t Sample();

  brantok::UartRegisters& module_;
  uint16_t base_;
  VirtualClock& clock_;
  Ft232rOptions options_;
  bool present_ = true;
  bool open_ = false;
  uint8_t mode_ = 0;
  uint8_t mask_ = 0;
  uint8_t latch_ = 0;
  int latency_ms_ = kDefaultLatencyMs;
  int baud_ = kDefaultBaud;
  // What the module was last given.
  bool power_ = false, clock_line_ = false, data_line_ = false;
  std::deque<Arrival> rx_;
  int64_t pins_free_ns_ = 0;  // when the last byte applied has had its period
  int64_t writes_ = 0, bytes_written_ = 0, reads_ = 0;
  std::string error_;
  std::vector<std::string> violations_;
};

}  // namespace sim
