// A serial channel with nothing on the other end: every wait for a byte lets one
// tick of the given clock pass, so a silent line costs no real time.
#pragma once

#include "link/serial_channel.h"
#include "link/tick_clock.h"

namespace quilmet::testing {

class NullChannel : public SerialChannel {
 public:
  explicit NullChannel(TickClock& clock) : clock_(clock) {}

  bool Open(const std::string&, int) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool SendByte(uint8_t) override { return true; }
  bool ReceiveByte(uint8_t&) override { return false; }
  bool WaitReadable(int) override {
    clock_.Advance();
    return false;
  }
  void DiscardOutput() override {}

 private:
  TickClock& clock_;
  bool open_ = false;
};

}  // namespace quilmet::testing
