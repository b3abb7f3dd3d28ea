// The bootloader firmware on gpsim, driven by a fixed waveform on RX, on both
// of its flash paths (the 16F877 writes one word, the 16F877A four-word
// blocks): the speed it measures from the call byte per crystal, the
// transactions and their replies, the slot for words 0-3 and the signature,
// the call window and the first session on every chip state, the inter-byte
// and first-command time-outs, framing errors, false calls, the quit, resets
// in the middle of a write, and programs of the usual layouts loaded through
// it against the same programs burned directly. Every run is watched: no
// flash write may touch a block that holds one of the firmware's own words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "block_crc.h"
#include "gpsim_run.h"
#include "start_trace.h"
#include "support/scratch_folder.h"

namespace firmware_test {
namespace {

constexpr uint8_t kCallByte = 0x80;
constexpr uint8_t kCallAnswer = 0xA5;
constexpr double kWindowCycles = 40 * 65536.0;
constexpr double kTimeoutCycles = 3 * 262144.0;
constexpr double kFirstCommandCycles = 256 * 65536.0;
constexpr double kQuietCycles = 131072.0;
constexpr const char* kChips[] = {"p16f877", "p16f877a"};

using Folder = test_support::ScratchFolder;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (const int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

uint8_t Lo(int v) {
  return static_cast<uint8_t>(v & 0xFF);
}
uint8_t Hi(int v) {
  return static_cast<uint8_t>(v >> 8 & 0xFF);
}

// A host that speaks the protocol on a fixed time line: each byte well after
// the reply to the one before, each transaction with time for a flash write.
class Host {
 public:
  Host(double fosc, double baud) : line(fosc, baud) {}

  // Call bytes back to back from `from`, as quilmet sends them, `bytes` of them.
  void Call(double from, int bytes = 5) {
    at = from;
    for (int i = 0; i < bytes; ++i) at = line.Byte(at, kCallByte) + line.byte_cycles() * 0.02;
    at += 2 * line.byte_cycles();
  }
  // Back-to-back call bytes from `from` until `until`.
  void CallUntil(double from, double until) {
    at = from;
    while (at < until) at = line.Byte(at, kCallByte) + line.byte_cycles() * 0.02;
    at += 2 * line.byte_cycles();
  }
  void Send(const std::vector<uint8_t>& bytes) { at = line.Bytes(at, bytes, 2.5) + 40000; }
  void Read(int address) { Send(Bytes({'R', Lo(address), Hi(address), 'G', 'G'})); }
  void Write(int address, int value) {
    Send(Bytes({'W', Lo(address), Hi(address), Lo(value), Hi(value), 'G'}));
  }
  // A block request: the letter, then after its echo the rest and the CRC
  // back to back, with time for the flash.
  void Block(std::vector<uint8_t> request) {
    const int crc = BlockCrc16(request);
    request.push_back(Hi(crc));
    request.push_back(Lo(crc));
    at = line.Bytes(at, {request[0]}, 2.5) + 2.5 * line.byte_cycles();
    at = line.Bytes(at, std::vector<uint8_t>(request.begin() + 1, request.end()), 1.02) + 200000;
  }
  // 'Q' `times` times back to back, as quilmet repeats it until it sees 00.
  void Quit(int times = 1) {
    for (int i = 0; i < times; ++i) at = line.Byte(at, 'Q') + line.byte_cycles() * 0.02;
    at += line.byte_cycles();
  }

  RxLine line;
  double at = 0;
};

std::vector<uint8_t> ReadReply(int address, int value) {
  return Bytes({0x00, Lo(address), Hi(address), Lo(value), Hi(value)});
}
std::vector<uint8_t> WriteReply(int address, int value, int result) {
  return Bytes({0x00, Lo(address), Hi(address), Lo(value), Hi(value), result});
}
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}
bool EndsWith(const std::vector<uint8_t>& all, const std::vector<uint8_t>& tail) {
  return all.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), all.rbegin());
}

