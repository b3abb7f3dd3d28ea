// The tty backend on a serial port of a USB adapter, told apart through a
// fake sysfs tree around a pseudo-terminal: the settle wait before every
// read of DSR fits the adapter kind, the user is told once (on the bottom
// row of the run's screen and after it), and a port on the board is as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux_uart_opener.h"
#include "linux_uart_registers.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"
#include "text_screen.h"

namespace brantok {
namespace {

struct AdapterCase {
  const char* name;
  const char* driver;   // linked as the tty's device driver; empty: no such link
  const char* latency;  // the latency_timer file, or nullptr for none
  int64_t settle_ns;
  const char* notice;
};

void PrintTo(const AdapterCase& c, std::ostream* out) {
  *out << c.name;
}

class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/brantok_sysfs_XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
  }
  ~FakeSysfs() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  // The tty NAME with its device bound to driver.
  void AddTty(const std::string& name, const std::string& driver, const char* latency) {
    const std::filesystem::path device =
        std::filesystem::path(root_) / "class/tty" / name / "device";
    std::filesystem::create_directories(device);
    if (!driver.empty()) {
      std::filesystem::create_symlink("../../../../bus/usb-serial/drivers/" + driver,
                                      device / "driver");
    }
    if (latency != nullptr) std::ofstream(device / "latency_timer") << latency << "\n";
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

class UsbSerialPortTest : public testing::TestWithParam<AdapterCase> {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
    ASSERT_FALSE(sysfs_.root().empty());
    const AdapterCase& c = GetParam();
    sysfs_.AddTty(std::filesystem::path(slave_).filename().string(), c.driver, c.latency);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  int master_ = -1;
  std::string slave_;
  FakeSysfs sysfs_;
};

TEST_P(UsbSerialPortTest, SettlesBeforeEveryDsrReadAsTheAdapterNeeds) {
  const AdapterCase& c = GetParam();
  LinuxUartRegisters uart([this](int) { return slave_; });
  uart.set_sysfs_root(sysfs_.root());
  std::vector<int64_t> sleeps;
  uart.set_sleeper([&](int64_t ns) { sleeps.push_back(ns); });
  ASSERT_EQ(uart.Open(0x2F8), 0);
  EXPECT_EQ(uart.settle_nanoseconds(), c.settle_ns);
  EXPECT_EQ(uart.usb_notice(), c.notice);
  uart.WritePort(0x2FC, 0x01);  // line changes are not held up
  EXPECT_TRUE(sleeps.empty());
  uart.ReadPort(0x2FE);
  uart.ReadPort(0x2FE);
  if (c.settle_ns > 0) {
    EXPECT_EQ(sleeps, (std::vector<int64_t>{c.settle_ns, c.settle_ns}));
  } else {
    EXPECT_TRUE(sleeps.empty());
  }
}

const char kFtdiNotice[] =
    "USB prevodnik FTDI: DSR se zpozduje, bude to pomale. Rychleji: port ftdi";

INSTANTIATE_TEST_SUITE_P(
    Adapters, UsbSerialPortTest,
    testing::Values(
        AdapterCase{"FtdiDefaultLatency", "ftdi_sio", "16", 18'000'000, kFtdiNotice},
        AdapterCase{"FtdiLatency1", "ftdi_sio", "1", 3'000'000, kFtdiNotice},
        AdapterCase{"FtdiNoLatencyFile", "ftdi_sio", nullptr, 18'000'000, kFtdiNotice},
        AdapterCase{"Ch341", "ch341", nullptr, 10'000'000,
                    "USB prevodnik (ch341): DSR se zpozduje, programovani bude pomale"},
        AdapterCase{"Pl2303", "pl2303", nullptr, 10'000'000,
                    "USB prevodnik (pl2303): DSR se zpozduje, programovani bude pomale"},
        AdapterCase{"Cp210x", "cp210x", nullptr, 2'000'000,
                    "USB prevodnik (cp210x): DSR se zpozduje, programovani bude pomale"},
        AdapterCase{"CdcAcm", "cdc_acm", nullptr, 20'000'000,
                    "USB prevodnik (cdc_acm): DSR se zpozduje, programovani bude pomale"},
        AdapterCase{"PortOnTheBoard", "serial8250", nullptr, 0, ""},
        AdapterCase{"NoDriverLink", "", nullptr, 0, ""}),
    [](const testing::TestParamInfo<AdapterCase>& info) { return std::string(info.param.name); });

class NoKeys : public Keyboard {
 public:
  explicit NoKeys(const TextScreen& screen) : screen_(screen) {}
  int ReadKey() override {
    at_key.push_back(screen_);
    return 27;
  }
  std::vector<TextScreen> at_key;

 private:
  const TextScreen& screen_;
};

// A whole run on the adapter's port: the notice stands on row 25, in yellow,
// through to the last key, and the opener keeps it for after the screen.
TEST_P(UsbSerialPortTest, TheRunShowsTheNoticeOnTheBottomRow) {
  const AdapterCase& c = GetParam();
  if (c.settle_ns == 0) GTEST_SKIP() << "not a USB adapter";
  LinuxUartRegisters uart;
  uart.set_sysfs_root(sysfs_.root());
  uart.set_sleeper([](int64_t) {});
  LinuxUartOpener opener(uart);
  const std::string hex = sysfs_.root() + "/one.hex";
  std::ofstream(hex) << ":020000000A30C4\n:00000001FF\n";
  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  TextScreen screen;
  NoKeys keys(screen);
  Programmer programmer(time, screen, keys, opener);
  RunBrantok({hex, slave_}, programmer);
  ASSERT_FALSE(keys.at_key.empty());
  std::string row = keys.at_key.back().RowText(25);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  EXPECT_EQ(row, c.notice);
  EXPECT_EQ(keys.at_key.back().At(1, 25).colour, 14);
  EXPECT_EQ(opener.Notice(), c.notice);
  uart.Close();
}

}  // namespace
}  // namespace brantok
