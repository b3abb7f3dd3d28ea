// Runs the bootloader image on gpsim without a terminal: a fixed waveform on
// RX (RC7) from a stimulus, every write to TXREG and to the registers the
// tests look at logged to a file, the run ended at a cycle or where the
// program starts. The project's board module (sim/gpsim) is loaded: it gives
// the 16F876/877 their ADCON1, presses reset at chosen cycles and can trace
// the PC.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace firmware_test {

// Byte address (as in a HEX file) -> byte.
using HexBytes = std::map<uint32_t, uint8_t>;

bool ReadHex(const std::string& path, HexBytes& bytes);
bool WriteHex(const std::string& path, const HexBytes& bytes);

uint16_t WordAt(const HexBytes& bytes, uint32_t word_address);
void SetWord(HexBytes& bytes, uint32_t word_address, uint16_t value);

// The image in a chip whose user area is erased (0x3FFF, which gpsim needs
// loaded: words never loaded are invalid instructions to it).
HexBytes OnErasedChip(const HexBytes& image);

// What a host puts on the bootloader's RX line, in instruction cycles.
class RxLine {
 public:
  RxLine(double fosc_hz, double baud);
  // One 8N1 byte starting at `at`; returns the cycle after its stop bit.
  double Byte(double at, uint8_t value);
  // Bytes `gap_bytes` byte times apart (start to start); returns the end of the last.
  double Bytes(double at, const std::vector<uint8_t>& values, double gap_bytes);
  // The line held low from `at` for `cycles` (a framing error, a break).
  double Low(double at, double cycles);
  double byte_cycles() const { return 10 * bit_; }
  const std::vector<std::pair<uint64_t, int>>& edges() const { return edges_; }

 private:
  double bit_;
  int level_ = 1;
  std::vector<std::pair<uint64_t, int>> edges_;
};

// Where the firmware keeps the program's words 0-3 and runs them at hand-over.
constexpr uint32_t kSlot = 0x1FF4;
constexpr uint32_t kLoader = 0x1E00;
// The firmware's own area: its block transfers, then kLoader on.
constexpr uint32_t kArea = 0x1D00;
constexpr uint32_t kEntry = 0x1E01;

struct GpsimResult {
  bool ran = false;           // gpsim started and ended by itself
  std::string output;         // its console
  std::string log;            // the register log
  std::vector<uint8_t> sent;  // bytes written to TXREG, in order
  int64_t user_start = -1;    // cycle of the first word run from the slot, if it was reached
  std::string trace;          // "cycle pc" lines, when traced
};

struct GpsimRun {
  std::string processor = "p16f877";
  double fosc_hz = 20e6;
  HexBytes image;
  std::vector<std::pair<uint64_t, int>> rx;  // edges on RC7, line high before the first
  uint64_t stop_cycle = 0;                   // 0: stop where the program starts (the slot)
  std::vector<uint64_t> resets;              // cycles at which reset is pressed
  bool trace = false;                        // the PC in the program's words
  std::vector<std::string> logged;           // more registers whose writes are logged
};

// Runs gpsim in `folder`; the path of gpsim comes from the build.
GpsimResult Run(const std::string& folder, const GpsimRun& run);

// The program-memory writes the log shows: (word address, value) per WR.
std::vector<std::pair<uint16_t, uint16_t>> FlashWrites(const std::string& log);

// Whether a flash write or erase at `address` can touch one of the
// firmware's own words: its area but the slot's block, and the block of
// words 0-3 (on the A parts every write erases and programs its 4-word block).
bool HitsFirmware(uint16_t address);

// (cycle, register, value) of every logged write to the registers named.
struct RegisterWrite {
  uint64_t cycle;
  std::string name;
  int value;
};
std::vector<RegisterWrite> WritesTo(const std::string& log, const std::vector<std::string>& names);

// The values written to a register, in order ("spbrg", "txsta", ...).
std::vector<int> RegisterWrites(const std::string& log, const std::string& name);

}  // namespace firmware_test
