#include "pic16f87x/pic16f87x_simulator.h"

#include <cstdio>

namespace sim {

namespace {

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint16_t kOffsetLineControl = 3;
constexpr uint16_t kOffsetModemControl = 4;
constexpr uint16_t kOffsetModemStatus = 6;
constexpr uint16_t kWordMask = 0x3FFF;
constexpr uint16_t kConfigUnimplementedBit = 0x0400;
// The A parts' configuration word has no bits 12, 5 and 4; they read 1.
constexpr uint16_t kAPartConfigUnimplementedBits = 0x1030;
constexpr uint16_t kAPartCodeProtectBit = 0x2000;
constexpr int32_t kEepromCellBase = 0x2100;
constexpr uint8_t kAllLatches = 0xFF;

const Pic16f87xDeviceInfo kDevices[] = {
    {"PIC16F870", 0x0D00, 2048, 64, false},  {"PIC16F871", 0x0D20, 2048, 64, false},
    {"PIC16F872", 0x08E0, 2048, 64, false},  {"PIC16F873", 0x0960, 4096, 128, false},
    {"PIC16F874", 0x0920, 4096, 128, false}, {"PIC16F876", 0x09E0, 8192, 256, false},
    {"PIC16F877", 0x09A0, 8192, 256, false}, {"PIC16F873A", 0x0E40, 4096, 128, true},
    {"PIC16F874A", 0x0E60, 4096, 128, true}, {"PIC16F876A", 0x0E00, 8192, 256, true},
    {"PIC16F877A", 0x0E20, 8192, 256, true},
};

}  // namespace

const Pic16f87xDeviceInfo& DeviceInfo(Pic16f87xDevice device) {
  return kDevices[static_cast<int>(device)];
}

Pic16f87xSimulator::Pic16f87xSimulator(Pic16f87xDevice device, const TimeBase& time,
                                       Pic16f87xOptions options)
    : info_(DeviceInfo(device)),
      time_(time),
      options_(options),
      program_(static_cast<size_t>(info_.program_words), kWordMask),
      eeprom_(static_cast<size_t>(info_.eeprom_bytes), 0xFF),
      ids_{kWordMask, kWordMask, kWordMask, kWordMask},
      config_(kWordMask) {
  for (auto& latch : latches_) latch = kWordMask;
}

// ---------------------------------------------------------------- registers

void Pic16f87xSimulator::WritePort(uint16_t address, uint8_t value) {
  if (address < options_.port_base || address > options_.port_base + 7) return;
  switch (address - options_.port_base) {
    case kOffsetLineControl:
      OnLineControl(value);
      break;
    case kOffsetModemControl:
      OnModemControl(value);
      break;
    default:
      break;  // divisor, interrupt enable and FIFO control do not reach the chip
  }
}

uint8_t Pic16f87xSimulator::ReadPort(uint16_t address) {
  if (address < options_.port_base || address > options_.port_base + 7) return 0xFF;
  switch (address - options_.port_base) {
    case kOffsetLineControl:
      return lcr_;
    case kOffsetModemControl:
      return mcr_;
    case kOffsetModemStatus: {
      bool dsr = rts_;
      if (options_.fault == Pic16f87xFault::kDataStuckLow) {
        dsr = false;
      } else if (options_.fault == Pic16f87xFault::kDataStuckHigh) {
        dsr = true;
      } else if (ChipDrivesDsr()) {
        dsr = driven_bit_;
      }
      return dsr ? kMsrDsr : 0;
    }
    default:
      return 0;
  }
}

void Pic16f87xSimulator::OnLineControl(uint8_t value) {
  const int64_t now = time_.NowNanoseconds();
  lcr_ = value;
  const bool vpp = (value & kLcrBreak) != 0;
  if (vpp == vpp_) return;
  vpp_ = vpp;
  if (vpp) {
    vpp_rise_ns_ = now;
    if (vpp_ever_fell_ && now - vpp_fall_ns_ < timing::kMinVppOffNs) {
      Violation(now, "programming voltage raised again too soon after it was removed");
    }
    if (options_.fault == Pic16f87xFault::kNoChip) return;
    if (dtr_ || rts_) {
      Violation(now, "programming voltage raised with clock or data high");
      return;
    }
    if (now - lines_low_since_ns_ < timing::kTset0Ns) {
      Violation(now, "clock and data not low long enough before the programming voltage rose");
    }
    // A data line held high keeps the chip out of programming mode.
    if (DataSeenByChip()) return;
    EnterProgrammingMode(now);
  } else {
    vpp_fall_ns_ = now;
    vpp_ever_fell_ = true;
    if (programming_mode_) LeaveProgrammingMode(now);
  }
}

void Pic16f87xSimulator::OnModemControl(uint8_t value) {
  const int64_t now = time_.NowNanoseconds();
  mcr_ = value;
  const bool dtr = (value & kMcrDtr) != 0;
  const bool rts = (value & kMcrRts) != 0;
  const bool rising = !dtr_ && dtr;
  const bool falling = dtr_ && !dtr;
  const bool data_changed = rts != rts_;

  bool latched_bit = false;
  if (programming_mode_) {
    if (falling) {
      latched_bit = DataSeenByChip();  // the level held up to this edge
      if (now - last_data_change_ns_ < timing::kTset1Ns) {
        Violation(now, "data changed too shortly before the falling clock edge");
      }
      if (data_changed) Violation(now, "data changed together with the falling clock edge");
    } else if (data_changed && !dtr_ && !rising && now - last_fall_ns_ < timing::kThld1Ns) {
      Violation(now, "data changed too shortly after the falling clock edge");
    }
  }

  if (data_changed) last_data_change_ns_ = now;
  rts_ = rts;
  dtr_ = dtr;
  if (!dtr_ && !rts_) {
    if (lines_low_since_ns_ == INT64_MAX) lines_low_since_ns_ = now;
  } else {
    lines_low_since_ns_ = INT64_MAX;
  }

  if (programming_mode_) {
    if (rising) OnClockRise(now);
    if (falling) OnClockFall(now, latched_bit);
  }
  if (rising || falling) last_clock_change_ns_ = now;
}

// ---------------------------------------------------------------- clocking

void Pic16f87xSimulator::OnClockRise(int64_t now) {
  if (first_clock_after_vpp_) {
    first_clock_after_vpp_ = false;
    if (now - vpp_rise_ns_ < timing::kTppdpNs) {
      Violation(now, "clock started too soon after the programming voltage rose");
    }
  }
  if (now - last_clock_change_ns_ < timing::kMinClockHalfNs) {
    Violation(now, "clock low time too short");
  }
  if (rising_count_ == 0 && bit_count_ == 0 && frame_gap_pending_) {
    frame_gap_pending_ = false;
    if (now - frame_end_ns_ < timing::kTdly2Ns) Violation(now, "no pause between two frames");
  }
  if (now < busy_until_ns_ && !busy_violation_reported_) {
    busy_violation_reported_ = true;
    Violation(now, "clock during a programming cycle (address " + Hex(pc_, 4) + ")");
  }
  ++rising_count_;
  if (state_ == FrameState::kReadData) {
    // The chip drives the data line from the second rising edge and lets it go
    // at the sixteenth.
    if (rising_count_ >= 2 && rising_count_ <= 15) {
      driving_ = true;
      driven_bit_ = ((read_word_ >> (rising_count_ - 2)) & 1) != 0;
    } else if (rising_count_ >= 16) {
      driving_ = false;
    }
  }
}

void Pic16f87xSimulator::OnClockFall(int64_t now, bool data_bit) {
  if (now - last_clock_change_ns_ < timing::kMinClockHalfNs) {
    Violation(now, "clock high time too short");
  }
  last_fall_ns_ = now;
  const int bit = bit_count_++;
  bool frame_done = false;
  switch (state_) {
    case FrameState::kCommand:
      if (data_bit) shift_ |= 1u << bit;
      if (bit_count_ == 6) {
        frame_done = true;
        ExecuteCommand(now);
      }
      break;
    case FrameState::kLoadData:
      // Start bit, 14 data bits (bit 0 first), stop bit.
      if (bit >= 1 && bit <= 14 && data_bit) shift_ |= 1u << (bit - 1);
      if (bit_count_ == 16) {
        frame_done = true;
        FinishLoad();
        state_ = FrameState::kCommand;
      }
      break;
    case FrameState::kReadData:
      if (bit_count_ == 16) {
        frame_done = true;
        driving_ = false;
        if (options_.record_commands) frames_.push_back({command_, read_word_, frame_address_});
        state_ = FrameState::kCommand;
      }
      break;
  }
  if (frame_done) {
    if (state_ == FrameState::kCommand) shift_ = 0;
    bit_count_ = 0;
    rising_count_ = 0;
    frame_end_ns_ = now;
    frame_gap_pending_ = true;
  }
}

// ---------------------------------------------------------------- commands

void Pic16f87xSimulator::ExecuteCommand(int64_t now) {
  const uint8_t command = static_cast<uint8_t>(shift_ & 0x3F);
  shift_ = 0;
  frame_address_ = pc_;
  command_ = command;

  // The code-protect erase needs commands 1 and 7 right before command 8.
  const int erase_setup = erase_setup_;
  erase_setup_ = 0;

  if (info_.a_part && ExecuteAPartCommand(now, command)) {
    if (options_.record_commands) frames_.push_back({command, -1, frame_address_});
    return;
  }

  bool traced_here = true;
  switch (command) {
    case kLoadConfiguration:
      pc_ = kConfigBase;
      state_ = FrameState::kLoadData;
      traced_here = false;
      break;
    case kLoadDataProgramMemory:
    case kLoadDataDataMemory:
      state_ = FrameState::kLoadData;
      traced_here = false;
      break;
    case kReadDataProgramMemory:
      read_word_ = ReadWordAtAddress();
      state_ = FrameState::kReadData;
      ++read_frames_;
      traced_here = false;
      break;
    case kReadDataDataMemory: {
      const size_t index = (pc_ & 0xFF) % eeprom_.size();
      read_word_ = EepromProtected() ? 0 : eeprom_[index];
      state_ = FrameState::kReadData;
      ++read_frames_;
      traced_here = false;
      break;
    }
    case kIncrementAddress:
      // The counter runs through program memory, or through configuration
      // memory once a load-configuration command has moved it there.
      pc_ = static_cast<uint16_t>((pc_ & kConfigBase) | ((pc_ + 1) & 0x1FFF));
      break;
    case kBulkEraseSetup1:
      erase_setup_ = 1;
      break;
    case kBulkEraseSetup2:
      erase_setup_ = erase_setup == 1 ? 2 : 0;
      break;
    case kBeginEraseProgramming:
      if (erase_setup == 2) {
        if (pc_ == kConfigWordAddress) {
          EraseEverything();
          ++bulk_erases_;
          busy_until_ns_ = now + options_.bulk_erase_cycle_ns;
          busy_violation_reported_ = false;
        } else {
          Violation(
              now, "erase sequence away from the configuration word (address " + Hex(pc_, 4) + ")");
        }
      } else {
        BeginCycle(now);
      }
      break;
    default:
      Violation(now, "unknown command " + std::to_string(command));
      break;
  }
  if (traced_here && options_.record_commands) frames_.push_back({command, -1, frame_address_});
}

// The commands in which the A parts differ; false for those they share with
// the older parts.
bool Pic16f87xSimulator::ExecuteAPartCommand(int64_t now, uint8_t command) {
  switch (command) {
    case kBulkEraseSetup1:
    case kBulkEraseSetup2:
      Violation(now, "unknown command " + std::to_string(command));
      return true;
    case kBeginEraseProgramming:
    case kBeginProgrammingOnly:
      if (latch_for_data_memory_ || pc_ >= kConfigBase) {
        BeginCycle(now);
      } else {
        ProgramLatches(now, command == kBeginEraseProgramming);
      }
      return true;
    case kEndProgramming:
      return true;
    case kChipErase:
      // Everything, code protection included; the ID locations only when the
      // address counter is in configuration memory.
      for (auto& word : program_) word = kWordMask;
      for (auto& byte : eeprom_) byte = 0xFF;
      if (pc_ >= kConfigBase) {
        for (auto& id : ids_) id = kWordMask;
      }
      config_ = kWordMask;
      ++bulk_erases_;
      busy_until_ns_ = now + timing::kAPartCycleNs;
      busy_violation_reported_ = false;
      return true;
    case kBulkEraseProgramMemory:
      if (!ProgramMemoryProtected(0)) {
        for (auto& word : program_) word = kWordMask;
      }
      busy_until_ns_ = now + timing::kAPartCycleNs;
      busy_violation_reported_ = false;
      return true;
    case kBulkEraseDataMemory:
      if (!EepromProtected()) {
        for (auto& byte : eeprom_) byte = 0xFF;
      }
      busy_until_ns_ = now + timing::kAPartCycleNs;
      busy_violation_reported_ = false;
      return true;
    default:
      return false;
  }
}

void Pic16f87xSimulator::FinishLoad() {
  const uint16_t word = static_cast<uint16_t>(shift_ & kWordMask);
  latch_ = word;
  latch_for_data_memory_ = command_ == kLoadDataDataMemory;
  latch_loaded_ = true;
  if (info_.a_part && command_ == kLoadDataProgramMemory && pc_ < kConfigBase) {
    // One of the eight program-memory latches, picked by the low address bits.
    const int32_t block = pc_ / timing::kAPartLatches;
    if (latches_loaded_ != 0 && block != latch_block_) {
      Violation(time_.NowNanoseconds(),
                "latches loaded across a block boundary (address " + Hex(pc_, 4) + ")");
      latches_loaded_ = 0;
      for (auto& latch : latches_) latch = kWordMask;
    }
    latch_block_ = block;
    latches_[pc_ % timing::kAPartLatches] = word;
    latches_loaded_ = static_cast<uint8_t>(latches_loaded_ | (1u << (pc_ % timing::kAPartLatches)));
  }
  if (options_.record_commands) frames_.push_back({command_, word, frame_address_});
}

// An A part's program-memory cycle: the eight latches go to the aligned block
// that holds the address counter. Begin Erase/Programming erases the block
// first; Begin Programming Only can only clear bits.
void Pic16f87xSimulator::ProgramLatches(int64_t now, bool erase_first) {
  const int32_t block = pc_ / timing::kAPartLatches;
  if (latches_loaded_ == 0) {
    Violation(now, "begin programming without a load before it");
  } else if (block != latch_block_) {
    Violation(now, "block at " + Hex(static_cast<uint32_t>(block * timing::kAPartLatches), 4) +
                       " programmed with latches loaded for another block");
  } else if (erase_first && latches_loaded_ != kAllLatches) {
    // The block is erased first: a latch left out erases its word. (Begin
    // Programming Only can only clear bits, so an unloaded latch, 0x3FFF,
    // leaves its word as it was.)
    Violation(now, "block at " + Hex(static_cast<uint32_t>(block * timing::kAPartLatches), 4) +
                       " programmed with latches not loaded (mask " + Hex(latches_loaded_, 2) +
                       ")");
  }
  ++program_cycles_;
  busy_until_ns_ = now + timing::kAPartCycleNs;
  busy_violation_reported_ = false;
  for (int i = 0; i < timing::kAPartLatches; ++i) {
    const int32_t address = (block * timing::kAPartLatches + i) % info_.program_words;
    if (!ProgramMemoryProtected(address) && stuck_cells_.count(address) == 0) {
      uint16_t& cell = program_[static_cast<size_t>(address)];
      cell = erase_first ? latches_[i] : static_cast<uint16_t>(cell & latches_[i]);
    }
    latches_[i] = kWordMask;
  }
  latches_loaded_ = 0;
  latch_block_ = -1;
  latch_loaded_ = false;
}

// One self-timed erase-then-write of the location at the address counter.
void Pic16f87xSimulator::BeginCycle(int64_t now) {
  if (!latch_loaded_) Violation(now, "begin programming without a load before it");
  latch_loaded_ = false;
  ++program_cycles_;
  busy_until_ns_ = now + (info_.a_part ? timing::kAPartCycleNs : options_.programming_cycle_ns);
  busy_violation_reported_ = false;

  if (latch_for_data_memory_) {
    const int32_t index = static_cast<int32_t>((pc_ & 0xFF) % eeprom_.size());
    if (EepromProtected() || stuck_cells_.count(kEepromCellBase + index) != 0) return;
    eeprom_[static_cast<size_t>(index)] = static_cast<uint8_t>(latch_ & 0xFF);
    return;
  }
  if (stuck_cells_.count(pc_) != 0) return;
  if (pc_ < kConfigBase) {
    const int32_t index = pc_ % info_.program_words;
    if (ProgramMemoryProtected(index)) return;
    program_[static_cast<size_t>(index)] = latch_;
  } else if (pc_ < kConfigBase + 4) {
    ids_[pc_ - kConfigBase] = latch_;
  } else if (pc_ == kConfigWordAddress) {
    config_ = latch_;
  }
  // The device ID and the reserved words cannot be written.
}

void Pic16f87xSimulator::EraseEverything() {
  for (auto& word : program_) word = kWordMask;
  for (auto& byte : eeprom_) byte = 0xFF;
  for (auto& id : ids_) id = kWordMask;
  config_ = kWordMask;
}

uint16_t Pic16f87xSimulator::ReadWordAtAddress() const {
  if (pc_ < kConfigBase) {
    const int32_t index = pc_ % info_.program_words;
    return ProgramMemoryProtected(index) ? 0 : program_[static_cast<size_t>(index)];
  }
  if (pc_ < kConfigBase + 4) return ids_[pc_ - kConfigBase];
  if (pc_ == kDeviceIdAddress) return DeviceIdWord();
  if (pc_ == kConfigWordAddress) return ConfigWord();
  return kWordMask;
}

// CP1:CP0 (bits 13:12, repeated in bits 5:4): 11 off, 10 the upper 256
// words, 01 the upper half, 00 all. Protected words read as 0 and do not
// take new values until a bulk erase.
bool Pic16f87xSimulator::ProgramMemoryProtected(int32_t address) const {
  // The A parts have one CP bit (13) that protects all of program memory.
  if (info_.a_part) return (config_ & kAPartCodeProtectBit) == 0;
  const int cp = ((config_ >> 12) & 3) & ((config_ >> 4) & 3);
  const int32_t size = info_.program_words;
  switch (cp) {
    case 0:
      return true;
    case 1:
      return address >= size / 2;
    case 2:
      return address >= size - 256;
    default:
      return false;
  }
}

// CPD (bit 8) = 0 protects the data EEPROM.
bool Pic16f87xSimulator::EepromProtected() const {
  return (config_ & 0x0100) == 0;
}

bool Pic16f87xSimulator::ChipDrivesDsr() const {
  return programming_mode_ && driving_ && options_.fault != Pic16f87xFault::kNoChip;
}

bool Pic16f87xSimulator::DataSeenByChip() const {
  switch (options_.fault) {
    case Pic16f87xFault::kDataStuckLow:
      return false;
    case Pic16f87xFault::kDataStuckHigh:
      return true;
    default:
      return rts_;
  }
}

// ---------------------------------------------------------------- mode

void Pic16f87xSimulator::EnterProgrammingMode(int64_t) {
  programming_mode_ = true;
  ++program_mode_entries_;
  first_clock_after_vpp_ = true;
  pc_ = 0;
  state_ = FrameState::kCommand;
  bit_count_ = rising_count_ = 0;
  shift_ = 0;
  driving_ = false;
  latch_loaded_ = false;
  latches_loaded_ = 0;
  latch_block_ = -1;
  for (auto& latch : latches_) latch = kWordMask;
  erase_setup_ = 0;
  frame_gap_pending_ = false;
}

void Pic16f87xSimulator::LeaveProgrammingMode(int64_t now) {
  if (now < busy_until_ns_) {
    Violation(now, "programming voltage removed during a programming cycle");
    busy_until_ns_ = now;
  }
  if (state_ != FrameState::kCommand || bit_count_ != 0) {
    Violation(now, "programming voltage removed in the middle of a frame");
  }
  programming_mode_ = false;
  state_ = FrameState::kCommand;
  driving_ = false;
}

// ---------------------------------------------------------------- for tests

uint16_t Pic16f87xSimulator::ProgramWord(int32_t address) const {
  if (address < 0 || address >= info_.program_words) return kWordMask;
  return program_[static_cast<size_t>(address)];
}

void Pic16f87xSimulator::SetProgramWord(int32_t address, uint16_t value) {
  if (address < 0 || address >= info_.program_words) return;
  program_[static_cast<size_t>(address)] = value & kWordMask;
}

uint8_t Pic16f87xSimulator::EepromByte(int32_t index) const {
  if (index < 0 || index >= info_.eeprom_bytes) return 0xFF;
  return eeprom_[static_cast<size_t>(index)];
}

void Pic16f87xSimulator::SetEepromByte(int32_t index, uint8_t value) {
  if (index < 0 || index >= info_.eeprom_bytes) return;
  eeprom_[static_cast<size_t>(index)] = value;
}

uint16_t Pic16f87xSimulator::IdWord(int index) const {
  return index >= 0 && index < 4 ? ids_[index] : kWordMask;
}

void Pic16f87xSimulator::SetIdWord(int index, uint16_t value) {
  if (index >= 0 && index < 4) ids_[index] = value & kWordMask;
}

uint16_t Pic16f87xSimulator::ConfigWord() const {
  return config_ | (info_.a_part ? kAPartConfigUnimplementedBits : kConfigUnimplementedBit);
}

void Pic16f87xSimulator::SetConfigWord(uint16_t value) {
  config_ = value & kWordMask;
}

uint16_t Pic16f87xSimulator::DeviceIdWord() const {
  // The A parts' device field reaches down to bit 4; four revision bits.
  const uint8_t revision_mask = info_.a_part ? 0x0F : 0x1F;
  return static_cast<uint16_t>(info_.device_id | (options_.revision & revision_mask));
}

void Pic16f87xSimulator::FillAll(uint16_t value) {
  value &= kWordMask;
  for (auto& word : program_) word = value;
  for (auto& byte : eeprom_) byte = static_cast<uint8_t>(value & 0xFF);
  for (auto& id : ids_) id = value;
  config_ = value;
}

void Pic16f87xSimulator::ClearViolations() {
  violations_.clear();
  violation_count_ = 0;
}

void Pic16f87xSimulator::Violation(int64_t now, const std::string& text) {
  ++violation_count_;
  if (violations_.size() >= kMaxViolations) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "at %.3f us: ", static_cast<double>(now) / 1000.0);
  violations_.push_back(stamp + text);
}

std::string Pic16f87xSimulator::Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace sim
