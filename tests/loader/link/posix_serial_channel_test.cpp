// The Linux serial channel on pseudo-terminals served by the simulated bootloader.
#include "link/posix_serial_channel.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bootloader/pty_bootloader.h"
#include "link/bootloader_link.h"

namespace quilmet {
namespace {

using bootloader_sim::BootloaderFirmware;
using bootloader_sim::PtyBootloader;

// Real-time tick source for the real serial path: a tick every 2 ms instead of
// 100 ms, so time-outs stay short.
class FastTicker {
 public:
  explicit FastTicker(TickClock& clock) : clock_(clock) {
    thread_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        clock_.Advance();
      }
    });
  }
  ~FastTicker() {
    stop_ = true;
    thread_.join();
  }

 private:
  TickClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Start()); }

  PtyBootloader sim_;
  PosixSerialChannel channel_;
};

TEST_F(PtyTest, OpensAndClosesAndOpensAgain) {
  EXPECT_TRUE(channel_.Open(sim_.slave_path(), 9600));
  EXPECT_TRUE(channel_.IsOpen());
  EXPECT_FALSE(channel_.HasFailed());
  channel_.Close();
  EXPECT_FALSE(channel_.IsOpen());
  channel_.Close();  // twice is harmless
  EXPECT_TRUE(channel_.Open(sim_.slave_path(), 115200));
}

TEST_F(PtyTest, ASecondOpenOfTheSameDeviceIsRefused) {
  ASSERT_TRUE(channel_.Open(sim_.slave_path(), 9600));
  PosixSerialChannel second;
  EXPECT_FALSE(second.Open(sim_.slave_path(), 9600));
  second.Close();
  // The refused attempt did not take the first one's claim away.
  PosixSerialChannel third;
  EXPECT_FALSE(third.Open(sim_.slave_path(), 9600));
  third.Close();
  channel_.Close();
  EXPECT_TRUE(second.Open(sim_.slave_path(), 9600));
}

TEST(PosixSerialChannel, ANonexistentDeviceIsFalseAndCloseIsHarmless) {
  PosixSerialChannel channel;
  EXPECT_FALSE(channel.Open("/dev/quilmet-no-such-port", 9600));
  EXPECT_FALSE(channel.IsOpen());
  channel.Close();
  uint8_t value = 0;
  EXPECT_FALSE(channel.SendByte(1));
  EXPECT_FALSE(channel.ReceiveByte(value));
}

TEST(PosixSerialChannel, ADeviceThatIsNoTtyIsFalseButLeftOpenForClose) {
  PosixSerialChannel channel;
  EXPECT_FALSE(channel.Open("/dev/null", 9600));
  EXPECT_TRUE(channel.IsOpen());
  channel.Close();
  EXPECT_FALSE(channel.IsOpen());
}

// A failed open keeps the step that failed and the system's errno, for the
// messages; a good open clears it.
TEST_F(PtyTest, AFailedOpenKeepsItsStepAndErrno) {
  using Step = OpenFailure::Step;
  PosixSerialChannel holder;
  ASSERT_TRUE(holder.Open(sim_.slave_path(), 9600));
  struct Case {
    std::string device;
    Step step;
    int error;
  };
  const Case cases[] = {
      {"/dev/quilmet-no-such-port", Step::Device, ENOENT},
      {"/dev/null", Step::Settings, ENOTTY},
      // Another program's exclusive open: refused at the open (TIOCEXCL) or,
      // for a privileged program, at the lock.
      {sim_.slave_path(), geteuid() == 0 ? Step::Lock : Step::Device, EBUSY},
  };
  for (const Case& c : cases) {
    PosixSerialChannel channel;
    EXPECT_FALSE(channel.Open(c.device, 9600)) << c.device;
    EXPECT_EQ(channel.LastOpenFailure().step, c.step) << c.device;
    EXPECT_EQ(channel.LastOpenFailure().error, c.error) << c.device;
    channel.Close();
    EXPECT_EQ(channel.LastOpenFailure().step, c.step) << "Close keeps the reason";
  }
  holder.Close();
  EXPECT_TRUE(channel_.Open(sim_.slave_path(), 9600));
  EXPECT_EQ(channel_.LastOpenFailure().step, Step::None);
}

TEST_F(PtyTest, EveryRateOfTheSpeedListOpens) {
  for (int index = 0; index <= 10; ++index) {
    const int rate = BaudRateTable(index);
    EXPECT_TRUE(channel_.Open(sim_.slave_path(), rate)) << rate;
    channel_.Close();
  }
}

TEST_F(PtyTest, BytesPassBothWaysAtOnce) {
  ASSERT_TRUE(channel_.Open(sim_.slave_path(), 9600));
  sim_.WithFirmware([](BootloaderFirmware& f) { f.set_answer_call_after(1); });
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(channel_.SendByte(0x00));  // ignored while waiting
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(channel_.SendByte(0x80));
  EXPECT_TRUE(channel_.WaitReadable(2000));
  uint8_t value = 0;
  ASSERT_TRUE(channel_.ReceiveByte(value));
  EXPECT_EQ(value, LoaderCallAnswer);
  EXPECT_FALSE(channel_.ReceiveByte(value));
  EXPECT_FALSE(channel_.WaitReadable(1));
}