class FirmwareOnGpsim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::string(GPSIM_EXECUTABLE), "")
        << "gpsim (Debian package gpsim) was not found when the build was configured";
    ASSERT_NE(std::string(GPSIM_BOARD_MODULE), "")
        << "the board module (sim/gpsim: gpsim-dev, libglib2.0-dev) was not built";
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(ReadHex(FIRMWARE_HEX, firmware_)) << FIRMWARE_HEX;
  }

  // Runs and watches every flash write: none may touch the firmware's words.
  GpsimResult RunOn(GpsimRun run) {
    GpsimResult result = firmware_test::Run(folder_.path(), run);
    EXPECT_TRUE(result.ran) << result.output.substr(0, 2000);
    EXPECT_EQ(result.output.find("overflow"), std::string::npos)
        << "the stack overflowed: " << result.output.substr(0, 2000);
    for (const auto& [address, value] : FlashWrites(result.log))
      EXPECT_FALSE(HitsFirmware(address))
          << "a flash write at 0x" << std::hex << address << " (0x" << value << ")";
    return result;
  }

  // The host's line on a fresh chip at 20 MHz, with the reset button pressed
  // (a power loss) at `cut`.
  GpsimResult RunWithResetAt(const std::string& processor, const Host& host, uint64_t cut) {
    GpsimRun run;
    run.processor = processor;
    run.image = OnErasedChip(firmware_);
    run.rx = host.line.edges();
    run.stop_cycle = static_cast<uint64_t>(host.at);
    run.resets = {cut};
    return RunOn(run);
  }

  GpsimResult RunOn(const std::string& processor, double fosc, const RxLine& line,
                    uint64_t stop_cycle, const HexBytes* image = nullptr) {
    GpsimRun run;
    run.processor = processor;
    run.fosc_hz = fosc;
    run.image = OnErasedChip(image != nullptr ? *image : firmware_);
    run.rx = line.edges();
    run.stop_cycle = stop_cycle;
    return RunOn(run);
  }

  // Call bytes back to back from `at`, as quilmet sends them; returns when
  // the host may start its first transaction.
  static double Call(RxLine& line, double at, int bytes = 5) {
    for (int i = 0; i < bytes; ++i) at = line.Byte(at, kCallByte) + line.byte_cycles() * 0.02;
    return at + 2 * line.byte_cycles();
  }

  // The firmware with a program in place as a load through it leaves it:
  // words 0-3 in the slot, the rest where the HEX file has them.
  HexBytes Loaded(const HexBytes& program) const {
    HexBytes chip = firmware_;
    for (const auto& [byte, value] : program) {
      const uint32_t word = byte / 2;
      if (word < 4)
        chip[2 * (kSlot + word) + byte % 2] = value;
      else if (word < kArea)
        chip[byte] = value;
    }
    return chip;
  }

  static HexBytes Program(const std::string& name) {
    HexBytes program;
    EXPECT_TRUE(ReadHex(std::string(PROGRAM_DIR) + "/" + name + ".hex", program)) << name;
    for (auto it = program.begin(); it != program.end();)  // configuration, ID locations
      it = it->first >= 0x4000 ? program.erase(it) : std::next(it);
    return program;
  }

  Folder folder_;
  HexBytes firmware_;
};

class OnBothPaths : public FirmwareOnGpsim, public ::testing::WithParamInterface<const char*> {};

std::string ChipName(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param);
}

#define ON_BOTH_PATHS(suite) \
  INSTANTIATE_TEST_SUITE_P(BothPaths, suite, ::testing::ValuesIn(kChips), ChipName)

// The watch's rule: the blocks of words 0-3 and of the firmware's area but
// the slot's, also through the mirrors beyond 8K words.
TEST(FlashWatch, KnowsTheFirmwaresBlocks) {
  for (const auto& [address, hits] : {std::pair{0x0000, true},
                                      {0x0003, true},
                                      {0x0004, false},
                                      {0x1CFF, false},
                                      {0x1D00, true},
                                      {0x1E00, true},
                                      {0x1FF3, true},
                                      {0x1FF4, false},
                                      {0x1FF7, false},
                                      {0x1FF8, true},
                                      {0x1FFF, true},
                                      {0x2002, true},
                                      {0x3FF5, false}})
    EXPECT_EQ(HitsFirmware(static_cast<uint16_t>(address)), hits) << std::hex << address;
}

// --- The speed taken from the call byte ---------------------------------

struct SpeedCase {
  int mhz;
  int baud;
  int spbrg;
  int brgh;
  bool answers;
  int other_spbrg;  // where the measurement may land on the other side of a step, or -1
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << c.mhz << " MHz, " << c.baud << " baud";
}

class CallSpeed : public FirmwareOnGpsim,
                  public ::testing::WithParamInterface<std::tuple<SpeedCase, const char*>> {};

TEST_P(CallSpeed, SetsTheBaudRateGeneratorAndAnswersWhereTheCrystalReaches) {
  const SpeedCase c = std::get<0>(GetParam());
  const double fosc = c.mhz * 1e6;
  RxLine line(fosc, c.baud);
  const double end = Call(line, 50000, 6);
  const GpsimResult r = RunOn(std::get<1>(GetParam()), fosc, line, static_cast<uint64_t>(end));
  const std::vector<int> spbrg = RegisterWrites(r.log, "spbrg");
  ASSERT_FALSE(spbrg.empty() && c.spbrg != 0) << "SPBRG never set";
  const int first = spbrg.empty() ? 0 : spbrg.front();
  EXPECT_TRUE(first == c.spbrg || first == c.other_spbrg) << "SPBRG " << first;
  int txsta = -1;
  for (const int v : RegisterWrites(r.log, "txsta"))
    if (txsta < 0 && (v & 0x20) != 0) txsta = v;  // the write that turns the transmitter on
  ASSERT_GE(txsta, 0);
  EXPECT_EQ((txsta >> 2) & 1, c.brgh);
  if (c.answers) {
    // The call bytes after the answer are answered as well.
    ASSERT_FALSE(r.sent.empty());
    EXPECT_EQ(r.sent, std::vector<uint8_t>(r.sent.size(), kCallAnswer));
  } else {
    EXPECT_TRUE(r.sent.empty());
  }
}

