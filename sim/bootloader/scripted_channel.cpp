#include "bootloader/scripted_channel.h"

#include <cstdio>

namespace bootloader_sim {

ScriptedChannel& ScriptedChannel::Expect(uint8_t sent, std::optional<uint8_t> reply) {
  steps_.push_back({sent, reply, {}});
  return *this;
}

ScriptedChannel& ScriptedChannel::ExpectReplies(uint8_t sent, const std::vector<uint8_t>& replies) {
  if (replies.empty()) return Expect(sent, std::nullopt);
  steps_.push_back({sent, replies.front(), {replies.begin() + 1, replies.end()}});
  return *this;
}

void ScriptedChannel::QueueReadable(const std::vector<uint8_t>& bytes) {
  readable_.insert(readable_.end(), bytes.begin(), bytes.end());
}

bool ScriptedChannel::Open(const std::string& device, int baud) {
  device_ = device;
  baud_ = baud;
  open_ = true;
  return open_result_;
}

bool ScriptedChannel::SendByte(uint8_t value) {
  sent_.push_back(value);
  if (failed_) return false;
  std::optional<uint8_t> reply = default_reply_;
  std::vector<uint8_t> more;
  if (!steps_.empty()) {
    const Step step = steps_.front();
    steps_.pop_front();
    if (step.expected != value) {
      if (mismatches_ == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "byte %zu: expected 0x%02X, sent 0x%02X", sent_.size(),
                      step.expected, value);
        first_mismatch_ = text;
      }
      ++mismatches_;
    }
    reply = step.reply;
    more = step.more_replies;
  }
  if (reply) readable_.push_back(*reply);
  readable_.insert(readable_.end(), more.begin(), more.end());
  return true;
}

bool ScriptedChannel::ReceiveByte(uint8_t& value) {
  ++receive_calls_;
  if (failed_ || readable_.empty()) return false;
  value = readable_.front();
  readable_.pop_front();
  return true;
}

bool ScriptedChannel::WaitReadable(int /*timeout_ms*/) {
  ++wait_calls_;
  if (failed_ || !readable_.empty()) return true;
  clock_.Advance();
  return false;
}

}  // namespace bootloader_sim
