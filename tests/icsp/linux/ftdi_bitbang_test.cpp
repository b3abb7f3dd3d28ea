// The FT232R bit-bang backend on the simulated FT232R and chip: how it opens
// and closes, whole commands in one transfer with their holds as bytes, the
// pins' read timing, short reads, the latency timer, both wirings, a device
// that is not there, refuses access or goes away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device_id.h"
#include "ft232r/simulated_ft232r.h"
#include "ftdi_bitbang_registers.h"
#include "ftdi_port_name.h"
#include "icsp_commands.h"
#include "linux_uart_opener.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"

namespace {

using brantok::FtdiBitbangRegisters;
using brantok::FtdiSelector;

constexpr uint16_t kBase = 0x2F8;
constexpr int64_t kUnitNs = sim::VirtualTimeSource::kDefaultUnitNanoseconds;

// What the module's registers were given, in order, before the chip had them.
class ModuleLog : public brantok::UartRegisters {
 public:
  explicit ModuleLog(brantok::UartRegisters& chip) : chip_(chip) {}
  void WritePort(uint16_t address, uint8_t value) override {
    writes.push_back({static_cast<uint16_t>(address - kBase), value});
    chip_.WritePort(address, value);
  }
  uint8_t ReadPort(uint16_t address) override { return chip_.ReadPort(address); }
  struct Access {
    uint16_t offset;
    uint8_t value;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> writes;

 private:
  brantok::UartRegisters& chip_;
};

class FtdiBitbangTest : public testing::Test {
 protected:
  explicit FtdiBitbangTest(sim::Ft232rOptions options = {},
                           sim::Pic16f87xFault fault = sim::Pic16f87xFault::kNone)
      : chip_(sim::Pic16f87xDevice::k877, clock_, Options(fault)),
        log_(chip_),
        ft232r_(log_, kBase, clock_, options),
        registers_(ft232r_, kUnitNs) {}

  static sim::Pic16f87xOptions Options(sim::Pic16f87xFault fault) {
    sim::Pic16f87xOptions o;
    o.fault = fault;
    return o;
  }
  void TearDown() override {
    EXPECT_EQ(chip_.violations(), std::vector<std::string>{});
    EXPECT_EQ(ft232r_.violations(), std::vector<std::string>{});
  }

  // The waits of a 5 us delay unit: 40 us, 16 ms, 20 ms.
  brantok::Timing timing_{8, 3200, 4000};
  sim::VirtualClock clock_;
  sim::VirtualTimeSource time_{clock_};
  sim::Pic16f87xSimulator chip_;
  ModuleLog log_;
  sim::SimulatedFt232r ft232r_;
  FtdiBitbangRegisters registers_;
  brantok::IcspLines lines_{registers_, time_, timing_};
};

TEST_F(FtdiBitbangTest, OpensWithTheSafeLevelsLatchedBeforeTheOutputsAreDriven) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0) << registers_.error();
  EXPECT_EQ(ft232r_.bitmode(), brantok::kFtdiBitmodeSyncBitbang);
  EXPECT_EQ(ft232r_.output_mask(), FtdiBitbangRegisters::kOutputs);
  EXPECT_EQ(ft232r_.latency_ms(), 1);
  EXPECT_EQ(ft232r_.byte_period_ns(), 40'064);  // 390 baud x 64
  // Every line released: RS-232 levels, so all three outputs high.
  EXPECT_EQ(ft232r_.pins() & FtdiBitbangRegisters::kOutputs, FtdiBitbangRegisters::kOutputs);
  EXPECT_EQ(log_.writes, std::vector<ModuleLog::Access>{});
  EXPECT_FALSE(chip_.vpp());
}

TEST_F(FtdiBitbangTest, ACommandIsOneTransferAndItsHoldsAreBytes) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  const int64_t transfers = registers_.transfers();
  const int64_t bytes = registers_.bytes();
  const int64_t start = clock_.NowNanoseconds();
  brantok::SendCommand(lines_, kBase, brantok::kIncrementAddress);
  EXPECT_EQ(registers_.transfers(), transfers);  // still gathered
  brantok::FinishLines(lines_);
  EXPECT_EQ(registers_.transfers(), transfers + 1);
  // 15 x Time1 of 40 us, one byte each.
  EXPECT_EQ(registers_.bytes() - bytes, 15);
  EXPECT_GE(clock_.NowNanoseconds() - start, 15 * 40'000);
  EXPECT_EQ(chip_.address_counter(), 1);
}

TEST_F(FtdiBitbangTest, AProgrammedWordAndItsVerifyTakeTwoTransfers) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  const int64_t transfers = registers_.transfers();
  brantok::ProgramWord(lines_, kBase, 0x2A55);  // sent before the programming cycle's wait
  EXPECT_EQ(registers_.transfers(), transfers + 1);
  EXPECT_TRUE(brantok::VerifyWord(lines_, kBase, 0x2A55));
  EXPECT_EQ(registers_.transfers(), transfers + 2);
  EXPECT_EQ(chip_.ProgramWord(0), 0x2A55);
  // The device ID, read in one more transfer.
  EXPECT_EQ(brantok::ReadDeviceId(lines_, kBase) & 0x3FE0, chip_.DeviceIdWord() & 0x3FE0);
}

