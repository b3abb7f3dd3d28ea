// A serial channel in front of another that follows the host's side of every
// bootloader transaction and records each attempt: the command, the location,
// whether it went through and, for reads, the value read. Tests use it to see
// after how many failed attempts each question came.
//
// An attempt fails at the first reply that is missing or not the one the host
// waits for (0x00 for a command and a write's 'G', the echo for a parameter);
// it goes through when its last reply has arrived. Call and quit bytes are
// passed on and not recorded.
//
// Thread-safety: none; one job thread at a time, the test reads afterwards or
// from the view's question callback (on the job thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_channel.h"

namespace quilmet::reliability {

struct TransactionAttempt {
  char command = 0;  // 'R', 'W', 'e' or 'E'
  int address = -1;  // word address or EEPROM byte 0..255; -1 if not sent
  int value = -1;    // the value sent (writes) or read (reads that went through)
  bool ok = false;
};

class TransactionLog : public SerialChannel {
 public:
  explicit TransactionLog(SerialChannel& inner) : inner_(inner) {}

  bool Open(const std::string& device, int baud) override { return inner_.Open(device, baud); }
  void Close() override;
  bool IsOpen() const override { return inner_.IsOpen(); }
  bool SendByte(uint8_t value) override;
  bool ReceiveByte(uint8_t& value) override;
  bool WaitReadable(int timeout_ms) override { return inner_.WaitReadable(timeout_ms); }
  void DiscardOutput() override { inner_.DiscardOutput(); }
  bool HasFailed() const override { return inner_.HasFailed(); }

  // Ends an attempt that still waits for a reply: the host gave up on it (its
  // transaction has returned). Call before looking at attempts().
  void Settle();
  const std::vector<TransactionAttempt>& attempts() const { return attempts_; }

 private:
  void Finish(bool ok);

  SerialChannel& inner_;
  std::vector<TransactionAttempt> attempts_;
  bool in_attempt_ = false;
  bool awaiting_reply_ = false;
  int steps_sent_ = 0;       // bytes of the current attempt sent so far
  uint8_t sent_[6] = {};     // those bytes
  uint8_t replies_[6] = {};  // the replies that came
};

}  // namespace quilmet::reliability