TEST_F(PtyTest, WholeConversationThroughTheRealSerialPath) {
  TickClock clock;
  FastTicker ticker(clock);
  BootloaderLink link(channel_, clock);
  sim_.WithFirmware([](BootloaderFirmware& f) { f.set_answer_call_after(20); });
  // A driver that reports software flow control on (the Linux default for a
  // serial port) must not eat 0x11/0x13 in the binary replies.
  const int other = open(sim_.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(other, &settings), 0);
  settings.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(tcsetattr(other, TCSANOW, &settings), 0);
  close(other);
  ASSERT_TRUE(link.OpenDevice(sim_.slave_path(), 115200));
  ASSERT_TRUE(link.LoaderCall([] { return false; }));
  const struct {
    uint16_t address;
    uint16_t value;
  } words[] = {{0x0003, 0x0123}, {0x0004, 0x3FFF}, {0x0800, 0x0011}, {0x1DFF, 0x2013}};
  for (const auto& w : words) EXPECT_EQ(link.LoaderWriteWord(w.address, w.value), 0);
  for (const auto& w : words) EXPECT_EQ(link.LoaderReadWord(w.address), w.value);
  // 0x11 and 0x13 are XON/XOFF: they must pass as data.
  for (int address : {0x00, 0x11, 0x13, 0xFF}) {
    EXPECT_EQ(link.LoaderWriteEeprom(address, static_cast<uint16_t>(address ^ 0x02)), 0);
    EXPECT_EQ(link.LoaderReadEeprom(address), address ^ 0x02);
  }
  link.LoaderQuit();
  link.ClosePort();
  EXPECT_EQ(sim_.flash_word(0x0800), 0x0011);
  EXPECT_EQ(sim_.eeprom_byte(0x13), 0x11);
  EXPECT_EQ(sim_.counters().quits, 1u);
}

TEST_F(PtyTest, ASilentLineTimesOutOnTheTicks) {
  TickClock clock;
  FastTicker ticker(clock);
  BootloaderLink link(channel_, clock);
  ASSERT_TRUE(link.OpenDevice(sim_.slave_path(), 9600));
  sim_.WithFirmware([](BootloaderFirmware& f) { f.set_answer_call_after(0); });
  uint8_t value = 0;
  EXPECT_FALSE(link.ReceiveTimed(value));
  EXPECT_GE(clock.Get(), 11);
  EXPECT_EQ(link.LoaderReadEeprom(5), -1);
  EXPECT_EQ(sim_.host_log(), (std::vector<uint8_t>{'e'}));
}

TEST_F(PtyTest, AVanishedDeviceMakesReceivesFailAtOnce) {
  TickClock clock;
  BootloaderLink link(channel_, clock);  // no ticker: a wait for ticks would hang
  ASSERT_TRUE(link.OpenDevice(sim_.slave_path(), 9600));
  ASSERT_TRUE(link.LoaderCall([] { return false; }));
  sim_.Vanish();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.LoaderReadWord(3), -1);
  uint8_t value = 0;
  EXPECT_FALSE(channel_.ReceiveByte(value));
  EXPECT_TRUE(channel_.HasFailed());
  EXPECT_TRUE(channel_.WaitReadable(1000));  // returns at once
  EXPECT_FALSE(link.LoaderCall([] { return false; }));
  link.LoaderQuit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  link.ClosePort();
  EXPECT_FALSE(channel_.IsOpen());
}

TEST(PosixSerialChannel, APseudoTerminalWhoseMasterClosesIsAFailedDevice) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  PosixSerialChannel channel;
  ASSERT_TRUE(channel.Open(name, 9600));
  const uint8_t byte = 0x5A;
  ASSERT_EQ(write(master, &byte, 1), 1);
  uint8_t value = 0;
  ASSERT_TRUE(channel.WaitReadable(1000));
  ASSERT_TRUE(channel.ReceiveByte(value));
  EXPECT_EQ(value, 0x5A);
  EXPECT_FALSE(channel.HasFailed());
  close(master);
  EXPECT_FALSE(channel.ReceiveByte(value));
  EXPECT_TRUE(channel.HasFailed());
  EXPECT_FALSE(channel.SendByte(1));
}

}  // namespace
}  // namespace quilmet

namespace quilmet {
namespace {

// A block request goes out in one write: the chip sees it whole and in order,
// and answers once.
TEST_F(PtyTest, ABurstOfBytesArrivesWholeAndInOrder) {
  sim_.WithFirmware([](BootloaderFirmware& f) { f.set_block_mode(true); });
  TickClock clock;
  FastTicker ticker(clock);
  BootloaderLink link(channel_, clock);
  ASSERT_TRUE(link.OpenDevice(sim_.slave_path(), 115200));
  ASSERT_TRUE(link.LoaderCall([] { return false; }));
  std::vector<uint8_t> burst(70);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 37);
  const size_t before = sim_.host_log().size();
  EXPECT_TRUE(channel_.SendBytes(burst.data(), burst.size()));
  EXPECT_TRUE(channel_.SendBytes(burst.data(), 0));
  // The server takes it on its own thread.
  std::vector<uint8_t> log = sim_.host_log();
  for (int i = 0; i < 200 && log.size() < before + burst.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = sim_.host_log();
  }
  ASSERT_EQ(log.size(), before + burst.size());
  EXPECT_TRUE(std::equal(burst.begin(), burst.end(), log.begin() + static_cast<long>(before)));
}

}  // namespace
}  // namespace quilmet
