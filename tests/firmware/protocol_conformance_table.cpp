#include "protocol_conformance_table.h"

#include <initializer_list>
#include <utility>

namespace firmware_test {
namespace {

using Kind = ConformanceStep::Kind;
using Steps = std::vector<ConformanceStep>;

constexpr int kAck = 0x00;
constexpr int kRefused = 0x01;

// Calls until the chip answers 0xA5.
Steps Call() {
  return {{Kind::kCall, 0, 0xA5}};
}

// Bytes sent, each with its reply (kNoReply where none is due).
Steps Tx(std::initializer_list<std::pair<int, int>> bytes) {
  Steps steps;
  for (const auto& [sent, reply] : bytes) {
    steps.push_back({Kind::kByte, static_cast<uint8_t>(sent), reply});
  }
  return steps;
}

// A quiet line well past the inter-byte time-out.
Steps Pause() {
  return {{Kind::kPause, 0, kNoReply}};
}

// 'R' lo hi 'G' 'G' with its replies.
Steps Read(int address, int value) {
  const int lo = address & 0xFF;
  const int hi = address >> 8;
  return Tx({{'R', kAck}, {lo, lo}, {hi, hi}, {'G', value & 0xFF}, {'G', value >> 8}});
}

// 'W' lo hi wl wh 'G' with its replies.
Steps Write(int address, int value, int result) {
  const int lo = address & 0xFF;
  const int hi = address >> 8;
  const int vl = value & 0xFF;
  const int vh = value >> 8;
  return Tx({{'W', kAck}, {lo, lo}, {hi, hi}, {vl, vl}, {vh, vh}, {'G', result}});
}

Steps ReadEeprom(int address, int value) {
  return Tx({{'e', kAck}, {address, address}, {'G', value}});
}

Steps WriteEeprom(int address, int value) {
  return Tx({{'E', kAck}, {address, address}, {value, value}, {'G', kAck}});
}

// (gpsim starts the data EEPROM at 0x00, a chip from the factory at 0xFF: the
// rows read EEPROM bytes only after writing them.)

// `count` bytes of `byte` that get no reply.
Steps Silent(int byte, int count) {
  Steps steps;
  for (int i = 0; i < count; ++i)
    steps.push_back({Kind::kByte, static_cast<uint8_t>(byte), kNoReply});
  return steps;
}

Steps Join(std::initializer_list<Steps> parts) {
  Steps all;
  for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

const std::vector<ConformanceRow>& ConformanceTable() {
  static const std::vector<ConformanceRow> table = {
      {"ReadsAnErasedWord", Join({Call(), Read(0x0010, 0x3FFF)}), ""},
      {"WritesAndReadsBackAWord", Join({Call(), Write(0x0010, 0x1234, kAck), Read(0x0010, 0x1234)}),
       ""},
      {"KeepsFourteenBitsOfAWord",
       Join({Call(), Write(0x1DFF, 0xFFFF, kAck), Read(0x1DFF, 0x3FFF), Write(0x0003, 0x3ABC, kAck),
             Read(0x0003, 0x3ABC)}),
       ""},
      {"RefusesWritesToTheResetJumpAndTheLoader",
       Join({Call(), Write(0x0000, 0x1234, kRefused), Write(0x0002, 0x1234, kRefused),
             Write(0x1E00, 0x1234, kRefused), Write(0x1FFF, 0x1234, kRefused),
             Write(0x2005, 0x1234, kRefused), Read(0x0005, 0x3FFF)}),
       ""},
      {"WritesAndReadsBackAnEepromByte",
       Join({Call(), WriteEeprom(0x12, 0x34), ReadEeprom(0x12, 0x34), WriteEeprom(0xFF, 0x00),
             ReadEeprom(0xFF, 0x00)}),
       ""},
      {"AnotherByteWhereGIsDueEndsTheReadUnanswered",
       Join({Call(), Tx({{'R', kAck}, {0x10, 0x10}, {0x00, 0x00}, {'R', kNoReply}}),
             Read(0x0012, 0x3FFF)}),
       ""},
      {"AnotherByteWhereGIsDueEndsTheWriteUnwritten",
       Join({Call(),
             Tx({{'W', kAck},
                 {0x20, 0x20},
                 {0x00, 0x00},
                 {0x34, 0x34},
                 {0x12, 0x12},
                 {'W', kNoReply}}),
             Read(0x0020, 0x3FFF)}),
       ""},
      {"AnotherByteWhereTheSecondGIsDueEndsTheRead",
       Join({Call(), Tx({{'R', kAck}, {0x10, 0x10}, {0x00, 0x00}, {'G', 0xFF}, {'e', kNoReply}}),
             Read(0x0010, 0x3FFF)}),
       ""},
      {"AQuietLineEndsATransaction",
       Join({Call(), Tx({{'R', kAck}, {0x10, 0x10}}), Pause(), Tx({{0x00, kNoReply}}),
             Read(0x0012, 0x3FFF)}),
       ""},
      {"AQuietLineBetweenTransactionsKeepsTheSession",
       Join({Call(), Read(0x0012, 0x3FFF), Pause(), Read(0x0012, 0x3FFF)}), ""},
      {"FifteenStrayBytesAreIgnored",
       Join({Call(), Read(0x0004, 0x3FFF), Silent(0x55, 15), Read(0x0012, 0x3FFF)}), ""},
      {"LateCallBytesAreIgnored",
       Join({Call(), Read(0x0004, 0x3FFF), Silent(0x80, 3), Read(0x0012, 0x3FFF)}), ""},
      {"SixteenStrayBytesHandOverAndTheChipWaitsForACall",
       Join({Call(), Read(0x0004, 0x3FFF), Silent(0x55, 16), Silent('e', 1), Silent(0x12, 1),
             Silent('G', 1), Pause(), Call(), Read(0x0012, 0x3FFF)}),
       ""},
      {"QuitHandsOverAndTheChipWaitsForACall",
       Join({Call(), Write(0x0040, 0x0123, kAck), Tx({{'Q', kAck}}), Silent('R', 1), Pause(),
             Call(), Read(0x0040, 0x0123)}),
       ""},
      {"TheLoaderAreaReadsErased", Join({Call(), Read(0x1E00, 0x3FFF)}),
       "the model holds no loader code; the firmware reads back its own first word"},
  };
  return table;
}

}  // namespace firmware_test
