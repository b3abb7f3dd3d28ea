// quilmet's serial channel with byte counters, for the benches that drive
// quilmet's link: the bytes each way are the exchange the wire limit is made of.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "link/serial_channel.h"

namespace bench {

// Counts what got through: bytes sent and received, and the waits for input.
class CountingChannel : public quilmet::SerialChannel {
 public:
  explicit CountingChannel(quilmet::SerialChannel& inner) : inner_(inner) {}
  bool Open(const std::string& device, int baud) override { return inner_.Open(device, baud); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  bool SendByte(uint8_t value) override {
    const bool ok = inner_.SendByte(value);
    if (ok) sent.fetch_add(1, std::memory_order_relaxed);
    return ok;
  }
  bool SendBytes(const uint8_t* bytes, size_t count) override {
    const bool ok = inner_.SendBytes(bytes, count);
    if (ok) sent.fetch_add(count, std::memory_order_relaxed);
    return ok;
  }
  bool ReceiveByte(uint8_t& value) override {
    const bool ok = inner_.ReceiveByte(value);
    if (ok) received.fetch_add(1, std::memory_order_relaxed);
    return ok;
  }
  bool WaitReadable(int timeout_ms) override {
    waits.fetch_add(1, std::memory_order_relaxed);
    return inner_.WaitReadable(timeout_ms);
  }
  void DiscardOutput() override { inner_.DiscardOutput(); }
  bool HasFailed() const override { return inner_.HasFailed(); }

  void Reset() {
    sent = 0;
    received = 0;
    waits = 0;
  }
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> waits{0};

 private:
  quilmet::SerialChannel& inner_;
};

}  // namespace bench
