// The bootloader protocol as one table: scripts of bytes the host sends, each
// with the reply the chip must give (or none). The same rows run in this
// process against the bootloader model (sim/bootloader) and through gpsim
// against firmware/zavadec.hex; a row the firmware cannot run says why.
//
// A new case is a new row: Call() first, then Tx() steps, Pause() where the
// line goes quiet for longer than the inter-byte time-out, Block() for a
// block request and its reply.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace firmware_test {

constexpr int kNoReply = -1;

struct ConformanceStep {
  // kReset: the reset button. kReply: one more byte from the chip, nothing sent
  // (the rest of a block reply, or a status that comes once the line is quiet).
  enum class Kind { kCall, kByte, kPause, kReset, kReply };
  Kind kind = Kind::kByte;
  uint8_t byte = 0;
  int reply = kNoReply;  // the byte the chip answers, or kNoReply
};

struct ConformanceRow {
  std::string name;
  std::vector<ConformanceStep> steps;
  // Empty: the row runs on both. Otherwise why it runs on the model only.
  std::string model_only;
};

const std::vector<ConformanceRow>& ConformanceTable();

// Test names and messages show a row by its name.
inline void PrintTo(const ConformanceRow& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace firmware_test
