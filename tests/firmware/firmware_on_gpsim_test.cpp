// The bootloader firmware on gpsim, driven by a fixed waveform on RX: the
// speed it measures from the call byte per crystal, the transactions and
// their replies on all four chips, the call window, the inter-byte time-out,
// framing errors, false calls, and the flash write of each family.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "gpsim_run.h"
#include "support/scratch_folder.h"

namespace firmware_test {
namespace {

constexpr uint8_t kCallByte = 0x80;
constexpr uint8_t kCallAnswer = 0xA5;
constexpr double kWindowCycles = 40 * 65536.0;
constexpr double kTimeoutCycles = 3 * 262144.0;

using Folder = test_support::ScratchFolder;

class FirmwareOnGpsim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::string(GPSIM_EXECUTABLE), "")
        << "gpsim (Debian package gpsim) was not found when the build was configured";
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(ReadHex(FIRMWARE_HEX, firmware_)) << FIRMWARE_HEX;
  }

  GpsimResult RunOn(const std::string& processor, double fosc, const RxLine& line,
                    uint64_t stop_cycle, const HexBytes* image = nullptr) {
    GpsimRun run;
    run.processor = processor;
    run.fosc_hz = fosc;
    run.image = OnErasedChip(image != nullptr ? *image : firmware_);
    run.rx = line.edges();
    run.stop_cycle = stop_cycle;
    GpsimResult result = firmware_test::Run(folder_.path(), run);
    EXPECT_TRUE(result.ran) << result.output.substr(0, 2000);
    return result;
  }

  // Call bytes back to back from `at`, as quilmet sends them; returns when
  // the host may start its first transaction.
  static double Call(RxLine& line, double at, int bytes = 5) {
    for (int i = 0; i < bytes; ++i) at = line.Byte(at, kCallByte) + line.byte_cycles() * 0.02;
    return at + 2 * line.byte_cycles();
  }

  Folder folder_;
  HexBytes firmware_;
};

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

class CallSpeed : public FirmwareOnGpsim, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(CallSpeed, SetsTheBaudRateGeneratorAndAnswersWhereTheCrystalReaches) {
  const SpeedCase c = GetParam();
  const double fosc = c.mhz * 1e6;
  RxLine line(fosc, c.baud);
  const double end = Call(line, 50000, 6);
  const GpsimResult r = RunOn("p16f877", fosc, line, static_cast<uint64_t>(end));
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
    EXPECT_EQ(r.sent, std::vector<uint8_t>{kCallAnswer});
  } else {
    EXPECT_TRUE(r.sent.empty());
  }
}

