// The serial channel on a Linux tty (a UART, a USB adapter or a pseudo-terminal).
//
// Open: existing devices only, exclusive (TIOCEXCL and a non-blocking flock, so a
// second program or a second channel gets false), raw 8N1 at the given rate,
// reads that return at once. Rates without a termios constant (14400, 56000,
// 128000, 256000) are set through the driver's arbitrary-rate interface; a
// driver that cannot produce the rate makes Open false. Low latency is asked for
// where the driver offers it.
//
// A device that goes away (read error, hang-up) marks the channel failed: every
// receive then fails at once and WaitReadable returns at once.
//
// Thread-safety: one thread at a time (see serial_channel.h).
#pragma once

#include "link/serial_channel.h"

namespace quilmet {

class PosixSerialChannel : public SerialChannel {
 public:
  PosixSerialChannel() = default;
  ~PosixSerialChannel() override { Close(); }
  PosixSerialChannel(const PosixSerialChannel&) = delete;
  PosixSerialChannel& operator=(const PosixSerialChannel&) = delete;

  bool Open(const std::string& device, int baud) override;
  OpenFailure LastOpenFailure() const override { return open_failure_; }
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  bool SendByte(uint8_t value) override { return SendBytes(&value, 1); }
  // In one write, with time for every byte on the line before it gives up.
  bool SendBytes(const uint8_t* bytes, size_t count) override;
  bool ReceiveByte(uint8_t& value) override;
  bool WaitReadable(int timeout_ms) override;
  void DiscardOutput() override;
  // Also true while nothing is open: a closed channel never delivers.
  bool HasFailed() const override { return failed_ || fd_ < 0; }

  // Whether the driver took the low-latency request at the last Open.
  bool low_latency() const { return low_latency_; }

 private:
  bool ConfigureLine(int baud);
  // Notes the first failing step of an Open with the errno it left.
  void NoteFailure(OpenFailure::Step step, int error);
  // Waits until the driver's output queue is empty or `deadline_us` (monotonic) passes.
  bool WaitOutputDrained(long long deadline_us);

  int fd_ = -1;
  bool locked_ = false;
  bool failed_ = false;
  bool low_latency_ = false;
  // The last byte had not left when its SendByte gave up waiting.
  bool output_pending_ = false;
  long long write_timeout_us_ = 2000;
  long long byte_us_ = 0;  // one byte's time on the line at the open rate
  OpenFailure open_failure_{};
};

}  // namespace quilmet
