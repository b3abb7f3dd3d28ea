// The host's transactions against exact scripted byte sequences.
#include "link/bootloader_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "bootloader/scripted_channel.h"
#include "link/port_names.h"

namespace quilmet {
namespace {

using bootloader_sim::ScriptedChannel;
using Bytes = std::vector<uint8_t>;

struct Step {
  uint8_t sent;
  std::optional<uint8_t> reply;
};

class LinkTest : public ::testing::Test {
 protected:
  void Script(const std::vector<Step>& steps) {
    for (const Step& s : steps) channel_.Expect(s.sent, s.reply);
  }

  TickClock clock_;
  ScriptedChannel channel_{clock_};
  BootloaderLink link_{channel_, clock_};
};

// --- ReceiveTimed ----------------------------------------------------------

TEST_F(LinkTest, ReceiveTimedReturnsAWaitingByteWithoutWaiting) {
  channel_.QueueReadable({0x42});
  clock_.Set(77);
  uint8_t value = 0;
  EXPECT_TRUE(link_.ReceiveTimed(value));
  EXPECT_EQ(value, 0x42);
  EXPECT_EQ(clock_.Get(), 0);  // reset, then no tick passed
  EXPECT_EQ(channel_.wait_calls(), 0u);
}

TEST_F(LinkTest, ReceiveTimedGivesASilentLineElevenTicks) {
  uint8_t value = 0;
  EXPECT_FALSE(link_.ReceiveTimed(value));
  // The loop runs while the count is 10 or less: reads at ticks 0..10.
  EXPECT_EQ(clock_.Get(), 11);
  EXPECT_EQ(channel_.receive_calls(), 11u);
}

TEST_F(LinkTest, ReceiveTimedGivesUpAtOnceOnAFailedDevice) {
  channel_.set_failed(true);
  uint8_t value = 0;
  EXPECT_FALSE(link_.ReceiveTimed(value));
  EXPECT_EQ(clock_.Get(), 0);
  EXPECT_EQ(channel_.receive_calls(), 1u);
}

// --- LoaderReadWord --------------------------------------------------------

TEST_F(LinkTest, ReadWordSendsAddressLowFirstAndCombinesTheReplies) {
  Script({{0x52, 0x00}, {0x23, 0x23}, {0x01, 0x01}, {0x47, 0xFF}, {0x47, 0x3F}});
  EXPECT_EQ(link_.LoaderReadWord(0x0123), 0x3FFF);
  EXPECT_EQ(channel_.sent(), (Bytes{0x52, 0x23, 0x01, 0x47, 0x47}));
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
}

TEST_F(LinkTest, ReadWordCanReturnTheWholeSixteenBitRange) {
  Script({{0x52, 0x00}, {0x00, 0x00}, {0x1D, 0x1D}, {0x47, 0xFF}, {0x47, 0xFF}});
  EXPECT_EQ(link_.LoaderReadWord(0x1D00), 0xFFFF);
}

struct FailureCase {
  const char* name;
  std::vector<Step> steps;  // the last step is the one that fails
  int result;
};

TEST_F(LinkTest, ReadWordNamesTheFailingStepAndSendsNothingMore) {
  const FailureCase cases[] = {
      {"no ack", {{0x52, std::nullopt}}, -1},
      {"wrong ack", {{0x52, 0x01}}, -1},
      {"wrong low echo", {{0x52, 0x00}, {0x23, 0x24}}, -2},
      {"silent low echo", {{0x52, 0x00}, {0x23, std::nullopt}}, -2},
      {"wrong high echo", {{0x52, 0x00}, {0x23, 0x23}, {0x01, 0x00}}, -3},
      {"no low byte", {{0x52, 0x00}, {0x23, 0x23}, {0x01, 0x01}, {0x47, std::nullopt}}, -4},
      {"no high byte",
       {{0x52, 0x00}, {0x23, 0x23}, {0x01, 0x01}, {0x47, 0x12}, {0x47, std::nullopt}},
       -5},
  };
  for (const FailureCase& c : cases) {
    TickClock clock;
    ScriptedChannel channel(clock);
    for (const Step& s : c.steps) channel.Expect(s.sent, s.reply);
    BootloaderLink link(channel, clock);
    EXPECT_EQ(link.LoaderReadWord(0x0123), c.result) << c.name;
    EXPECT_EQ(channel.sent().size(), c.steps.size()) << c.name;
    EXPECT_EQ(channel.mismatches(), 0) << c.name << ": " << channel.first_mismatch();
  }
}

// --- LoaderWriteWord -------------------------------------------------------

TEST_F(LinkTest, WriteWordSendsAddressThenValueLowFirst) {
  Script({{0x57, 0x00}, {0x05, 0x05}, {0x00, 0x00}, {0xFF, 0xFF}, {0x3F, 0x3F}, {0x47, 0x00}});
  EXPECT_EQ(link_.LoaderWriteWord(0x0005, 0x3FFF), 0);
  EXPECT_EQ(channel_.sent(), (Bytes{0x57, 0x05, 0x00, 0xFF, 0x3F, 0x47}));
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
}

TEST_F(LinkTest, WriteWordNamesTheFailingStepAndSendsNothingMore) {
  const std::vector<Step> good = {{0x57, 0x00}, {0x05, 0x05}, {0x00, 0x00},
                                  {0xFF, 0xFF}, {0x3F, 0x3F}, {0x47, 0x00}};
  const struct {
    size_t step;  // index into `good` of the step that goes wrong
    std::optional<uint8_t> reply;
    int result;
  } cases[] = {
      {0, 0x57, -1}, {0, std::nullopt, -1}, {1, 0x06, -2}, {2, 0x01, -3},
      {3, 0xFE, -4}, {4, std::nullopt, -5}, {5, 0x01, -6}, {5, std::nullopt, -6},
  };
  for (const auto& c : cases) {
    TickClock clock;
    ScriptedChannel channel(clock);
    for (size_t i = 0; i < c.step; ++i) channel.Expect(good[i].sent, good[i].reply);
    channel.Expect(good[c.step].sent, c.reply);
    BootloaderLink link(channel, clock);
    EXPECT_EQ(link.LoaderWriteWord(0x0005, 0x3FFF), c.result) << "step " << c.step;
    EXPECT_EQ(channel.sent().size(), c.step + 1) << "step " << c.step;
  }
}

// --- EEPROM ----------------------------------------------------------------

TEST_F(LinkTest, ReadEepromReturnsTheByteAfterG) {
  Script({{0x65, 0x00}, {0x7F, 0x7F}, {0x47, 0xC3}});
  EXPECT_EQ(link_.LoaderReadEeprom(0x7F), 0xC3);
  EXPECT_EQ(channel_.sent(), (Bytes{0x65, 0x7F, 0x47}));
}

TEST_F(LinkTest, ReadEepromOnASilentLineSendsOnlyTheCommandAndFailsAfterTheTimeOut) {
  EXPECT_EQ(link_.LoaderReadEeprom(0x10), -1);
  EXPECT_EQ(channel_.sent(), (Bytes{0x65}));
  EXPECT_GE(clock_.Get(), 10);
  EXPECT_LE(clock_.Get(), 11);
}

TEST_F(LinkTest, EepromEchoesAreComparedWithTheWiderArgument) {
  const struct {
    const char* name;
    bool write;
    int address;
    uint16_t value;
    std::vector<Step> steps;
    int result;
  } cases[] = {
      {"write value above 0xFF", true, 0x10, 0x1AB, {{0x45, 0x00}, {0x10, 0x10}, {0xAB, 0xAB}}, -3},
      {"write address above 0xFF", true, 0x110, 0x12, {{0x45, 0x00}, {0x10, 0x10}}, -2},
      {"read address above 0xFF", false, 0x1FF, 0, {{0x65, 0x00}, {0xFF, 0xFF}}, -2},
      {"read negative address", false, -1, 0, {{0x65, 0x00}, {0xFF, 0xFF}}, -2},
      {"write ok", true, 0x10, 0xAB, {{0x45, 0x00}, {0x10, 0x10}, {0xAB, 0xAB}, {0x47, 0x00}}, 0},
      {"write no ack to G",
       true,
       0x10,
       0xAB,
       {{0x45, 0x00}, {0x10, 0x10}, {0xAB, 0xAB}, {0x47, 0xAB}},
       -4},
      {"write wrong command ack", true, 0x10, 0xAB, {{0x45, 0x45}}, -1},
      {"read silent after G",
       false,
       0x20,
       0,
       {{0x65, 0x00}, {0x20, 0x20}, {0x47, std::nullopt}},
       -3},
  };
  for (const auto& c : cases) {
    TickClock clock;
    ScriptedChannel channel(clock);
    for (const Step& s : c.steps) channel.Expect(s.sent, s.reply);
    BootloaderLink link(channel, clock);
    const int result =
        c.write ? link.LoaderWriteEeprom(c.address, c.value) : link.LoaderReadEeprom(c.address);
    EXPECT_EQ(result, c.result) << c.name;
    // Nothing is sent after the failing step (so no 'G' after a bad echo).
    EXPECT_EQ(channel.sent().size(), c.steps.size()) << c.name;
    EXPECT_EQ(channel.mismatches(), 0) << c.name << ": " << channel.first_mismatch();
  }
}

TEST_F(LinkTest, EveryTransactionFailsAtStepOneOnASilentLine) {
  EXPECT_EQ(link_.LoaderReadWord(3), -1);
  EXPECT_EQ(link_.LoaderWriteWord(3, 1), -1);
  EXPECT_EQ(link_.LoaderReadEeprom(3), -1);
  EXPECT_EQ(link_.LoaderWriteEeprom(3, 1), -1);
  EXPECT_EQ(channel_.sent(), (Bytes{'R', 'W', 'e', 'E'}));
}

// --- LoaderCall ------------------------------------------------------------

TEST_F(LinkTest, CallSendsCallBytesUntilTheAnswerThenDiscardsOutputAndDrains) {
  for (int i = 0; i < 4; ++i) channel_.Expect(kCallByte, std::nullopt);
  channel_.Expect(kCallByte, LoaderCallAnswer);
  EXPECT_TRUE(link_.LoaderCall([] { return false; }));
  EXPECT_EQ(channel_.sent(), Bytes(5, kCallByte));
  EXPECT_EQ(channel_.discard_calls(), 1);
  EXPECT_EQ(clock_.Get(), 0);
  // 5 reads in the window (one per pass) and 1000 draining reads.
  EXPECT_EQ(channel_.receive_calls(), 5u + 1000u);
}

TEST_F(LinkTest, CallIgnoresBytesOtherThanTheAnswer) {
  channel_.Expect(kCallByte, 0x00).Expect(kCallByte, 0x80).Expect(kCallByte, LoaderCallAnswer);
  EXPECT_TRUE(link_.LoaderCall([] { return false; }));
  EXPECT_EQ(channel_.sent().size(), 3u);
}

TEST_F(LinkTest, UnansweredCallEndsAfterFiveHundredTicks) {
  EXPECT_FALSE(link_.LoaderCall([] { return false; }));
  EXPECT_EQ(channel_.sent().size(), 500u);  // one pass per virtual tick here
  EXPECT_EQ(channel_.discard_calls(), 0);
  EXPECT_EQ(clock_.Get(), 0);
  EXPECT_EQ(channel_.receive_calls(), 500u + 1000u);
}

TEST_F(LinkTest, CallStopTests) {
  const struct {
    const char* name;
    int stop_after_tests;  // the stop test turns true from this call on (-1: never)
    bool answered_on_first;
    bool result;
    size_t sent;
  } cases[] = {
      {"stopped before the first pass", 0, true, false, 0},
      {"stopped in the pass that brings the answer", 1, true, false, 1},
      {"stopped during the window", 4, false, false, 4},
      {"not stopped", -1, true, true, 1},
  };
  for (const auto& c : cases) {
    TickClock clock;
    ScriptedChannel channel(clock);
    if (c.answered_on_first) channel.Expect(kCallByte, LoaderCallAnswer);
    BootloaderLink link(channel, clock);
    int tests = 0;
    const bool result = link.LoaderCall([&] {
      const bool stop = c.stop_after_tests >= 0 && tests >= c.stop_after_tests;
      ++tests;
      return stop;
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(channel.sent().size(), c.sent) << c.name;
    // The draining reads are made in any case.
    EXPECT_GE(channel.receive_calls(), 1000u) << c.name;
  }
}

TEST_F(LinkTest, CallOnAFailedDeviceGivesUpAtOnce) {
  channel_.set_failed(true);
  EXPECT_FALSE(link_.LoaderCall([] { return false; }));
  EXPECT_EQ(channel_.sent().size(), 1u);
}

// --- LoaderQuit ------------------------------------------------------------

TEST_F(LinkTest, QuitOnASilentLineSendsQExactly201Times) {
  link_.LoaderQuit();
  EXPECT_EQ(channel_.sent(), Bytes(201, 'Q'));
}

TEST_F(LinkTest, QuitStopsAtTheFirstZeroByte) {
  channel_.Expect('Q', 0x05).Expect('Q', std::nullopt).Expect('Q', 0x00);
  link_.LoaderQuit();
  EXPECT_EQ(channel_.sent(), Bytes(3, 'Q'));
}

// --- Ports -----------------------------------------------------------------

TEST(PortNames, ComNumbersNameTtySUnlessTheEnvironmentSaysOtherwise) {
  unsetenv("QUILMET_COM1");
  unsetenv("QUILMET_COM3");
  EXPECT_EQ(DeviceForPort(1), "/dev/ttyS0");
  EXPECT_EQ(DeviceForPort(9), "/dev/ttyS8");
  setenv("QUILMET_COM3", "/dev/ttyUSB0", 1);
  EXPECT_EQ(DeviceForPort(3), "/dev/ttyUSB0");
  EXPECT_EQ(DeviceForPort(1), "/dev/ttyS0");
  setenv("QUILMET_COM3", "", 1);
  EXPECT_EQ(DeviceForPort(3), "/dev/ttyS2");
  unsetenv("QUILMET_COM3");
}

TEST(PortNames, TypedTextIsADeviceOnlyWhenItIsAPath) {
  EXPECT_EQ(DeviceForTypedPort("/dev/ttyACM0"), std::optional<std::string>("/dev/ttyACM0"));
  EXPECT_EQ(DeviceForTypedPort("/tmp/quilmet demo"),
            std::optional<std::string>("/tmp/quilmet demo"));
  EXPECT_EQ(DeviceForTypedPort("COM3"), std::nullopt);
  EXPECT_EQ(DeviceForTypedPort(""), std::nullopt);
}

TEST_F(LinkTest, OpenPortOpensTheNamedDeviceAtTheRate) {
  unsetenv("QUILMET_COM4");
  EXPECT_TRUE(link_.OpenPort(4, 57600));
  EXPECT_EQ(channel_.opened_device(), "/dev/ttyS3");
  EXPECT_EQ(channel_.opened_baud(), 57600);
  link_.ClosePort();
  EXPECT_FALSE(channel_.IsOpen());
  EXPECT_TRUE(link_.OpenDevice("/dev/pts/7", 2400));
  EXPECT_EQ(channel_.opened_device(), "/dev/pts/7");
}

}  // namespace
}  // namespace quilmet
