// A PIC16F870..877 or PIC16F873A..877A in serial programming mode behind an
// ICSP module on a PC UART, seen through the UART's registers. The module wires the lines so:
//   MCR bit 0 (DTR)  -> chip clock (RB6)
//   MCR bit 1 (RTS)  -> chip data in (RB7)
//   LCR bit 6 (break) -> programming voltage on MCLR/VPP
//   MSR bit 5 (DSR)  <- chip data (RB7); the data line is shared with RTS, so
//                       DSR shows what the chip drives during a read frame and
//                       follows RTS otherwise.
// The simulator reads the time of every register access from a TimeBase and
// records breaches of the chip's timing rules as violation texts.
//
// Fault models:
//   kNoChip        nothing is attached behind the module: DSR follows RTS at all
//                  times (the line floats to the host's own data level), so
//                  every read frame gives all ones (0x3FFF) and nothing is stored.
//   kDataStuckLow  the data line is held at 0 (chip sees 0, DSR reads 0).
//   kDataStuckHigh the data line is held at 1 (chip sees 1, DSR reads 1).
// and any number of cells that keep their old value when programmed.
//
// The A parts follow Microchip's PIC16F87XA programming document (DS39589):
// program memory is written through eight latches, one aligned block of eight
// words per erase/programming cycle (the latches are loaded by Load Data with
// Increment Address between them; the low three address bits pick the latch);
// the code-protection erase is Chip Erase (31), which also clears the ID
// locations when the address counter is in configuration memory; the older
// parts' erase commands 1 and 7 do not exist there. A block erased and
// programmed (command 8) whose eight latches were not all loaded, loads that
// stray across a block boundary and a write to a protected chip are recorded
// (the last as the memory not taking the words).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pic16f87x/virtual_time.h"
#include "uart_registers.h"

namespace sim {

enum class Pic16f87xDevice { k870, k871, k872, k873, k874, k876, k877, k873A, k874A, k876A, k877A };

struct Pic16f87xDeviceInfo {
  const char* name;       // "PIC16F877"
  uint16_t device_id;     // the device ID word with its revision bits clear
  int32_t program_words;  // program memory size in words
  int32_t eeprom_bytes;   // data EEPROM size in bytes
  bool a_part;            // programmed as the PIC16F87XA
};

const Pic16f87xDeviceInfo& DeviceInfo(Pic16f87xDevice device);

enum class Pic16f87xFault { kNone, kNoChip, kDataStuckLow, kDataStuckHigh };

// Command codes of the serial programming protocol.
enum Pic16f87xCommand : uint8_t {
  kLoadConfiguration = 0,
  kBulkEraseSetup1 = 1,
  kLoadDataProgramMemory = 2,
  kLoadDataDataMemory = 3,
  kReadDataProgramMemory = 4,
  kReadDataDataMemory = 5,
  kIncrementAddress = 6,
  kBulkEraseSetup2 = 7,
  kBeginEraseProgramming = 8,
  // The A parts only.
  kBulkEraseProgramMemory = 9,
  kBulkEraseDataMemory = 11,
  kEndProgramming = 23,
  kBeginProgrammingOnly = 24,
  kChipErase = 31,
};

// Chip timing, from the AC characteristics of Microchip's PIC16F87X
// programming document (DS39025); symbols as named there.
namespace timing {
constexpr int64_t kTset0Ns = 100;    // clock and data low before VPP rises
constexpr int64_t kTppdpNs = 5'000;  // hold after VPP rises before the first clock
constexpr int64_t kTset1Ns = 100;    // data set-up before the falling clock edge
constexpr int64_t kThld1Ns = 100;    // data hold after the falling clock edge
constexpr int64_t kTdly2Ns = 1'000;  // last falling edge of a command to the next rising edge
// Clock high or low at least; no symbol of its own, the data set-up and hold
// times bound it.
constexpr int64_t kMinClockHalfNs = 100;
// The chip needs MCLR low for a while before VPP rises again to restart its
// programming logic; 5 us, like TPPDP, is assumed here.
constexpr int64_t kMinVppOffNs = 5'000;
// Self-timed erase-and-program cycle of one location, and of a bulk erase.
constexpr int64_t kDefaultProgrammingCycleNs = 4'000'000;  // 4 ms
constexpr int64_t kDefaultBulkEraseCycleNs = 8'000'000;    // 8 ms
// The A parts' self-timed cycles (a block of eight words, a byte, a word of
// configuration memory, and the chip erase) last up to 8 ms.
constexpr int64_t kAPartCycleNs = 8'000'000;
// Words of program memory written by one cycle of an A part.
constexpr int kAPartLatches = 8;
}  // namespace timing

struct Pic16f87xOptions {
  uint16_t port_base = 0x2F8;  // the UART's I/O base (COM2); other addresses read 0xFF
  uint8_t revision = 1;        // bits 4..0 of the device ID word (3..0 on the A parts)
  int64_t programming_cycle_ns = timing::kDefaultProgrammingCycleNs;
  int64_t bulk_erase_cycle_ns = timing::kDefaultBulkEraseCycleNs;
  Pic16f87xFault fault = Pic16f87xFault::kNone;
  bool record_commands = false;  // keep a trace of every decoded frame
};

// One decoded command with its data frame (data is the loaded or read word,
// -1 for commands without a frame) and the address counter when it started.
struct Pic16f87xFrame {
  uint8_t command;
  int32_t data;
  uint16_t address;
};

class Pic16f87xSimulator : public brantok::UartRegisters {
 public:
  // Address map of the chip's configuration memory.
  static constexpr uint16_t kConfigBase = 0x2000;  // ID locations 0x2000..0x2003
  static constexpr uint16_t kDeviceIdAddress = 0x2006;
  static constexpr uint16_t kConfigWordAddress = 0x2007;
  // Violations kept; later ones are only counted.
  static constexpr size_t kMaxViolations = 100;