// The table of firmware/README.md: quilmet's speeds on 4, 8, 10, 16, 20 MHz.
INSTANTIATE_TEST_SUITE_P(
    QuilmetSpeeds, CallSpeed,
    ::testing::Values(SpeedCase{4, 2400, 103, 1, true, -1}, SpeedCase{4, 4800, 51, 1, true, -1},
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
    [](const ::testing::TestParamInfo<SpeedCase>& info) {
      return std::to_string(info.param.mhz) + "MHz_" + std::to_string(info.param.baud);
    });

// --- A session --------------------------------------------------------------

struct Exchange {
  std::vector<uint8_t> host;
  std::vector<uint8_t> replies;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (const int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

class Session : public FirmwareOnGpsim, public ::testing::WithParamInterface<const char*> {};

// What quilmet sends and what each byte is answered with, then 'Q': the user
// program starts (here the erased chip runs on into the bootloader).
TEST_P(Session, AnswersEveryTransactionAndHandsOverOnQuit) {
  const double fosc = 20e6;
  RxLine line(fosc, 19200);
  const std::vector<Exchange> session{
      {Bytes({'R', 0x01, 0x1E, 'G', 'G'}), {0x00, 0x01, 0x1E, 0x8A, 0x00}},  // MOVWF PCLATH
      {Bytes({'W', 0x10, 0x00, 0x34, 0x12, 'G'}), {0x00, 0x10, 0x00, 0x34, 0x12, 0x00}},
      {Bytes({'R', 0x10, 0x00, 'G', 'G'}), {0x00, 0x10, 0x00, 0x34, 0x12}},
      // 14-bit words: the top bits of the high byte are dropped.
      {Bytes({'W', 0x13, 0x00, 0xFF, 0xFF, 'G'}), {0x00, 0x13, 0x00, 0xFF, 0xFF, 0x00}},
      {Bytes({'R', 0x13, 0x00, 'G', 'G'}), {0x00, 0x13, 0x00, 0xFF, 0x3F}},
      {Bytes({'E', 0x05, 0x77, 'G'}), {0x00, 0x05, 0x77, 0x00}},
      {Bytes({'e', 0x05, 'G'}), {0x00, 0x05, 0x77}},
      // The last user word; an EEPROM read right after a program write.
      {Bytes({'W', 0xFF, 0x1D, 0x21, 0x03, 'G'}), {0x00, 0xFF, 0x1D, 0x21, 0x03, 0x00}},
      {Bytes({'e', 0x05, 'G'}), {0x00, 0x05, 0x77}},
      {Bytes({'E', 0xFF, 0x00, 'G'}), {0x00, 0xFF, 0x00, 0x00}},
      {Bytes({'e', 0xFF, 'G'}), {0x00, 0xFF, 0x00}},
      // Refused after 'G': the reset jump, the bootloader, beyond memory.
      {Bytes({'W', 0x02, 0x00, 0x00, 0x00, 'G'}), {0x00, 0x02, 0x00, 0x00, 0x00, 0x01}},
      {Bytes({'W', 0x00, 0x1E, 0x00, 0x00, 'G'}), {0x00, 0x00, 0x1E, 0x00, 0x00, 0x01}},
      {Bytes({'W', 0xFF, 0xFF, 0x00, 0x00, 'G'}), {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01}},
      // Addresses beyond 8K words, which the chip would take modulo 0x2000:
      // the mirrors of word 0, of the bootloader and of a user word.
      {Bytes({'W', 0x00, 0x20, 0x00, 0x00, 'G'}), {0x00, 0x00, 0x20, 0x00, 0x00, 0x01}},
      {Bytes({'W', 0x00, 0x3E, 0x00, 0x00, 'G'}), {0x00, 0x00, 0x3E, 0x00, 0x00, 0x01}},
      {Bytes({'W', 0x10, 0xE0, 0x00, 0x00, 'G'}), {0x00, 0x10, 0xE0, 0x00, 0x00, 0x01}},
      // Still intact.
      {Bytes({'R', 0x02, 0x00, 'G', 'G'}), {0x00, 0x02, 0x00, 0x00, 0x2E}},
      {Bytes({'R', 0x00, 0x1E, 'G', 'G'}), {0x00, 0x00, 0x1E, 0x1E, 0x30}},
      // Not 'G' where 'G' belongs: no reply, and the next command is taken.
      {Bytes({'R', 0x10, 0x00, 'X'}), {0x00, 0x10, 0x00}},
      {Bytes({'e', 0x05, 'X'}), {0x00, 0x05}},
      {Bytes({'R', 0x10, 0x00, 'G', 'G'}), {0x00, 0x10, 0x00, 0x34, 0x12}},
      {Bytes({'Q'}), {0x00}},
  };
  double at = Call(line, 50000);
  std::vector<uint8_t> expected{kCallAnswer};
  for (const Exchange& e : session) {
    // Each byte well after the reply to the one before; writes take their time.
    at = line.Bytes(at, e.host, 2.5) + 40000;
    expected.insert(expected.end(), e.replies.begin(), e.replies.end());
  }
  const GpsimResult r = RunOn(GetParam(), fosc, line, 0);
  EXPECT_EQ(r.sent, expected);
  EXPECT_GT(r.user_start, static_cast<int64_t>(at - 40000)) << "the user program started early";
  const auto writes = FlashWrites(r.log);
  EXPECT_FALSE(writes.empty());
  for (const auto& [address, value] : writes) {
    EXPECT_GE(address, 3) << "value " << value;
    EXPECT_LT(address, 0x1E00) << "value " << value;
  }
}

INSTANTIATE_TEST_SUITE_P(FourChips, Session,
                         ::testing::Values("p16f876", "p16f877", "p16f876a", "p16f877a"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// --- The call window ----------------------------------------------------

TEST_F(FirmwareOnGpsim, WithoutACallTheUserProgramStartsAfterTheWindow) {
  struct Case {
    const char* line;
    bool held_low;
  };
  for (const Case c : {Case{"idle", false}, Case{"held low", true}}) {
    SCOPED_TRACE(c.line);
    RxLine line(20e6, 9600);
    if (c.held_low) line.Low(1000, 1e9);
    const GpsimResult r = RunOn("p16f877", 20e6, line, 0);
    EXPECT_GE(r.user_start, static_cast<int64_t>(kWindowCycles));
    EXPECT_LT(r.user_start, static_cast<int64_t>(kWindowCycles + 100000));
    EXPECT_TRUE(r.sent.empty());
  }
}

// Other traffic at power-up never keeps the user program from starting: a
// stream of 0x55 or 0xFF looks like call bytes at eight times its rate and
// is answered there, and the run of non-commands that follows ends it.
TEST_F(FirmwareOnGpsim, OtherTrafficNeverHoldsTheUserProgramBack) {
  for (const uint8_t junk : {0x55, 0xFF, 0x00, 0x31}) {
    SCOPED_TRACE(static_cast<int>(junk));
    RxLine line(20e6, 19200);
    double at = 50000;
    for (int i = 0; i < 400; ++i) at = line.Byte(at, junk) + 50;
    const GpsimResult r = RunOn("p16f877", 20e6, line, 0);
    EXPECT_GT(r.user_start, 0);
    EXPECT_LT(r.user_start, static_cast<int64_t>(kWindowCycles + 2 * kTimeoutCycles));
  }
}

// Sparse traffic whose every byte passes for the start of a call, but the
// byte after it not for a call byte, does not hold the user program back
// beyond the window: the window runs on while the call bytes are awaited.
TEST_F(FirmwareOnGpsim, SparseTrafficDoesNotStretchTheWindow) {
  for (const double gap : {300000.0, 700000.0}) {
    SCOPED_TRACE(gap);
    RxLine line(20e6, 19200);
    int i = 0;
    for (double at = 50000; at < 19e6; at += gap) line.Byte(at, ++i % 2 ? 0xF0 : 0xFE);
    const GpsimResult r = RunOn("p16f877", 20e6, line, 0);
    EXPECT_GT(r.user_start, 0);
    EXPECT_LT(r.user_start, static_cast<int64_t>(kWindowCycles + 100000));
  }
}

// --- Time-outs and line errors within a transaction -------------------------

TEST_F(FirmwareOnGpsim, AHostThatFallsSilentFindsItWaitingForACommand) {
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
    const GpsimResult r = RunOn("p16f877", 20e6, line, static_cast<uint64_t>(at + 20000));
    std::vector<uint8_t> expected{kCallAnswer};
    expected.insert(expected.end(), c.replies.begin(), c.replies.end());
    EXPECT_EQ(r.sent, expected);
  }
}

TEST_F(FirmwareOnGpsim, AFramingErrorEndsTheTransactionSilently) {
  RxLine line(20e6, 19200);
  double at = Call(line, 50000);
  at = line.Bytes(at, Bytes({'W', 0x10}), 2.5);
  at = line.Low(at + line.byte_cycles(), line.byte_cycles()) + line.byte_cycles();
  at = line.Bytes(at, Bytes({0x00, 0x00, 'G'}), 2.5) + 2 * line.byte_cycles();
  at = line.Bytes(at, Bytes({'R', 0x10, 0x00, 'G', 'G'}), 2.5);
  const GpsimResult r = RunOn("p16f877", 20e6, line, static_cast<uint64_t>(at + 20000));
  EXPECT_EQ(r.sent, (std::vector<uint8_t>{kCallAnswer, 0x00, 0x10, 0x00, 0x10, 0x00, 0xFF, 0x3F}));
  EXPECT_TRUE(FlashWrites(r.log).empty());
}

// --- Flash writes of the two families ---------------------------------------

// The A parts program a 4-word block from latches on the write of its last
// word: the block is read, the word replaced and all four written in order.
TEST_F(FirmwareOnGpsim, OnTheAPartsAWordIsWrittenWithItsWholeBlock) {
  RxLine line(20e6, 19200);
  double at = Call(line, 50000);
  at = line.Bytes(at, Bytes({'W', 0x05, 0x00, 0x83, 0x16, 'G'}), 2.5) + 40000;
  at = line.Bytes(at, Bytes({'W', 0x06, 0x00, 0x22, 0x22, 'G'}), 2.5) + 40000;
  const GpsimResult r = RunOn("p16f877a", 20e6, line, static_cast<uint64_t>(at));
  using W = std::pair<uint16_t, uint16_t>;
  EXPECT_EQ(FlashWrites(r.log), (std::vector<W>{{4, 0x3FFF},
                                                {5, 0x1683},
                                                {6, 0x3FFF},
                                                {7, 0x3FFF},
                                                {4, 0x3FFF},
                                                {5, 0x1683},
                                                {6, 0x2222},
                                                {7, 0x3FFF}}));
}

// Word 3 shares its block with the reset jump: an A part rewrites words 0-2
// with what they hold, and all of the jump is still there.
TEST_F(FirmwareOnGpsim, OnTheAPartsWord3RewritesTheResetJumpAsItIs) {
  RxLine line(20e6, 19200);
  double at = Call(line, 50000);
  at = line.Bytes(at, Bytes({'W', 0x03, 0x00, 0x05, 0x28, 'G'}), 2.5) + 40000;
  at = line.Bytes(at, Bytes({'R', 0x00, 0x00, 'G', 'G'}), 2.5);
  const GpsimResult r = RunOn("p16f877a", 20e6, line, static_cast<uint64_t>(at + 20000));
  using W = std::pair<uint16_t, uint16_t>;
  EXPECT_EQ(FlashWrites(r.log), (std::vector<W>{{0, WordAt(firmware_, 0)},
                                                {1, WordAt(firmware_, 1)},
                                                {2, WordAt(firmware_, 2)},
                                                {3, 0x2805}}));
  const uint16_t jump = WordAt(firmware_, 0);
  EXPECT_EQ(r.sent, (std::vector<uint8_t>{kCallAnswer, 0x00, 0x03, 0x00, 0x05, 0x28, 0x00, 0x00,
                                          0x00, 0x00, static_cast<uint8_t>(jump & 0xFF),
                                          static_cast<uint8_t>(jump >> 8)}));
}

// The 876/877 write one word at a time. gpsim gives its 877 the A parts'
// ADCON1 bit the bootloader tells the families apart by, so the test takes
// that bit's answer out of the image (the BSF after BTFSC ADCON1,6).
TEST_F(FirmwareOnGpsim, OnThe876And877OnlyTheWordIsWritten) {
  HexBytes image = firmware_;
  int patched = 0;
  for (uint32_t w = 0x1E00; w < 0x1FFF; ++w)
    if (WordAt(image, w) == 0x1B1F && (WordAt(image, w + 1) & 0x3C00) == 0x1400) {
      SetWord(image, w + 1, 0x0000);  // NOP
      ++patched;
    }
  ASSERT_EQ(patched, 1);
  RxLine line(20e6, 19200);
  double at = Call(line, 50000);
  at = line.Bytes(at, Bytes({'W', 0x06, 0x00, 0x22, 0x22, 'G'}), 2.5) + 40000;
  at = line.Bytes(at, Bytes({'R', 0x06, 0x00, 'G', 'G'}), 2.5);
  const GpsimResult r = RunOn("p16f877", 20e6, line, static_cast<uint64_t>(at + 20000), &image);
  using W = std::pair<uint16_t, uint16_t>;
  EXPECT_EQ(FlashWrites(r.log), (std::vector<W>{{6, 0x2222}}));
  EXPECT_EQ(r.sent, (std::vector<uint8_t>{kCallAnswer, 0x00, 0x06, 0x00, 0x22, 0x22, 0x00, 0x00,
                                          0x06, 0x00, 0x22, 0x22}));
}

}  // namespace
}  // namespace firmware_test