// The table of firmware/README.md: quilmet's speeds on 4, 8, 10, 16, 20 MHz.
INSTANTIATE_TEST_SUITE_P(
    QuilmetSpeeds, CallSpeed,
    ::testing::Combine(
        ::testing::Values(
            SpeedCase{4, 2400, 103, 1, true, -1}, SpeedCase{4, 4800, 51, 1, true, -1},
            SpeedCase{4, 9600, 25, 1, true, -1}, SpeedCase{4, 14400, 16, 1, true, -1},
            SpeedCase{4, 19200, 12, 1, true, -1}, SpeedCase{4, 38400, 6, 1, false, 5},
            SpeedCase{4, 56000, 3, 1, false, 4}, SpeedCase{4, 57600, 3, 1, false, -1},
            SpeedCase{4, 115200, 1, 1, false, -1}, SpeedCase{4, 128000, 1, 1, true, -1},
            SpeedCase{4, 256000, 0, 1, true, -1}, SpeedCase{8, 2400, 207, 1, true, -1},
            SpeedCase{8, 4800, 103, 1, true, -1}, SpeedCase{8, 9600, 51, 1, true, -1},
            SpeedCase{8, 14400, 34, 1, true, -1}, SpeedCase{8, 19200, 25, 1, true, -1},
            SpeedCase{8, 38400, 12, 1, true, -1}, SpeedCase{8, 56000, 8, 1, true, -1},
            SpeedCase{8, 57600, 8, 1, true, -1}, SpeedCase{8, 115200, 3, 1, false, -1},
            SpeedCase{8, 128000, 3, 1, true, -1}, SpeedCase{8, 256000, 1, 1, true, -1},
            SpeedCase{10, 2400, 64, 0, true, -1}, SpeedCase{10, 4800, 129, 1, true, -1},
            SpeedCase{10, 9600, 64, 1, true, -1}, SpeedCase{10, 14400, 42, 1, true, 43},
            SpeedCase{10, 19200, 32, 1, true, 31}, SpeedCase{10, 38400, 15, 1, true, -1},
            SpeedCase{10, 56000, 10, 1, true, -1}, SpeedCase{10, 57600, 10, 1, true, -1},
            SpeedCase{10, 115200, 4, 1, false, 5}, SpeedCase{10, 128000, 4, 1, true, -1},
            SpeedCase{10, 256000, 1, 1, false, 2}, SpeedCase{16, 2400, 103, 0, true, -1},
            SpeedCase{16, 4800, 207, 1, true, -1}, SpeedCase{16, 9600, 103, 1, true, -1},
            SpeedCase{16, 14400, 68, 1, true, 69}, SpeedCase{16, 19200, 51, 1, true, -1},
            SpeedCase{16, 38400, 25, 1, true, -1}, SpeedCase{16, 56000, 17, 1, true, -1},
            SpeedCase{16, 57600, 16, 1, true, -1}, SpeedCase{16, 115200, 8, 1, true, -1},
            SpeedCase{16, 128000, 7, 1, true, -1}, SpeedCase{16, 256000, 3, 1, true, -1},
            SpeedCase{20, 2400, 129, 0, true, -1}, SpeedCase{20, 4800, 64, 0, true, -1},
            SpeedCase{20, 9600, 129, 1, true, -1}, SpeedCase{20, 14400, 86, 1, true, -1},
            SpeedCase{20, 19200, 64, 1, true, -1}, SpeedCase{20, 38400, 32, 1, true, 31},
            SpeedCase{20, 56000, 21, 1, true, -1}, SpeedCase{20, 57600, 21, 1, true, -1},
            SpeedCase{20, 115200, 10, 1, true, -1}, SpeedCase{20, 128000, 9, 1, true, -1},
            SpeedCase{20, 256000, 4, 1, true, -1}),
        ::testing::ValuesIn(kChips)),
    [](const ::testing::TestParamInfo<std::tuple<SpeedCase, const char*>>& info) {
      const SpeedCase& c = std::get<0>(info.param);
      return std::to_string(c.mhz) + "MHz_" + std::to_string(c.baud) + "_" +
             std::get<1>(info.param);
    });

// --- A session --------------------------------------------------------------

class Session : public FirmwareOnGpsim, public ::testing::WithParamInterface<const char*> {};