// A read at most one byte long, every time: the backend reads on.
class FtdiShortReadTest : public FtdiBitbangTest {
 protected:
  static sim::Ft232rOptions Short() {
    sim::Ft232rOptions o;
    o.read_limit = 1;
    return o;
  }
  FtdiShortReadTest() : FtdiBitbangTest(Short()) {}
};

TEST_F(FtdiShortReadTest, ReadsUntilEverySampleIsThere) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  brantok::ProgramWord(lines_, kBase, 0x1357);
  EXPECT_EQ(brantok::ReadProgramWord(lines_, kBase), 0x1357);
  EXPECT_GT(ft232r_.reads(), 100);
}

// DSR follows RTS when nothing drives the data line: the samples show the
// data line one byte late, as the pins were before each byte.
class FtdiReadTimingTest : public FtdiBitbangTest {
 protected:
  FtdiReadTimingTest() : FtdiBitbangTest({}, sim::Pic16f87xFault::kNoChip) {}
};

TEST_F(FtdiReadTimingTest, ASampleShowsThePinsAsTheBytesBeforeItLeftThem) {
  ASSERT_EQ(ft232r_.Open(FtdiSelector{}), 0);
  ASSERT_EQ(ft232r_.SetBaudRate(FtdiBitbangRegisters::kBitbangBaud), 0);
  ASSERT_EQ(ft232r_.SetLatencyTimer(1), 0);
  // A: every line released (pins high, data 0); B: RTS# low (data 1).
  const uint8_t a = FtdiBitbangRegisters::kOutputs;
  const uint8_t b = FtdiBitbangRegisters::kPinTxd | FtdiBitbangRegisters::kPinDtr;
  uint8_t samples[4] = {};
  auto transfer = [&](const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(ft232r_.Write(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    int got = 0;
    while (got < static_cast<int>(bytes.size())) {
      got += ft232r_.Read(samples + got, static_cast<int>(bytes.size()) - got);
    }
  };
  ASSERT_EQ(ft232r_.SetBitMode(0, brantok::kFtdiBitmodeSyncBitbang), 0);
  transfer({a});
  ASSERT_EQ(ft232r_.SetBitMode(FtdiBitbangRegisters::kOutputs, brantok::kFtdiBitmodeSyncBitbang),
            0);
  transfer({a, b, a, a});
  std::vector<bool> dsr_pin_high;
  for (uint8_t s : samples) dsr_pin_high.push_back((s & FtdiBitbangRegisters::kPinDsr) != 0);
  // Each sample is the data line as the byte before left it.
  EXPECT_EQ(dsr_pin_high, (std::vector<bool>{true, true, false, true}));
}

// The latency timer: samples short of a USB packet wait for it. At 16 ms
// (the default) a verify read would wait 16 ms; the backend sets 1 ms.
TEST_F(FtdiBitbangTest, TheLastSamplesOfATransferWaitForTheLatencyTimer) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  int64_t start = clock_.NowNanoseconds();
  brantok::ReadProgramWord(lines_, kBase);
  const int64_t at_1ms = clock_.NowNanoseconds() - start;
  // 47 x Time1 of bytes, plus the byte after the last sample.
  EXPECT_GE(at_1ms, 47 * 40'000);
  EXPECT_LE(at_1ms, 47 * 40'000 + 125'000 + 1'000'000 + 40'000);

  ASSERT_EQ(ft232r_.SetLatencyTimer(16), 0);
  start = clock_.NowNanoseconds();
  brantok::ReadProgramWord(lines_, kBase);
  EXPECT_GE(clock_.NowNanoseconds() - start, 16'000'000);
}

TEST_F(FtdiBitbangTest, ClosesWithTheProgrammingVoltageOffBeforeClockAndData) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  brantok::SetLines(lines_, kBase, true, true);
  brantok::FinishLines(lines_);
  log_.writes.clear();
  registers_.Close();
  EXPECT_EQ(log_.writes, (std::vector<ModuleLog::Access>{{brantok::kLineControl, 0x03},
                                                         {brantok::kModemControl, 0x00}}));
  EXPECT_FALSE(ft232r_.is_open());
  EXPECT_FALSE(chip_.vpp());
}

// The emergency stop, from another thread: voltage off, then clock and data,
// and nothing is sent after it.
TEST_F(FtdiBitbangTest, StopNowMakesTheLinesSafeAndEndsTheTransfers) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  brantok::SetLines(lines_, kBase, true, true);
  brantok::FinishLines(lines_);
  ASSERT_TRUE(chip_.vpp());
  log_.writes.clear();
  std::thread([this] { registers_.StopNow(); }).join();
  EXPECT_EQ(log_.writes, (std::vector<ModuleLog::Access>{{brantok::kLineControl, 0x03},
                                                         {brantok::kModemControl, 0x00}}));
  const int64_t writes = ft232r_.writes();
  brantok::EnterProgramMode(lines_, kBase);
  EXPECT_EQ(ft232r_.writes(), writes);
  EXPECT_FALSE(chip_.vpp());
}

TEST_F(FtdiBitbangTest, AnAdapterThatGoesAwayEndsTheTransfersAndSaysSo) {
  ASSERT_EQ(registers_.Open(FtdiSelector{}), 0);
  brantok::EnterProgramMode(lines_, kBase);
  ft232r_.Unplug();
  EXPECT_FALSE(chip_.vpp());  // the module lost its lines with the adapter
  EXPECT_EQ(brantok::ReadProgramWord(lines_, kBase), 0);
  EXPECT_EQ(registers_.error(), "Prevodnik FTDI: zapis selhal: prevodnik byl odpojen");
  const int64_t transfers = registers_.transfers();
  brantok::ProgramWord(lines_, kBase, 0x1234);
  EXPECT_EQ(registers_.transfers(), transfers);  // nothing more is tried
  registers_.Close();
}

struct OpenCase {
  const char* name;
  FtdiSelector which;
  int open_result;  // of the simulated device when it is there
  int expected;
  const char* message;
};

void PrintTo(const OpenCase& c, std::ostream* out) {
  *out << c.name;
}

class FtdiOpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(FtdiOpenTest, OpensTheNamedDeviceOrTellsWhyNot) {
  const OpenCase& c = GetParam();
  sim::VirtualClock clock;
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, clock);
  sim::Ft232rOptions options;  // serial A600SIM1 at 1-1.4
  options.open_result = c.open_result;
  sim::SimulatedFt232r ft232r(chip, kBase, clock, options);
  FtdiBitbangRegisters registers(ft232r, kUnitNs);
  EXPECT_EQ(registers.Open(c.which), c.expected);
  EXPECT_EQ(registers.error(), c.message);
  EXPECT_EQ(registers.is_open(), c.expected == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, FtdiOpenTest,
    testing::Values(
        OpenCase{"First", {FtdiSelector::kFirst, ""}, 0, 0, ""},
        OpenCase{"BySerial", {FtdiSelector::kSerial, "A600SIM1"}, 0, 0, ""},
        OpenCase{"ByBusPath", {FtdiSelector::kBusPath, "1-1.4"}, 0, 0, ""},
        OpenCase{"OtherSerial",
                 {FtdiSelector::kSerial, "FT0001"},
                 0,
                 -3,
                 "Prevodnik FTDI FT0001 nelze otevrit: takovy prevodnik FTDI neni pripojen"},
        OpenCase{"OtherBusPath",
                 {FtdiSelector::kBusPath, "2-1"},
                 0,
                 -3,
                 "Prevodnik FTDI na 2-1 nelze otevrit: takovy prevodnik FTDI neni pripojen"},
        OpenCase{"NoPermission",
                 {FtdiSelector::kFirst, ""},
                 -4,
                 -4,
                 "Prevodnik FTDI nelze otevrit: pristup odepren, nebo ho pouziva jiny program "
                 "(usb_open() failed)\nUzivatel musi byt ve skupine plugdev (sudo adduser $USER "
                 "plugdev);\npak prevodnik odpojte, pripojte a prihlaste se znovu."}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(FtdiNoDevice, NoAdapterAtAll) {
  sim::VirtualClock clock;
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, clock);
  sim::SimulatedFt232r ft232r(chip, kBase, clock);
  ft232r.Unplug();
  FtdiBitbangRegisters registers(ft232r, kUnitNs);
  EXPECT_EQ(registers.Open(FtdiSelector{}), -3);
  EXPECT_EQ(registers.error(), "Prevodnik FTDI nelze otevrit: zadny prevodnik FTDI neni pripojen");
}

// A module wired to TTL levels: an asserted line is pin level 1.
TEST(FtdiTtlWiring, ProgramsAndReadsWithTheLevelsAsTheyAre) {
  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877A, clock);
  sim::Ft232rOptions options;
  options.inverted = false;
  sim::SimulatedFt232r ft232r(chip, kBase, clock, options);
  FtdiBitbangRegisters registers(ft232r, kUnitNs);
  ASSERT_EQ(registers.Open(FtdiSelector{}, /*inverted=*/false), 0);
  EXPECT_EQ(ft232r.pins() & FtdiBitbangRegisters::kOutputs, 0);
  brantok::IcspLines lines{registers, time, brantok::Timing{8, 3200, 4000}};
  brantok::EnterProgramMode(lines, kBase);
  EXPECT_TRUE(chip.vpp());
  brantok::SendCommand(lines, kBase, brantok::kLoadConfiguration);
  brantok::LoadDataWord(lines, kBase, 0x3FFF);
  for (int i = 0; i < 6; ++i) brantok::SendCommand(lines, kBase, brantok::kIncrementAddress);
  EXPECT_EQ(brantok::ReadProgramWord(lines, kBase), chip.DeviceIdWord());
  registers.Close();
  EXPECT_FALSE(chip.vpp());
  EXPECT_EQ(chip.violations(), std::vector<std::string>{});
  EXPECT_EQ(ft232r.violations(), std::vector<std::string>{});
}

}  // namespace