  Pic16f87xSimulator(Pic16f87xDevice device, const TimeBase& time, Pic16f87xOptions options = {});

  // UartRegisters.
  void WritePort(uint16_t address, uint8_t value) override;
  uint8_t ReadPort(uint16_t address) override;

  // --- memory, for tests (addresses are PIC word addresses) ---
  const Pic16f87xDeviceInfo& info() const { return info_; }
  uint16_t ProgramWord(int32_t address) const;  // raw cell, no code protection
  void SetProgramWord(int32_t address, uint16_t value);
  uint8_t EepromByte(int32_t index) const;
  void SetEepromByte(int32_t index, uint8_t value);
  uint16_t IdWord(int index) const;  // 0..3 for 0x2000..0x2003
  void SetIdWord(int index, uint16_t value);
  uint16_t ConfigWord() const;  // as read: bit 10 reads 1
  void SetConfigWord(uint16_t value);
  uint16_t DeviceIdWord() const;  // device ID with revision
  // Fills program memory, IDs and configuration with value (14 bits) and the
  // EEPROM with its low 8 bits; handy for "chip already programmed" setups.
  void FillAll(uint16_t value);

  // --- faults ---
  void set_fault(Pic16f87xFault fault) { options_.fault = fault; }
  // A location that keeps its value when programmed: program memory or
  // configuration memory by word address, EEPROM as 0x2100 + index.
  void AddStuckCell(int32_t address) { stuck_cells_.insert(address); }

  // --- state seen from outside ---
  bool programming_mode() const { return programming_mode_; }
  bool vpp() const { return vpp_; }
  bool clock_line() const { return dtr_; }
  bool data_line_out() const { return rts_; }  // the host's RTS
  uint16_t address_counter() const { return pc_; }
  int64_t program_cycles() const { return program_cycles_; }
  int64_t bulk_erases() const { return bulk_erases_; }
  int64_t read_frames() const { return read_frames_; }
  int64_t program_mode_entries() const { return program_mode_entries_; }
  const std::vector<Pic16f87xFrame>& frames() const { return frames_; }