// What a host sends and what each byte is answered with, then 'Q': the
// program starts (here the erased chip runs on into the bootloader).
TEST_P(Session, AnswersEveryTransactionAndHandsOverOnQuit) {
  Host host(20e6, 19200);
  host.Call(50000);
  std::vector<uint8_t> expected{kCallAnswer};  // the call bytes after it are taken in silence
  const auto read = [&](int address, int value) {
    host.Read(address);
    Append(expected, ReadReply(address, value));
  };
  const auto write = [&](int address, int value, int result) {
    host.Write(address, value);
    Append(expected, WriteReply(address, value, result));
  };
  const auto send = [&](std::initializer_list<int> bytes, std::initializer_list<int> replies) {
    host.Send(Bytes(bytes));
    Append(expected, Bytes(replies));
  };
  read(kEntry, 0x301E);  // MOVLW 0x1E
  // The signature: RETLW 'Z', 'A', version 3, capabilities (the slot, program
  // and EEPROM blocks).
  read(0x1FFC, 0x345A);
  read(0x1FFD, 0x3441);
  read(0x1FFE, 0x3403);
  read(0x1FFF, 0x3407);
  read(0x0000, 0x3FFF);  // the slot of a fresh chip is erased
  write(0x0010, 0x1234, 0x00);
  read(0x0010, 0x1234);
  // 14-bit words: the top bits of the high byte are dropped.
  write(0x0013, 0xFFFF, 0x00);
  read(0x0013, 0x3FFF);
  send({'E', 0x05, 0x77, 'G'}, {0x00, 0x05, 0x77, 0x00});
  send({'e', 0x05, 'G'}, {0x00, 0x05, 0x77});
  // The last program word; an EEPROM read right after a program write.
  write(0x1CFF, 0x0321, 0x00);
  send({'e', 0x05, 'G'}, {0x00, 0x05, 0x77});
  send({'E', 0xFF, 0x00, 'G'}, {0x00, 0xFF, 0x00, 0x00});
  send({'e', 0xFF, 'G'}, {0x00, 0xFF, 0x00});
  // Words 0-3 go to the slot; word 3 clears words 0-2 to NOP.
  write(0x0003, 0x2805, 0x00);
  for (int w = 0; w < 3; ++w) read(w, 0x0000);
  read(0x0003, 0x2805);
  write(0x0000, 0x3008, 0x00);
  write(0x0001, 0x008A, 0x00);
  write(0x0002, 0x2810, 0x00);
  for (const auto& [w, v] : {std::pair{0, 0x3008}, {1, 0x008A}, {2, 0x2810}, {3, 0x2805}})
    read(w, v);
  read(kSlot + 1, 0x008A);  // the slot itself, where it lies
  write(0x0003, 0x2806, 0x00);
  for (int w = 0; w < 3; ++w) read(w, 0x0000);
  // Refused after 'G': the bootloader (the slot's own address too), and
  // addresses beyond 8K words, which the chip would take modulo 0x2000.
  for (const int address :
       {0x1D00, 0x1DFF, 0x1E00, 0x1FF4, 0x1FFF, 0x2000, 0x2003, 0x3E00, 0xE010, 0xFFFF})
    write(address, 0x0000, 0x01);
  read(0x1E00, 0x0063);  // still SLEEP
  read(0x0003, 0x2806);
  // Not 'G' where 'G' belongs: no reply, and the next command is taken.
  send({'R', 0x10, 0x00, 'X'}, {0x00, 0x10, 0x00});
  send({'e', 0x05, 'X'}, {0x00, 0x05});
  read(0x0010, 0x1234);
  const double quit = host.at;
  host.Quit();
  Append(expected, Bytes({0x00}));
  const GpsimResult r = RunOn(GetParam(), 20e6, host.line, 0);
  EXPECT_EQ(r.sent, expected);
  EXPECT_GT(r.user_start, static_cast<int64_t>(quit + kQuietCycles)) << "started early";
  const auto writes = FlashWrites(r.log);
  EXPECT_FALSE(writes.empty());
  for (const auto& [address, value] : writes)
    EXPECT_TRUE((address >= 4 && address < kArea) || (address & ~3) == kSlot)
        << std::hex << address << " " << value;
}

INSTANTIATE_TEST_SUITE_P(FourChips, Session,
                         ::testing::Values("p16f876", "p16f877", "p16f876a", "p16f877a"), ChipName);

// The stack stays empty between transactions: abandoned ones (no 'G', a
// silent host, a framing error) leave no return address behind. gpsim stops
// at the ninth level, which the watch in RunOn reports.
TEST_P(OnBothPaths, AbandonedTransactionsLeakNoStackLevel) {
  Host host(20e6, 19200);
  host.Call(50000);
  std::vector<uint8_t> expected{kCallAnswer};
  for (int i = 0; i < 10; ++i) {
    host.Send(Bytes({'R', 0x10, 0x00, 'X'}));
    Append(expected, Bytes({0x00, 0x10, 0x00}));
    host.Send(Bytes({'W', 0x10, 0x00, 0x00, 0x00, 'X'}));
    Append(expected, Bytes({0x00, 0x10, 0x00, 0x00, 0x00}));
    host.at = host.line.Low(host.at, host.line.byte_cycles()) + host.line.byte_cycles();
  }
  host.Send(Bytes({'e', 0x01}));
  Append(expected, Bytes({0x00, 0x01}));
  host.at += kTimeoutCycles + 20000;
  host.Read(0x0010);
  Append(expected, ReadReply(0x0010, 0x3FFF));
  const GpsimResult r = RunOn(GetParam(), 20e6, host.line, static_cast<uint64_t>(host.at));
  EXPECT_EQ(r.sent, expected);
}

// --- The call window and the first-command time-out -----------------------

TEST_P(OnBothPaths, WithoutACallTheProgramStartsAfterTheWindow) {
  struct Case {
    const char* line;
    bool held_low;
  };
  for (const Case c : {Case{"idle", false}, Case{"held low", true}}) {
    SCOPED_TRACE(c.line);
    RxLine line(20e6, 9600);
    if (c.held_low) line.Low(1000, 1e9);
    const GpsimResult r = RunOn(GetParam(), 20e6, line, 0);
    EXPECT_GE(r.user_start, static_cast<int64_t>(kWindowCycles));
    EXPECT_LT(r.user_start, static_cast<int64_t>(kWindowCycles + 100000));
    EXPECT_TRUE(r.sent.empty());
  }
}

// Other traffic at power-up never keeps the program from starting: a stream
// of 0x55 or 0xFF looks like call bytes at eight times its rate and is
// answered there; the run of non-commands that follows, or the first
// command's time-out (0xFF reads as call bytes, which it answers), ends it.
TEST_P(OnBothPaths, OtherTrafficNeverHoldsTheProgramBack) {
  for (const uint8_t junk : {0x55, 0xFF, 0x00, 0x31}) {
    SCOPED_TRACE(static_cast<int>(junk));
    RxLine line(20e6, 19200);
    double at = 50000;
    for (int i = 0; i < 400; ++i) at = line.Byte(at, junk) + 50;
    const GpsimResult r = RunOn(GetParam(), 20e6, line, 0);
    EXPECT_GT(r.user_start, 0);
    EXPECT_LT(r.user_start, static_cast<int64_t>(kWindowCycles + kFirstCommandCycles + 100000));
  }
}

