// A SerialChannel that plays a script, for tests where the exact bytes matter
// more than a working bootloader.
//
// Each SendByte takes the next scripted step: the step may name the byte it
// expects (a different byte is recorded as a mismatch) and the reply that
// becomes readable after it (or silence). Sends beyond the script are recorded
// and answered with silence. Bytes may also be queued as readable at once.
// Every sent byte is recorded. WaitReadable with nothing readable advances the
// TickClock given at construction by one tick (virtual time).
//
//   quilmet::TickClock clock;
//   bootloader_sim::ScriptedChannel ch(clock);
//   ch.Expect(0x52, 0x00).Expect(0x23, 0x23).Expect(0x01, 0x01)
//     .Expect(0x47, 0xFF).Expect(0x47, 0x3F);
//   quilmet::BootloaderLink link(ch, clock);
//   link.LoaderReadWord(0x0123) == 0x3FFF; ch.sent() == {...}; ch.mismatches() == 0;
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_channel.h"
#include "link/tick_clock.h"

namespace bootloader_sim {

class ScriptedChannel : public quilmet::SerialChannel {
 public:
  explicit ScriptedChannel(quilmet::TickClock& clock) : clock_(clock) {}

  // A step that expects `sent` and then makes `reply` readable (nullopt: silence).
  ScriptedChannel& Expect(uint8_t sent, std::optional<uint8_t> reply);
  // A step that expects `sent` and then makes several bytes readable (a block's reply).
  ScriptedChannel& ExpectReplies(uint8_t sent, const std::vector<uint8_t>& replies);
  // Bytes readable at once, before any scripted reply.
  void QueueReadable(const std::vector<uint8_t>& bytes);
  // Replies to every send beyond the script with `reply` (nullopt: silence).
  void set_default_reply(std::optional<uint8_t> reply) { default_reply_ = reply; }

  bool Open(const std::string& device, int baud) override;
  void Close() override {
    open_ = false;
    ++close_calls_;
  }
  bool IsOpen() const override { return open_; }
  bool SendByte(uint8_t value) override;
  bool ReceiveByte(uint8_t& value) override;
  bool WaitReadable(int timeout_ms) override;
  void DiscardOutput() override { ++discard_calls_; }
  bool HasFailed() const override { return failed_; }

  void set_open_result(bool result) { open_result_ = result; }
  void set_failed(bool failed) { failed_ = failed; }

  const std::vector<uint8_t>& sent() const { return sent_; }
  // Scripted steps not yet taken.
  size_t steps_left() const { return steps_.size(); }
  int mismatches() const { return mismatches_; }
  // "step 3: expected 0x01, sent 0x02" for the first mismatch, or "".
  const std::string& first_mismatch() const { return first_mismatch_; }
  size_t readable() const { return readable_.size(); }
  uint64_t receive_calls() const { return receive_calls_; }
  uint64_t wait_calls() const { return wait_calls_; }
  int discard_calls() const { return discard_calls_; }
  int close_calls() const { return close_calls_; }
  const std::string& opened_device() const { return device_; }
  int opened_baud() const { return baud_; }

 private:
  struct Step {
    uint8_t expected;
    std::optional<uint8_t> reply;
    std::vector<uint8_t> more_replies;  // after `reply`
  };

  quilmet::TickClock& clock_;
  std::deque<Step> steps_;
  std::deque<uint8_t> readable_;
  std::optional<uint8_t> default_reply_;
  std::vector<uint8_t> sent_;
  std::string first_mismatch_;
  std::string device_;
  int baud_ = 0;
  int mismatches_ = 0;
  bool open_ = false;
  bool open_result_ = true;
  bool failed_ = false;
  int discard_calls_ = 0;
  int close_calls_ = 0;
  uint64_t receive_calls_ = 0;
  uint64_t wait_calls_ = 0;
};

}  // namespace bootloader_sim
