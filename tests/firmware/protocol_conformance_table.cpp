#include "protocol_conformance_table.h"

#include "block_crc.h"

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

// The user presses reset.
Steps Reset() {
  return {{Kind::kReset, 0, kNoReply}};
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

void AppendCrc(std::vector<int>& bytes, int crc) {
  bytes.push_back(crc >> 8);
  bytes.push_back(crc & 0xFF);
}

// A block request (letter first, without its CRC): the letter is echoed, the
// rest and the CRC go out without replies, and `reply` comes after the last
// byte. `crc_error` flips a bit of the CRC: then nothing answers the last
// byte, and `reply` comes once the line has been quiet.
Steps Block(const std::vector<int>& request, const std::vector<int>& reply,
            bool crc_error = false) {
  std::vector<int> sent = request;
  AppendCrc(sent, BlockCrc16(request) ^ (crc_error ? 0x0001 : 0));
  Steps steps = Tx({{sent[0], sent[0]}});
  for (size_t i = 1; i < sent.size(); ++i) {
    const bool last = i + 1 == sent.size();
    steps.push_back({Kind::kByte, static_cast<uint8_t>(sent[i]),
                     last && !crc_error && !reply.empty() ? reply[0] : kNoReply});
  }
  for (size_t i = crc_error ? 0 : 1; i < reply.size(); ++i)
    steps.push_back({Kind::kReply, 0, reply[i]});
  return steps;
}

// A block read's reply: 00, the cells (unless the count byte asks for the CRC
// alone) and the CRC over the request's header and the cells.
std::vector<int> ReadReply(const std::vector<int>& header, const std::vector<int>& cells) {
  std::vector<int> covered = header;
  covered.insert(covered.end(), cells.begin(), cells.end());
  std::vector<int> reply = {kAck};
  if (!(header.back() & 0x80)) reply.insert(reply.end(), cells.begin(), cells.end());
  AppendCrc(reply, BlockCrc16(covered));
  return reply;
}

// Program words as a block's bytes, low byte first.
std::vector<int> WordBytes(std::initializer_list<int> words) {
  std::vector<int> bytes;
  for (int w : words) {
    bytes.push_back(w & 0xFF);
    bytes.push_back(w >> 8);
  }
  return bytes;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int kCrcWrong = 0x03;

// Eight words for the block rows, and the first four of them.
const std::vector<int> kEightWords =
    WordBytes({0x2010, 0x2111, 0x2212, 0x2313, 0x0414, 0x3F15, 0x0016, 0x1717});
const std::vector<int> kFourWords(kEightWords.begin(), kEightWords.begin() + 8);
const std::vector<int> kSixteenBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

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
       Join({Call(), Write(0x1CFF, 0xFFFF, kAck), Read(0x1CFF, 0x3FFF), Write(0x0003, 0x3ABC, kAck),
             Read(0x0003, 0x3ABC)}),
       ""},
      {"RefusesWritesToItsOwnArea",
       Join({Call(), Write(0x1D00, 0x1234, kRefused), Write(0x1DFF, 0x1234, kRefused),
             Write(0x1E00, 0x1234, kRefused), Write(0x1FFF, 0x1234, kRefused),
             Write(0x1FFC, 0x345A, kRefused), Write(0x2005, 0x1234, kRefused),
             Read(0x0005, 0x3FFF)}),
       ""},
      {"ReadsItsSignature",
       Join({Call(), Read(0x1FFC, 0x345A), Read(0x1FFD, 0x3441), Read(0x1FFE, 0x3403),
             Read(0x1FFF, 0x3407)}),
       ""},
      // Word 3 first also sets 0-2 to NOP; words 0-2 written after it stay.
      {"TheResetWordsGoToTheSlot",
       Join({Call(), Write(0x0000, 0x3008, kAck), Read(0x0000, 0x3008), Write(0x0003, 0x2804, kAck),
             Read(0x0000, 0x0000), Read(0x0002, 0x0000), Read(0x0003, 0x2804),
             Write(0x0001, 0x008A, kAck), Write(0x0002, 0x2800, kAck), Read(0x0001, 0x008A),
             Read(0x0002, 0x2800), Read(0x0003, 0x2804), Read(0x0004, 0x3FFF)}),
       ""},
      {"ACallAfterAQuietLineIsAnsweredInTheSession",
       Join({Call(), Read(0x0012, 0x3FFF), Pause(), Tx({{0x80, 0xA5}}), Read(0x0012, 0x3FFF)}), ""},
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
      // Handed over to an erased program, the chip answers after a reset.
      {"SixteenStrayBytesHandOver",
       Join({Call(), Read(0x0004, 0x3FFF), Silent(0x55, 16), Silent('e', 1), Silent(0x12, 1),
             Silent('G', 1), Pause(), Reset(), Call(), Read(0x0012, 0x3FFF)}),
       ""},
      // Repeated quits and what follows them are absorbed until the line is quiet.
      {"QuitIsAnsweredOnceAndHandsOverOnAQuietLine",
       Join({Call(), Write(0x0040, 0x0123, kAck), Tx({{'Q', kAck}}), Silent('Q', 3), Silent('R', 1),
             Pause(), Reset(), Call(), Read(0x0040, 0x0123)}),
       ""},
      {"WritesAndReadsBackAProgramBlock",
       Join({Call(), Block(Concat({'p', 0x10, 0x00, 0x07}, kEightWords), {kAck}),
             Read(0x0010, 0x2010), Read(0x0015, 0x3F15), Read(0x0017, 0x1717),
             Block({'b', 0x11, 0x00, 0x01},
                   ReadReply({'b', 0x11, 0x00, 0x01}, WordBytes({0x2111, 0x2212}))),
             Block({'b', 0x10, 0x00, 0x87}, ReadReply({'b', 0x10, 0x00, 0x87}, kEightWords)),
             Read(0x0018, 0x3FFF)}),
       ""},
      // The last four words of the last page below the bootloader's area.
      {"WritesAProgramBlockUpToItsArea",
       Join({Call(), Block(Concat({'p', 0xFC, 0x1C, 0x03}, kFourWords), {kAck}),
             Read(0x1CFF, 0x2313),
             Block({'b', 0xFC, 0x1C, 0x03}, ReadReply({'b', 0xFC, 0x1C, 0x03}, kFourWords))}),
       ""},
      {"WritesAndReadsBackAnEepromBlock",
       Join({Call(), Block(Concat({'y', 0xF0, 0x0F}, kSixteenBytes), {kAck}),
             ReadEeprom(0xF0, 0x00), ReadEeprom(0xFF, 0xFF),
             Block({'h', 0xF4, 0x03}, ReadReply({'h', 0xF4, 0x03}, {0x44, 0x55, 0x66, 0x77})),
             Block({'h', 0xF0, 0x8F}, ReadReply({'h', 0xF0, 0x8F}, kSixteenBytes))}),
       ""},
      // Off the 4-word grid, a count not of four, words 0-3, the bootloader's
      // area, across a page; a read of words 0-3; EEPROM past its last byte.
      {"RefusesBlocksOutsideWhatTheyMayTouch",
       Join({Call(), Block(Concat({'p', 0x12, 0x00, 0x03}, kFourWords), {kRefused}),
             Block({'p', 0x10, 0x00, 0x02, 1, 0, 2, 0, 3, 0}, {kRefused}),
             Block(Concat({'p', 0x00, 0x00, 0x03}, kFourWords), {kRefused}),
             Block(Concat({'p', 0x00, 0x1D, 0x03}, kFourWords), {kRefused}),
             Block(Concat({'p', 0xFC, 0x00, 0x07}, kEightWords), {kRefused}),
             Block({'b', 0x02, 0x00, 0x80}, {kRefused}),
             Block(Concat({'y', 0xF8, 0x0F}, kSixteenBytes), {kRefused}), Read(0x0010, 0x3FFF),
             Read(0x00FC, 0x3FFF), Read(0x0100, 0x3FFF)}),
       ""},
      // A wrong CRC writes nothing; the status comes once the line is quiet.
      {"ABlockWithAWrongCrcWritesNothing",
       Join({Call(), Block(Concat({'p', 0x20, 0x00, 0x07}, kEightWords), {kCrcWrong}, true),
             Read(0x0020, 0x3FFF), Block({'y', 0x40, 0x01, 0x12, 0x34}, {kAck}),
             Block({'y', 0x40, 0x01, 0x56, 0x78}, {kCrcWrong}, true),
             Block({'h', 0x40, 0x01}, ReadReply({'h', 0x40, 0x01}, {0x12, 0x34}))}),
       ""},
      // One byte lost: the request is short, dropped at the time-out unanswered.
      {"ABlockCutShortIsDroppedUnwritten",
       Join({Call(), Tx({{'p', 'p'}, {0x30, kNoReply}, {0x00, kNoReply}, {0x03, kNoReply}}),
             Silent(0x55, 9), Pause(), Read(0x0030, 0x3FFF),
             Block(Concat({'p', 0x30, 0x00, 0x03}, kFourWords), {kAck}), Read(0x0033, 0x2313)}),
       ""},
      {"TheLoaderAreaReadsErased", Join({Call(), Read(0x1E00, 0x3FFF)}),
       "the model holds no loader code; the firmware reads back its own first word"},
  };
  return table;
}

}  // namespace firmware_test