// Sparse traffic whose every byte passes for the start of a call, but the
// byte after it not for a call byte, does not hold the program back beyond
// the window: the window runs on while the call bytes are awaited.
TEST_P(OnBothPaths, SparseTrafficDoesNotStretchTheWindow) {
  for (const double gap : {300000.0, 700000.0}) {
    SCOPED_TRACE(gap);
    RxLine line(20e6, 19200);
    int i = 0;
    for (double at = 50000; at < 19e6; at += gap) line.Byte(at, ++i % 2 ? 0xF0 : 0xFE);
    const GpsimResult r = RunOn(GetParam(), 20e6, line, 0);
    EXPECT_GT(r.user_start, 0);
    EXPECT_LT(r.user_start, static_cast<int64_t>(kWindowCycles + 100000));
  }
}

// Three 0xFF at 9600 Bd read as a call at 76800 Bd and are answered; with no
// transaction after it, the program starts after the first command's
// time-out. A session with a completed transaction has no such limit.
TEST_P(OnBothPaths, AFalseCallEndsAfterTheFirstCommandTimeOut) {
  {
    RxLine line(20e6, 9600);
    const double end = line.Bytes(50000, Bytes({0xFF, 0xFF, 0xFF}), 1.0);
    const GpsimResult r = RunOn(GetParam(), 20e6, line, 0);
    EXPECT_EQ(r.sent, std::vector<uint8_t>{kCallAnswer});
    EXPECT_GT(r.user_start, static_cast<int64_t>(end + kFirstCommandCycles - 70000));
    EXPECT_LT(r.user_start, static_cast<int64_t>(end + kFirstCommandCycles + 70000));
  }
  {
    Host host(20e6, 19200);
    host.Call(50000);
    host.Read(0x1FFC);
    host.at += kFirstCommandCycles + 500000;
    host.Read(0x1FFD);
    const GpsimResult r = RunOn(GetParam(), 20e6, host.line, static_cast<uint64_t>(host.at));
    std::vector<uint8_t> expected{kCallAnswer};
    Append(expected, ReadReply(0x1FFC, 0x345A));
    Append(expected, ReadReply(0x1FFD, 0x3441));
    EXPECT_EQ(r.sent, expected);
  }
}

// --- Time-outs and line errors within a transaction -------------------------

TEST_P(OnBothPaths, AHostThatFallsSilentFindsItWaitingForACommand) {
  struct Case {
    double pause;
    std::vector<uint8_t> replies;
  };
  // Shorter than the time-out, the 'R' is the write's next byte (and the write
  // of 0x5210 is refused); longer, it opens a read.
  for (const Case& c : {Case{kTimeoutCycles - 80000, {0x00, 0x10, 0x52, 0x10, 0x00, 0x01}},
                        Case{kTimeoutCycles + 20000, {0x00, 0x10, 0x00, 0x10, 0x00, 0xFF, 0x3F}}}) {
    SCOPED_TRACE(c.pause);
    RxLine line(20e6, 19200);
    double at = Call(line, 50000);
    at = line.Bytes(at, Bytes({'W', 0x10}), 2.5) + c.pause;
    at = line.Bytes(at, Bytes({'R', 0x10, 0x00, 'G', 'G'}), 2.5);
    const GpsimResult r = RunOn(GetParam(), 20e6, line, static_cast<uint64_t>(at + 20000));
    std::vector<uint8_t> expected{kCallAnswer};
    expected.insert(expected.end(), c.replies.begin(), c.replies.end());
    EXPECT_EQ(r.sent, expected);
  }
}

TEST_P(OnBothPaths, AFramingErrorEndsTheTransactionSilently) {
  RxLine line(20e6, 19200);
  double at = Call(line, 50000);
  at = line.Bytes(at, Bytes({'W', 0x10}), 2.5);
  at = line.Low(at + line.byte_cycles(), line.byte_cycles()) + line.byte_cycles();
  at = line.Bytes(at, Bytes({0x00, 0x00, 'G'}), 2.5) + 2 * line.byte_cycles();
  at = line.Bytes(at, Bytes({'R', 0x10, 0x00, 'G', 'G'}), 2.5);
  const GpsimResult r = RunOn(GetParam(), 20e6, line, static_cast<uint64_t>(at + 20000));
  std::vector<uint8_t> expected{kCallAnswer};
  Append(expected, Bytes({0x00, 0x10, 0x00, 0x10, 0x00, 0xFF, 0x3F}));
  EXPECT_EQ(r.sent, expected);
  EXPECT_TRUE(FlashWrites(r.log).empty());
}

// --- The quit ---------------------------------------------------------------

// quilmet sends 'Q' until it sees 00: the repeats are taken in silence, the
// program starts only once the line has been quiet, and a chip without a
// program then sleeps in the bootloader and answers nothing until a reset.
TEST_P(OnBothPaths, RepeatedQuitsAreAbsorbedAndNoProgramMeansSleepUntilReset) {
  Host host(20e6, 19200);
  host.Call(50000);
  host.Read(0x1FFC);
  host.Quit(12);
  const double quiet = host.at - host.line.byte_cycles();  // the end of the last 'Q'

  std::vector<uint8_t> expected{kCallAnswer};
  Append(expected, ReadReply(0x1FFC, 0x345A));
  Append(expected, Bytes({0x00}));
  const GpsimResult started = RunOn(GetParam(), 20e6, host.line, 0);
  EXPECT_EQ(started.sent, expected);
  EXPECT_GT(started.user_start, static_cast<int64_t>(quiet + kQuietCycles - 1000));
  EXPECT_LT(started.user_start, static_cast<int64_t>(quiet + kQuietCycles + 5000));

  // Later calls and quits find the chip asleep at 0x1E00 (an erased program
  // area ran into it): no reply until the reset.
  host.CallUntil(quiet + 1e6, quiet + 1.5e6);
  host.Quit(5);
  const double reset = host.at + 10000;
  host.CallUntil(reset + 5000, reset + 100000);
  host.Read(0x1FFD);
  GpsimRun run;
  run.processor = GetParam();
  run.image = OnErasedChip(firmware_);
  run.rx = host.line.edges();
  run.stop_cycle = static_cast<uint64_t>(host.at);
  run.resets = {static_cast<uint64_t>(reset)};
  const GpsimResult r = RunOn(run);
  ASSERT_GE(r.sent.size(), expected.size() + 5);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.sent.begin()));
  EXPECT_EQ(r.sent[expected.size()], kCallAnswer) << "answered before the reset";
  EXPECT_TRUE(EndsWith(r.sent, ReadReply(0x1FFD, 0x3441)));
}