namespace port_names {

struct NameCase {
  const char* text;
  bool valid;
  brantok::FtdiSelector::Kind kind;
  const char* selector_text;
  bool inverted;
};

TEST(FtdiPortName, ParsesTheThreeFormsWithAndWithoutTtl) {
  using K = brantok::FtdiSelector;
  const NameCase cases[] = {
      {"ftdi", true, K::kFirst, "", true},
      {"ftdi,ttl", true, K::kFirst, "", false},
      {"ftdi:A600SIM1", true, K::kSerial, "A600SIM1", true},
      {"ftdi:A600SIM1,ttl", true, K::kSerial, "A600SIM1", false},
      {"ftdi@1-1.4", true, K::kBusPath, "1-1.4", true},
      {"ftdi@3-2,ttl", true, K::kBusPath, "3-2", false},
      {"ftdi:", false, K::kFirst, "", true},
      {"ftdi@", false, K::kFirst, "", true},
      {"ftdix", false, K::kFirst, "", true},
      {"ftdi,rs232", false, K::kFirst, "", true},
      {"FTDI", false, K::kFirst, "", true},
      {"/dev/ttyUSB0", false, K::kFirst, "", true},
      {"2", false, K::kFirst, "", true},
  };
  for (const NameCase& c : cases) {
    brantok::FtdiPortName name;
    EXPECT_EQ(brantok::ParseFtdiPortName(c.text, &name), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(name.which.kind, c.kind) << c.text;
    EXPECT_EQ(name.which.text, c.selector_text) << c.text;
    EXPECT_EQ(name.inverted, c.inverted) << c.text;
  }
}

// brantok's run with an FTDI port name, through the opener that main uses.
TEST(FtdiPortName, TheRunProgramsThroughTheNamedAdapterOrSaysWhyNot) {
  for (const std::string port : {"ftdi:A600SIM1", "ftdi:B0000000"}) {
    const bool there = port == "ftdi:A600SIM1";
    sim::VirtualClock clock;
    sim::VirtualTimeSource time{clock};
    sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877A, clock);
    sim::SimulatedFt232r ft232r(chip, kBase, clock);
    FtdiBitbangRegisters ftdi(ft232r, kUnitNs);
    brantok::LinuxUartRegisters tty([](int) { return std::string("/nonexistent/tty"); });
    brantok::LinuxUartOpener opener(tty, &ftdi);
    EXPECT_TRUE(opener.NamesDevice(port));
    EXPECT_FALSE(opener.NamesDevice("2"));
    char folder[] = "/tmp/brantok_ftdi_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string hex = std::string(folder) + "/one.hex";
    { std::ofstream(hex) << ":020000000A30C4\n:00000001FF\n"; }
    brantok::TextScreen screen;
    class Esc : public brantok::Keyboard {
      int ReadKey() override { return 27; }
    } keys;
    brantok::Programmer programmer(time, screen, keys, opener);
    const int code = brantok::RunBrantok({"--yes", hex, port}, programmer);
    std::filesystem::remove_all(folder);
    if (there) {
      EXPECT_EQ(code, brantok::kExitProgrammed) << programmer.summary;
      EXPECT_EQ(chip.ProgramWord(0), 0x300A);
      EXPECT_FALSE(tty.is_open());
      EXPECT_EQ(opener.Notice(), "");
    } else {
      EXPECT_EQ(code, brantok::kExitPortError);
      EXPECT_EQ(programmer.summary,
                "brantok: Prevodnik FTDI B0000000 nelze otevrit: takovy prevodnik FTDI neni "
                "pripojen");
    }
    ftdi.Close();
    EXPECT_FALSE(chip.vpp());
  }
}

}  // namespace port_names