  // Timing and protocol breaches, oldest first (empty for a clean run).
  const std::vector<std::string>& violations() const { return violations_; }
  size_t violation_count() const { return violation_count_; }
  void ClearViolations();

 private:
  enum class FrameState { kCommand, kLoadData, kReadData };

  void OnModemControl(uint8_t value);
  void OnLineControl(uint8_t value);
  void OnClockRise(int64_t now);
  void OnClockFall(int64_t now, bool data_bit);
  void EnterProgrammingMode(int64_t now);
  void LeaveProgrammingMode(int64_t now);
  void ExecuteCommand(int64_t now);
  bool ExecuteAPartCommand(int64_t now, uint8_t command);
  void FinishLoad();
  void BeginCycle(int64_t now);
  void ProgramLatches(int64_t now, bool erase_first);
  void EraseEverything();
  uint16_t ReadWordAtAddress() const;
  bool ProgramMemoryProtected(int32_t address) const;
  bool EepromProtected() const;
  bool ChipDrivesDsr() const;
  bool DataSeenByChip() const;
  void Violation(int64_t now, const std::string& text);
  static std::string Hex(uint32_t value, int digits);

  Pic16f87xDeviceInfo info_;
  const TimeBase& time_;
  Pic16f87xOptions options_;
  std::set<int32_t> stuck_cells_;

  // Memory.
  std::vector<uint16_t> program_;
  std::vector<uint8_t> eeprom_;
  uint16_t ids_[4];
  uint16_t config_;

  // UART state.
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  bool dtr_ = false, rts_ = false, vpp_ = false;
  int64_t last_clock_change_ns_ = INT64_MIN / 2;
  int64_t last_data_change_ns_ = INT64_MIN / 2;
  int64_t last_fall_ns_ = INT64_MIN / 2;
  int64_t vpp_rise_ns_ = INT64_MIN / 2;
  int64_t vpp_fall_ns_ = INT64_MIN / 2;
  int64_t lines_low_since_ns_ = INT64_MIN / 2;
  bool vpp_ever_fell_ = false;

  // Programming logic.
  bool programming_mode_ = false;
  bool first_clock_after_vpp_ = false;
  uint16_t pc_ = 0;
  FrameState state_ = FrameState::kCommand;
  int bit_count_ = 0;     // falling edges in the current frame
  int rising_count_ = 0;  // rising edges in the current frame
  uint32_t shift_ = 0;    // bits gathered, first bit in bit 0
  uint8_t command_ = 0;   // command whose data frame is running
  uint16_t frame_address_ = 0;
  bool driving_ = false;  // chip drives the data line
  bool driven_bit_ = false;
  uint16_t read_word_ = 0;
  uint16_t latch_ = 0x3FFF;
  bool latch_for_data_memory_ = false;
  bool latch_loaded_ = false;
  // The A parts' program-memory latches, the block they were loaded for, and
  // which of them were loaded since the last cycle (bit i for latch i).
  uint16_t latches_[timing::kAPartLatches];
  int32_t latch_block_ = -1;
  uint8_t latches_loaded_ = 0;
  int erase_setup_ = 0;  // 0 none, 1 after command 1, 2 after 1 then 7
  int64_t busy_until_ns_ = INT64_MIN / 2;
  bool busy_violation_reported_ = false;
  int64_t frame_end_ns_ = INT64_MIN / 2;  // last falling edge of the last frame
  bool frame_gap_pending_ = false;

  int64_t program_cycles_ = 0;
  int64_t bulk_erases_ = 0;
  int64_t read_frames_ = 0;
  int64_t program_mode_entries_ = 0;
  std::vector<Pic16f87xFrame> frames_;
  std::vector<std::string> violations_;
  size_t violation_count_ = 0;
};

}  // namespace sim