// --- The first session on every chip state ----------------------------------

struct FirstSessionCase {
  const char* state;
  std::vector<double> resets;  // cycles after the host starts calling
  bool answers;
};

void PrintTo(const FirstSessionCase& c, std::ostream* os) {
  *os << c.state << ", " << c.resets.size() << " resets";
}

// The host calls back to back as quilmet does, and goes on calling for a
// settle time after the last reset, then reads the signature and writes and
// reads a word. The user resets once, twice (the second after the first
// answer), late, or not at all.
TEST_P(OnBothPaths, TheFirstSessionWorksOnEveryChipStateAndResetPattern) {
  constexpr double kCallFrom = 3.2e6;  // the power-up window is over
  constexpr double kSettle = 1.5e6;
  const std::vector<FirstSessionCase> cases{
      {"bootloader only", {}, false},
      {"bootloader only", {300e3}, true},
      {"bootloader only", {300e3, 900e3}, true},
      {"bootloader only", {2.5e6}, true},
      {"program running", {}, false},
      {"program running", {300e3}, true},
      {"program running", {300e3, 900e3}, true},
      {"program talking at 9600", {300e3}, true},
      {"program talking at 9600", {2.5e6}, true},
      {"session left open", {}, true},
      {"session left open", {300e3}, true},
  };
  for (const FirstSessionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    const std::string state = c.state;
    HexBytes chip = firmware_;
    if (state == "program running") chip = Loaded(Program("reset_pagesel"));
    if (state == "program talking at 9600") chip = Loaded(Program("serial_talker"));
    Host host(20e6, 19200);
    if (state == "session left open") {
      host.Call(50000);
      host.Read(0x1FFE);
    }
    GpsimRun run;
    run.processor = GetParam();
    run.image = OnErasedChip(chip);
    // gpsim's reset leaves a frame under way in its USART and never sends
    // again: the resets of the talking program fall between its lines, as
    // taken from a run without them.
    std::vector<uint64_t> frames;
    if (state == "program talking at 9600") {
      GpsimRun quiet = run;
      quiet.stop_cycle = static_cast<uint64_t>(kCallFrom + 4e6);
      for (const RegisterWrite& w : WritesTo(RunOn(quiet).log, {"txreg"}))
        frames.push_back(w.cycle);
    }
    double last = kCallFrom;
    for (const double after : c.resets) {
      uint64_t reset = static_cast<uint64_t>(kCallFrom + after);
      for (const uint64_t frame : frames)  // 8 frames of 5208 cycles end after the last write
        if (frame <= reset && reset < frame + 12000) reset = frame + 12000;
      run.resets.push_back(reset);
      last = static_cast<double>(reset);
    }
    host.CallUntil(kCallFrom, last + kSettle);
    host.Read(0x1FFC);
    host.Read(0x1FFD);
    host.Write(0x0010, 0x2222);
    host.Read(0x0010);
    run.rx = host.line.edges();
    run.stop_cycle = static_cast<uint64_t>(host.at);
    const GpsimResult r = RunOn(run);
    // What the firmware sent since the host began this call.
    std::vector<uint8_t> sent;
    for (const RegisterWrite& w : WritesTo(r.log, {"txreg"}))
      if (w.cycle > last && static_cast<double>(w.cycle) > kCallFrom)
        sent.push_back(static_cast<uint8_t>(w.value));
    if (!c.answers) {
      EXPECT_TRUE(sent.empty()) << "answered without a reset";
      continue;
    }
    std::vector<uint8_t> tail = ReadReply(0x1FFC, 0x345A);
    Append(tail, ReadReply(0x1FFD, 0x3441));
    Append(tail, WriteReply(0x0010, 0x2222, 0x00));
    Append(tail, ReadReply(0x0010, 0x2222));
    ASSERT_GT(sent.size(), tail.size());
    EXPECT_TRUE(EndsWith(sent, tail));
    EXPECT_EQ(std::count(sent.begin(), sent.end() - static_cast<long>(tail.size()), kCallAnswer),
              static_cast<long>(sent.size() - tail.size()))
        << "only call answers before the transactions";
  }
}

// --- Flash writes of the two families ---------------------------------------

using W = std::pair<uint16_t, uint16_t>;

