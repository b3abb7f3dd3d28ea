#include "bootloader/simulated_channel.h"

namespace bootloader_sim {

bool SimulatedChannel::Open(const std::string& device, int baud) {
  ++open_calls_;
  device_ = device;
  baud_ = baud;
  if (vanished_) return false;
  open_ = true;
  pending_.clear();
  return open_result_;
}

void SimulatedChannel::Close() {
  ++close_calls_;
  open_ = false;
  pending_.clear();
}

bool SimulatedChannel::SendByte(uint8_t value) {
  if (!open_ || vanished_) return false;
  scratch_.clear();
  quiet_ticks_ = 0;
  firmware_.Receive(value, scratch_);
  pending_.insert(pending_.end(), scratch_.begin(), scratch_.end());
  return true;
}

bool SimulatedChannel::ReceiveByte(uint8_t& value) {
  ++receive_calls_;
  if (!open_ || vanished_ || pending_.empty()) return false;
  value = pending_.front();
  pending_.pop_front();
  return true;
}

bool SimulatedChannel::WaitReadable(int /*timeout_ms*/) {
  ++wait_calls_;
  if (vanished_ || (open_ && !pending_.empty())) return true;
  clock_.Advance();
  // The line has been quiet for one tick (100 ms) more; a block request the
  // chip swallowed until then is answered now.
  scratch_.clear();
  firmware_.HostQuiet(++quiet_ticks_ * 100, scratch_);
  if (open_ && !scratch_.empty()) {
    pending_.insert(pending_.end(), scratch_.begin(), scratch_.end());
    return true;
  }
  return false;
}

}  // namespace bootloader_sim