// On a chip that verifies, the chip is given the same frames in the same
// order through the FT232R as through the serial port's registers.
TEST(FtdiSameFrames, AWholeRunSendsTheChipWhatTheSerialPortSends) {
  for (const sim::Pic16f87xDevice device :
       {sim::Pic16f87xDevice::k877, sim::Pic16f87xDevice::k877A}) {
    std::vector<sim::Pic16f87xFrame> frames[2];
    for (int ftdi = 0; ftdi < 2; ++ftdi) {
      sim::VirtualClock clock;
      sim::VirtualTimeSource time{clock};
      sim::Pic16f87xOptions options;
      options.record_commands = true;
      sim::Pic16f87xSimulator chip(device, clock, options);
      chip.FillAll(0);
      sim::SimulatedFt232r ft232r(chip, kBase, clock);
      FtdiBitbangRegisters registers(ft232r, kUnitNs);
      if (ftdi == 1) {
        ASSERT_EQ(registers.Open(FtdiSelector{}), 0);
      }
      class Opener : public brantok::UartOpener {
       public:
        explicit Opener(brantok::UartRegisters& lines) : lines_(lines) {}
        brantok::UartRegisters* OpenUart(uint16_t, std::string&) override { return &lines_; }
        brantok::UartRegisters& lines_;
      } opener(ftdi == 1 ? static_cast<brantok::UartRegisters&>(registers) : chip);
      char folder[] = "/tmp/brantok_ftdi_XXXXXX";
      ASSERT_NE(mkdtemp(folder), nullptr);
      const std::string hex = std::string(folder) + "/some.hex";
      {
        std::ofstream out(hex);
        // Words 0-7 and 64-71, an EEPROM byte, the configuration word.
        out << ":1000000001000200030004000500060007000800CC\n"
               ":1000800011001200130014001500160017001800CC\n"
               ":02420000550067\n:02400E00723FFF\n:00000001FF\n";
      }
      brantok::TextScreen screen;
      class Esc : public brantok::Keyboard {
        int ReadKey() override { return 27; }
      } keys;
      brantok::Programmer programmer(time, screen, keys, opener);
      EXPECT_EQ(brantok::RunBrantok({"--yes", hex, "2"}, programmer), brantok::kExitProgrammed)
          << programmer.summary;
      std::filesystem::remove_all(folder);
      frames[ftdi] = chip.frames();
    }
    EXPECT_GT(frames[0].size(), 2048U);  // every address of program memory at least
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t i = 0; i < frames[0].size(); ++i) {
      EXPECT_EQ(frames[0][i].command, frames[1][i].command) << i;
      EXPECT_EQ(frames[0][i].data, frames[1][i].data) << i;
      EXPECT_EQ(frames[0][i].address, frames[1][i].address) << i;
    }
  }
}