// The A parts program a 4-word block from latches on the write of its last
// word: the block is read, the word replaced and all four written in order.
// The 876/877 write the word alone.
TEST_P(OnBothPaths, AWordIsWrittenAloneOrWithItsWholeBlock) {
  const bool blocks = std::string(GetParam()).back() == 'a';
  Host host(20e6, 19200);
  host.Call(50000);
  host.Write(0x0005, 0x1683);
  host.Write(0x0006, 0x2222);
  host.Read(0x0006);
  const GpsimResult r = RunOn(GetParam(), 20e6, host.line, static_cast<uint64_t>(host.at));
  if (blocks) {
    EXPECT_EQ(FlashWrites(r.log), (std::vector<W>{{4, 0x3FFF},
                                                  {5, 0x1683},
                                                  {6, 0x3FFF},
                                                  {7, 0x3FFF},
                                                  {4, 0x3FFF},
                                                  {5, 0x1683},
                                                  {6, 0x2222},
                                                  {7, 0x3FFF}}));
  } else {
    EXPECT_EQ(FlashWrites(r.log), (std::vector<W>{{5, 0x1683}, {6, 0x2222}}));
  }
  EXPECT_TRUE(EndsWith(r.sent, ReadReply(0x0006, 0x2222)));
}

// Words 0-3 never touch flash words 0-3: they go to the slot's own block.
// Word 3 writes the whole slot with NOPs in words 0-2 on both families; the
// other slot words are written as any word of their family.
TEST_P(OnBothPaths, WordsZeroToThreeGoToTheSlotBlock) {
  const bool blocks = std::string(GetParam()).back() == 'a';
  Host host(20e6, 19200);
  host.Call(50000);
  host.Write(0x0003, 0x2805);
  host.Write(0x0001, 0x008A);
  host.Read(0x0000);
  host.Read(0x0001);
  const GpsimResult r = RunOn(GetParam(), 20e6, host.line, static_cast<uint64_t>(host.at));
  std::vector<W> expected{{kSlot, 0}, {kSlot + 1, 0}, {kSlot + 2, 0}, {kSlot + 3, 0x2805}};
  if (blocks) {
    expected.insert(expected.end(),
                    {{kSlot, 0}, {kSlot + 1, 0x008A}, {kSlot + 2, 0}, {kSlot + 3, 0x2805}});
  } else {
    expected.push_back({kSlot + 1, 0x008A});
  }
  EXPECT_EQ(FlashWrites(r.log), expected);
  std::vector<uint8_t> tail = ReadReply(0x0000, 0x0000);
  Append(tail, ReadReply(0x0001, 0x008A));
  EXPECT_TRUE(EndsWith(r.sent, tail));
}

// A reset (a power loss) at chosen cycles in the middle of a write: the
// bootloader is reached again and the write completes. Cut before, between
// and after the words of the block (A parts), in the word's write itself,
// and likewise in a write of the slot.
TEST_P(OnBothPaths, AResetInTheMiddleOfAWriteLeavesTheBootloaderWorking) {
  for (const auto& [address, value] : {std::pair{0x0011, 0x1234}, {0x0003, 0x2807}}) {
    SCOPED_TRACE(address);
    Host first(20e6, 19200);
    first.Call(50000);
    first.Write(address, value);
    const GpsimResult whole = RunOn(GetParam(), 20e6, first.line, static_cast<uint64_t>(first.at));
    std::vector<uint64_t> cuts;
    for (const RegisterWrite& w : WritesTo(whole.log, {"eecon1"}))
      if ((w.value & 0x82) == 0x82) cuts.insert(cuts.end(), {w.cycle - 3, w.cycle + 2});
    ASSERT_FALSE(cuts.empty());
    cuts.push_back(cuts.back() + 3000);
    for (const uint64_t cut : cuts) {
      SCOPED_TRACE(cut);
      Host host(20e6, 19200);
      host.Call(50000);
      host.Write(address, value);
      host.CallUntil(static_cast<double>(cut) + 2000, static_cast<double>(cut) + 60000);
      host.Write(address, value);
      host.Read(address);
      const GpsimResult r = RunWithResetAt(GetParam(), host, cut);
      std::vector<uint8_t> tail = WriteReply(address, value, 0x00);
      Append(tail, ReadReply(address, value));
      EXPECT_TRUE(EndsWith(r.sent, tail));
    }
  }
}

// Eight words at 0x0010 as a 'p' request (without its CRC).
std::vector<uint8_t> EightWordBlock() {
  std::vector<uint8_t> request = Bytes({'p', 0x10, 0x00, 0x07});
  for (int w = 0; w < 8; ++w) Append(request, Bytes({Lo(0x2100 + w), Hi(0x2100 + w)}));
  return request;
}

// A block is written in address order, every word once: on the A parts every
// fourth write programs the aligned four (no block is read and written back
// as a single word's write must be), on the others each word is its own cycle.
TEST_P(OnBothPaths, ABlockIsWrittenInTheChipsOwnUnit) {
  Host host(20e6, 115200);
  host.Call(50000);
  host.Block(EightWordBlock());
  host.Read(0x0017);
  const GpsimResult r = RunOn(GetParam(), 20e6, host.line, static_cast<uint64_t>(host.at));
  std::vector<W> expected;
  for (int w = 0; w < 8; ++w) expected.push_back({0x10 + w, 0x2100 + w});
  EXPECT_EQ(FlashWrites(r.log), expected);
  std::vector<uint8_t> tail = Bytes({'p', 0x00});
  Append(tail, ReadReply(0x0017, 0x2107));
  EXPECT_TRUE(EndsWith(r.sent, tail));
}

