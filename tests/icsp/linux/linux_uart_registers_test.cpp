// The tty register backend against pseudo-terminals. A pty opens and takes the
// line format, but refuses the modem-line ioctls: the backend must carry on
// and report that once.
#include "linux_uart_registers.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linux_uart_opener.h"
#include "support/pty_master.h"

namespace brantok {
namespace {

class PtyTest : public testing::Test {
 protected:
  void SetUp() override {
    master_ = test_support::OpenPtyMaster(slave_);
    if (master_ < 0) GTEST_SKIP() << "no pseudo-terminals here";
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  LinuxUartRegisters::DeviceNamer NameSlave() {
    return [this](int com) {
      asked_.push_back(com);
      return slave_;
    };
  }

  int master_ = -1;
  std::string slave_;
  std::vector<int> asked_;
};

TEST_F(PtyTest, OpensTheNamedDeviceRaw8N1AndTellsTheListener) {
  LinuxUartRegisters uart(NameSlave());
  std::vector<int> fds;
  uart.set_port_listener([&](int fd) { fds.push_back(fd); });
  ASSERT_EQ(uart.Open(0x2E8), 0);
  EXPECT_EQ(asked_, std::vector<int>{4});
  EXPECT_EQ(uart.device(), slave_);
  termios settings{};
  ASSERT_EQ(tcgetattr(uart.fd(), &settings), 0);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  const int fd = uart.fd();
  uart.Close();
  EXPECT_FALSE(uart.is_open());
  EXPECT_EQ(fds, (std::vector<int>{fd, -1}));
}

TEST_F(PtyTest, RegistersOpenThePortOnFirstUse) {
  LinuxUartRegisters uart(NameSlave());
  uart.WritePort(0x2F9, 0x00);  // IER of COM2
  EXPECT_TRUE(uart.is_open());
  EXPECT_EQ(asked_, std::vector<int>{2});
  uart.WritePort(0x2FB, 0x43);
  EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(PtyTest, RefusedLineServicesAreReportedOnceAndNeverAbort) {
  LinuxUartRegisters uart(NameSlave());
  std::vector<std::string> reports;
  uart.set_error_handler([&](const std::string& text) { reports.push_back(text); });
  ASSERT_EQ(uart.Open(0x2F8), 0);
  EXPECT_TRUE(uart.error().empty());
  for (int i = 0; i < 100; ++i) {
    uart.WritePort(0x2FC, static_cast<uint8_t>(i & 3));
    uart.WritePort(0x2FB, (i & 1) ? 0x43 : 0x03);
    EXPECT_EQ(uart.ReadPort(0x2FE), 0);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "cannot set DTR and RTS on " + slave_ + " (COM2): Inappropriate ioctl for device");
  EXPECT_EQ(uart.error(), reports[0]);
  EXPECT_EQ(uart.failure_count(), 2);  // modem control once, modem status once
  EXPECT_TRUE(uart.is_open());
}

TEST_F(PtyTest, ASecondOpenOfTheSamePortIsRefused) {
  LinuxUartRegisters first(NameSlave());
  ASSERT_EQ(first.Open(0x3F8), 0);
  LinuxUartRegisters second(NameSlave());
  EXPECT_LT(second.Open(0x3F8), 0);
  EXPECT_EQ(second.error(), "Port " + slave_ + " (COM1) nelze otevrit: port pouziva jiny program");
  first.Close();
  LinuxUartRegisters third(NameSlave());
  EXPECT_EQ(third.Open(0x3F8), 0);
}

TEST(LinuxUartRegistersTest, AMissingDeviceIsNamedAndLaterAccessesAreQuiet) {
  LinuxUartRegisters uart([](int) { return std::string("/nonexistent/ttyQ9"); });
  int reports = 0;
  uart.set_error_handler([&](const std::string&) { ++reports; });
  uart.WritePort(0x3EB, 0x43);
  uart.WritePort(0x3EC, 0x03);
  EXPECT_EQ(uart.ReadPort(0x3EE), 0);
  EXPECT_FALSE(uart.is_open());
  EXPECT_EQ(uart.error(),
            "Port /nonexistent/ttyQ9 (COM3) nelze otevrit: takove zarizeni neexistuje");
  EXPECT_EQ(reports, 1);
}

TEST(LinuxUartRegistersTest, AddressesOfNoKnownPortAreIgnored) {
  int asked = 0;
  LinuxUartRegisters uart([&](int) {
    ++asked;
    return std::string("/dev/null");
  });
  uart.WritePort(0x300, 0x03);
  uart.WritePort(0x2FF + 1, 0x03);
  EXPECT_EQ(uart.ReadPort(0x306), 0xFF);
  EXPECT_EQ(asked, 0);
  EXPECT_LT(uart.Open(0x300), 0);
  EXPECT_EQ(uart.error(), "Na adrese 0x300 neni zadny seriovy port");
}

TEST(LinuxUartRegistersTest, ANonSerialDeviceIsRefused) {
  LinuxUartRegisters uart([](int) { return std::string("/dev/null"); });
  EXPECT_LT(uart.Open(0x2F8), 0);
  EXPECT_EQ(uart.error().rfind("Port /dev/null (COM2) nelze otevrit: neni to seriovy port", 0), 0u)
      << uart.error();
}

// A device named on the command line stands in for the COM number's device
// and is named alone.
TEST_F(PtyTest, ANamedDeviceTakesThePlaceOfTheComNumbers) {
  LinuxUartRegisters uart([](int) { return std::string("/nonexistent/ttyQ9"); });
  uart.UseDevice(slave_);
  EXPECT_EQ(uart.Open(0x3F8), 0);
  EXPECT_EQ(uart.device(), slave_);
  uart.Close();
  LinuxUartRegisters missing;
  missing.UseDevice("/nonexistent/ttyUSB7");
  EXPECT_LT(missing.Open(0x3F8), 0);
  EXPECT_EQ(missing.error(), "Port /nonexistent/ttyUSB7 nelze otevrit: takove zarizeni neexistuje");
}

// Without the permission the message names the dialout group. Root opens any
// device, so as root the open is made by a child that has dropped to nobody.
TEST(LinuxUartRegistersTest, APermissionErrorNamesTheDialoutGroup) {
  char path[] = "/tmp/brantok_port_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  chmod(path, 0);
  const std::string expected = "Port " + std::string(path) +
                               " (COM2) nelze otevrit: pristup odepren (uzivatel neni ve skupine "
                               "dialout)\nPridejte ho do ni (sudo adduser $USER dialout) a "
                               "prihlaste se znovu.";
  const auto open_fails_with_the_message = [&] {
    LinuxUartRegisters uart([&](int) { return std::string(path); });
    return uart.Open(0x2F8) < 0 && uart.error() == expected;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(open_fails_with_the_message());
  } else {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const uid_t nobody = 65534;
      const bool dropped = setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
      _exit(dropped && open_fails_with_the_message() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << expected;
  }
  unlink(path);
}

TEST(LinuxUartRegistersTest, ComNumbersAndTheirDevices) {
  struct Case {
    uint16_t base;
    int com;
  };
  for (const Case c : {Case{0x3F8, 1}, Case{0x2F8, 2}, Case{0x3E8, 3}, Case{0x2E8, 4}, Case{0, 0},
                       Case{0x3F9, 0}, Case{0x2F0, 0}}) {
    EXPECT_EQ(LinuxUartRegisters::ComNumberForBase(c.base), c.com) << c.base;
  }
  unsetenv("BRANTOK_COM3");
  EXPECT_EQ(LinuxUartRegisters::DefaultDeviceName(1), "/dev/ttyS0");
  EXPECT_EQ(LinuxUartRegisters::DefaultDeviceName(3), "/dev/ttyS2");
  setenv("BRANTOK_COM3", "/dev/ttyUSB0", 1);
  EXPECT_EQ(LinuxUartRegisters::DefaultDeviceName(3), "/dev/ttyUSB0");
  EXPECT_EQ(LinuxUartRegisters::DefaultDeviceName(4), "/dev/ttyS3");
  setenv("BRANTOK_COM3", "", 1);
  EXPECT_EQ(LinuxUartRegisters::DefaultDeviceName(3), "/dev/ttyS2");
  unsetenv("BRANTOK_COM3");
}

TEST_F(PtyTest, TheOpenerHandsOverThePortOrTheMessage) {
  LinuxUartRegisters good(NameSlave());
  LinuxUartOpener opener(good);
  std::string message;
  EXPECT_EQ(opener.OpenUart(0x2F8, message), &good);
  EXPECT_TRUE(message.empty());

  LinuxUartRegisters bad([](int) { return std::string("/nonexistent/ttyQ9"); });
  LinuxUartOpener refusing(bad);
  EXPECT_EQ(refusing.OpenUart(0x2F8, message), nullptr);
  EXPECT_EQ(message, "Port /nonexistent/ttyQ9 (COM2) nelze otevrit: takove zarizeni neexistuje");
  EXPECT_EQ(refusing.open_message(), message);
}

}  // namespace
}  // namespace brantok
