#include "bootloader/bootloader_firmware.h"

#include <algorithm>

namespace bootloader_sim {

namespace {

// The reset vector's jump into the loader at 0x1E00: MOVLW 0x1E, MOVWF PCLATH, GOTO 0x600.
constexpr uint16_t kResetVector[3] = {0x301E, 0x008A, 0x2E00};

constexpr uint8_t kCallByte = 0x80;
constexpr uint8_t kAck = 0x00;
constexpr uint8_t kRefused = 0x01;
constexpr uint8_t kGo = 'G';

}  // namespace

BootloaderFirmware::BootloaderFirmware() : random_(faults_.seed) {
  EraseMemory();
}

bool BootloaderFirmware::IsProtectedWord(int address) const {
  return address < 3 || address >= loader_start_;
}

void BootloaderFirmware::EraseMemory() {
  flash_.fill(kErasedWord);
  for (int i = 0; i < 3; ++i) flash_[i] = kResetVector[i];
  eeprom_.fill(kErasedByte);
  // The slot of a chip that holds only the loader: NOPs, falling through to 4.
  slot_.fill(kNop);
}

uint16_t BootloaderFirmware::ReadWord(int address) const {
  const int index = FlashIndex(address);
  if (zavadec()) {
    if (index < kResetSlotWords) return slot_[index];
    if (index >= kSignatureAddress) {
      const uint16_t retlw = 0x3400;
      switch (index - kSignatureAddress) {
        case 0:
          return retlw | 'Z';
        case 1:
          return retlw | 'A';
        case 2:
          return retlw | version_;
        default:
          return retlw | capabilities_;
      }
    }
  }
  return flash_[index];
}

void BootloaderFirmware::Reset() {
  state_ = State::kWaitingForCall;
  call_bytes_seen_ = 0;
  idle_call_run_ = 0;
  junk_run_ = 0;
}

void BootloaderFirmware::HandOver() {
  if (zavadec()) {
    state_ = State::kHandedOver;
  } else {
    Reset();  // an erased user area runs into the loader again
  }
}

void BootloaderFirmware::HostQuiet(int quiet_ms, std::vector<uint8_t>& replies) {
  quiet_ms_ = std::max(quiet_ms_, quiet_ms);
  if (state_ == State::kQuitting) {
    if (quiet_ms >= kQuitQuietMs) HandOver();  // the program starts
    return;
  }
  if (quiet_ms <= kInterByteTimeoutMs) return;
  if (state_ == State::kBlockRequest || state_ == State::kBlockSwallow) {
    BlockTimeOut(replies);
  } else if (state_ != State::kWaitingForCall && state_ != State::kIdle &&
             state_ != State::kHandedOver) {
    // (A started program keeps the line until the user's reset.)
    state_ = State::kIdle;
  }
}

void BootloaderFirmware::set_faults(const FaultSettings& faults) {
  faults_ = faults;
  random_.seed(faults.seed);
}

void BootloaderFirmware::ClearLogs() {
  host_log_.clear();
  reply_log_.clear();
}

void BootloaderFirmware::Receive(uint8_t byte, std::vector<uint8_t>& replies) {
  host_log_.push_back(byte);
  ++counters_.bytes_received;
  last_write_ = WriteKind::kNone;
  last_write_cycles_ = 0;
  if (on_host_byte_) on_host_byte_(byte);
  if (stalled_) return;
  Handle(byte, replies);
  quiet_ms_ = 0;
}

void BootloaderFirmware::Reply(uint8_t byte, std::vector<uint8_t>& out) {
  if (drop_next_ > 0) {
    --drop_next_;
    ++counters_.replies_dropped;
    return;
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (faults_.drop_reply_probability > 0.0 && chance(random_) < faults_.drop_reply_probability) {
    ++counters_.replies_dropped;
    return;
  }
  if (faults_.corrupt_reply_probability > 0.0 &&
      chance(random_) < faults_.corrupt_reply_probability) {
    std::uniform_int_distribution<int> flip(1, 255);
    byte = static_cast<uint8_t>(byte ^ flip(random_));
    ++counters_.replies_corrupted;
  }
  out.push_back(byte);
  reply_log_.push_back(byte);
  ++counters_.bytes_sent;
}

void BootloaderFirmware::HandleIdle(uint8_t byte, std::vector<uint8_t>& out) {
  const bool command = byte == 'R' || byte == 'W' || byte == 'e' || byte == 'E' || byte == 'Q' ||
                       (block_mode_ && IsBlockLetter(byte));
  if (byte == kCallByte && zavadec()) {
    // A new call after a quiet line is answered; a host that keeps calling
    // after the answer (against a second or late reset) is taken in silence.
    junk_run_ = 0;
    if (quiet_ms_ >= kSessionCallQuietMs) Reply(call_answer_, out);
    if (recall_after_idle_call_bytes_ > 0 && ++idle_call_run_ >= recall_after_idle_call_bytes_) {
      Reset();
    }
    return;
  }
  if (!command) {
    // Stray bytes; a long run of them means the call came from other traffic.
    if (++junk_run_ >= kJunkLimit) {
      HandOver();
      return;
    }
  }
  if (byte == kCallByte) {
    // A long run of call bytes inside the conversation: the host calls anew.
    if (recall_after_idle_call_bytes_ > 0 && ++idle_call_run_ >= recall_after_idle_call_bytes_) {
      Reset();
    }
    return;
  }
  idle_call_run_ = 0;
  if (command) junk_run_ = 0;
  switch (byte) {
    case 'R':
      state_ = State::kReadAddrLow;
      Reply(kAck, out);
      break;
    case 'W':
      state_ = State::kWriteAddrLow;
      Reply(kAck, out);
      break;
    case 'e':
      state_ = State::kEepromReadAddr;
      Reply(kAck, out);
      break;
    case 'E':
      state_ = State::kEepromWriteAddr;
      Reply(kAck, out);
      break;
    case 'Q':
      ++counters_.quits;
      Reply(kAck, out);
      if (zavadec()) {
        state_ = State::kQuitting;  // hands over once the line is quiet
      } else {
        Reset();
      }
      break;
    default:
      if (command) StartBlock(byte, out);
      break;  // stray byte between transactions
  }
}

void BootloaderFirmware::Handle(uint8_t byte, std::vector<uint8_t>& out) {
  switch (state_) {
    case State::kWaitingForCall:
      if (byte == kCallByte && answer_call_after_ > 0 && ++call_bytes_seen_ >= answer_call_after_) {
        state_ = State::kIdle;
        idle_call_run_ = 0;
        ++counters_.calls_answered;
        Reply(call_answer_, out);
      }
      return;
    case State::kIdle:
      HandleIdle(byte, out);
      return;
    case State::kQuitting:
      return;  // repeated quits and whatever follows them are absorbed
    case State::kHandedOver:
      return;  // the program has the line
    case State::kBlockRequest:
    case State::kBlockSwallow:
      HandleBlockByte(byte, out);
      return;

    case State::kReadAddrLow:
      address_ = byte;
      state_ = State::kReadAddrHigh;
      Reply(byte, out);
      return;
    case State::kReadAddrHigh:
      address_ = static_cast<uint16_t>(address_ | (byte << 8));
      state_ = State::kReadGoLow;
      Reply(byte, out);
      return;
    case State::kReadGoLow:
      if (byte != kGo) break;
      state_ = State::kReadGoHigh;
      Reply(static_cast<uint8_t>(ReadWord(address_) & 0xFF), out);
      return;
    case State::kReadGoHigh:
      if (byte != kGo) break;
      state_ = State::kIdle;
      ++counters_.word_reads;
      Reply(static_cast<uint8_t>(ReadWord(address_) >> 8), out);
      return;

    case State::kWriteAddrLow:
      address_ = byte;
      state_ = State::kWriteAddrHigh;
      Reply(byte, out);
      return;
    case State::kWriteAddrHigh:
      address_ = static_cast<uint16_t>(address_ | (byte << 8));
      state_ = State::kWriteValueLow;
      Reply(byte, out);
      return;
    case State::kWriteValueLow:
      value_ = byte;
      state_ = State::kWriteValueHigh;
      Reply(byte, out);
      return;
    case State::kWriteValueHigh:
      value_ = static_cast<uint16_t>(value_ | (byte << 8));
      state_ = State::kWriteGo;
      Reply(byte, out);
      return;
    case State::kWriteGo:
      if (byte != kGo) break;
      state_ = State::kIdle;
      if (zavadec() && address_ < kResetSlotWords) {
        // The program's reset words go to the slot; word 3 alone leaves NOPs
        // before it, so an older host's load never starts earlier words.
        if (address_ == 3) slot_.fill(kNop);
        set_reset_word(address_, value_);
        ++counters_.word_writes;
        last_write_ = WriteKind::kFlash;
        Reply(kAck, out);
        return;
      }
      if (IsProtectedWord(address_)) {
        Reply(kRefused, out);
        return;
      }
      set_flash_word(address_, value_);
      ++counters_.word_writes;
      last_write_ = WriteKind::kFlash;
      last_write_cycles_ = 1;
      Reply(kAck, out);
      return;

    case State::kEepromReadAddr:
      address_ = byte;
      state_ = State::kEepromReadGo;
      Reply(byte, out);
      return;
    case State::kEepromReadGo:
      if (byte != kGo) break;
      state_ = State::kIdle;
      ++counters_.eeprom_reads;
      Reply(eeprom_byte(address_), out);
      return;

    case State::kEepromWriteAddr:
      address_ = byte;
      state_ = State::kEepromWriteValue;
      Reply(byte, out);
      return;
    case State::kEepromWriteValue:
      value_ = byte;
      state_ = State::kEepromWriteGo;
      Reply(byte, out);
      return;
    case State::kEepromWriteGo:
      if (byte != kGo) break;
      state_ = State::kIdle;
      set_eeprom_byte(address_, static_cast<uint8_t>(value_));
      ++counters_.eeprom_writes;
      last_write_ = WriteKind::kEeprom;
      last_write_cycles_ = 1;
      Reply(kAck, out);
      return;
  }
  // A 'G' was due and something else came: the transaction ends without a
  // reply, and the byte goes with it.
  state_ = State::kIdle;
}

}  // namespace bootloader_sim