// A reset (a power loss) in the middle of a block write: before, inside and
// after each word's write cycle. The bootloader answers the next call, and the
// block written again reads back whole.
TEST_P(OnBothPaths, AResetInTheMiddleOfABlockLeavesTheBootloaderWorking) {
  Host first(20e6, 115200);
  first.Call(50000);
  first.Block(EightWordBlock());
  const GpsimResult whole = RunOn(GetParam(), 20e6, first.line, static_cast<uint64_t>(first.at));
  std::vector<uint64_t> cuts;
  for (const RegisterWrite& w : WritesTo(whole.log, {"eecon1"}))
    if ((w.value & 0x82) == 0x82) cuts.insert(cuts.end(), {w.cycle - 3, w.cycle + 2});
  ASSERT_GE(cuts.size(), 16u);
  for (const uint64_t cut : cuts) {
    SCOPED_TRACE(cut);
    Host host(20e6, 115200);
    host.Call(50000);
    host.Block(EightWordBlock());
    host.CallUntil(static_cast<double>(cut) + 2000, static_cast<double>(cut) + 60000);
    host.Block(EightWordBlock());
    host.Read(0x0010);
    host.Read(0x0017);
    const GpsimResult r = RunWithResetAt(GetParam(), host, cut);
    std::vector<uint8_t> tail = Bytes({'p', 0x00});
    Append(tail, ReadReply(0x0010, 0x2100));
    Append(tail, ReadReply(0x0017, 0x2107));
    EXPECT_TRUE(EndsWith(r.sent, tail));
  }
}

// --- A program's own way in -------------------------------------------------

// The README's example: a program with TMR0 interrupts every 256 cycles that
// enters the bootloader on the host's call byte. Interrupts are off before
// PCLATH changes, so none runs on the way, whatever the phase of TMR0.
TEST_P(OnBothPaths, TheReadmeEntryWorksWithAnInterruptPending) {
  const HexBytes program = Program("enter_bootloader");
  int recipe = -1;
  for (uint32_t w = 0; w < kLoader && recipe < 0; ++w)
    if (WordAt(program, w) == 0x138B) recipe = static_cast<int>(w);  // BCF INTCON, GIE
  ASSERT_GE(recipe, 0);
  for (int phase = 0; phase < 6; ++phase) {
    SCOPED_TRACE(phase);
    Host host(20e6, 19200);
    host.CallUntil(3.0e6 + 43 * phase, 3.6e6);
    host.Read(0x1FFC);
    GpsimRun run;
    run.processor = GetParam();
    run.image = OnErasedChip(Loaded(program));
    run.rx = host.line.edges();
    run.stop_cycle = static_cast<uint64_t>(host.at);
    run.trace = true;
    const GpsimResult r = RunOn(run);
    EXPECT_TRUE(EndsWith(r.sent, ReadReply(0x1FFC, 0x345A)));
    // After the recipe's first word the program runs nothing but the recipe.
    std::istringstream trace(r.trace);
    uint64_t cycle = 0;
    std::string pc_text;
    bool in_recipe = false;
    int outside = 0;
    while (trace >> cycle >> pc_text) {
      const int pc = std::stoi(pc_text, nullptr, 16);
      if (pc == recipe) in_recipe = true;
      if (in_recipe && (pc < recipe || pc > recipe + 6)) ++outside;
    }
    EXPECT_TRUE(in_recipe);
    EXPECT_EQ(outside, 0);
  }
}

// --- Programs of the usual layouts ------------------------------------------

class UsualLayout : public FirmwareOnGpsim,
                    public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

// Loaded through the firmware as a recognising host does (the rest of the
// program first, then word 3, then words 0-2), each program runs its first
// 28 ms exactly as when burned directly: the same PCs, the same port writes.
TEST_P(UsualLayout, StartsAsIfBurnedDirectly) {
  const auto [name, chip] = GetParam();
  const HexBytes program = Program(name);

  const GpsimResult direct = RunOn(BurnedRun(chip, program));

  Host host(20e6, 19200);
  host.Call(50000);
  std::vector<uint32_t> words;
  for (const auto& [byte, value] : program)
    if (byte % 2 == 0 && byte / 2 >= 4) words.push_back(byte / 2);
  for (const uint32_t w : {3u, 0u, 1u, 2u})
    if (program.count(2 * w)) words.push_back(w);
  std::vector<uint8_t> expected{kCallAnswer};
  for (const uint32_t w : words) {
    host.Write(static_cast<int>(w), WordAt(program, w));
    Append(expected, WriteReply(static_cast<int>(w), WordAt(program, w), 0x00));
  }
  host.Quit(3);
  Append(expected, Bytes({0x00}));
  GpsimRun loaded;
  loaded.processor = chip;
  loaded.image = OnErasedChip(firmware_);
  loaded.rx = host.line.edges();
  loaded.stop_cycle = static_cast<uint64_t>(host.at + kQuietCycles + kCompareCycles + 30000);
  loaded.trace = true;
  loaded.logged = ComparedPorts();
  const GpsimResult through = RunOn(loaded);
  ASSERT_EQ(through.sent, expected);

  ExpectStartsAsBurned(direct, through);
}

INSTANTIATE_TEST_SUITE_P(
    Toolchains, UsualLayout,
    ::testing::Combine(::testing::Values("reset_pagesel", "reset_bcf_pclath", "reset_bare_goto",
                                         "reset_bank_select", "reset_falls_into_4",
                                         "reset_skip_at_3", "early_interrupt"),
                       ::testing::ValuesIn(kChips)),
    [](const ::testing::TestParamInfo<std::tuple<const char*, const char*>>& info) {
      return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
    });

ON_BOTH_PATHS(OnBothPaths);

}  // namespace
}  // namespace firmware_test
