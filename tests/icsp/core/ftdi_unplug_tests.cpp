// The FT232R pulled out in the middle of a run, for both families: wherever
// it goes (while writing, while verifying), the run ends in the red error
// block with exit code 1, never reports the chip as programmed, keeps the
// reason, and the chip is left without its programming voltage.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "brantok_harness.h"
#include "ft232r/simulated_ft232r.h"
#include "ftdi_bitbang_registers.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"

namespace brantok_reliability {
namespace {

struct UnplugCase {
  const char* name;
  sim::Pic16f87xDevice device;
  int percent;  // of a whole run's writes, where the adapter goes
};

void PrintTo(const UnplugCase& c, std::ostream* out) {
  *out << c.name;
}

// 64 words of 14 bits that no stuck line passes by chance, and the configuration word.
std::map<uint32_t, uint16_t> Image() {
  std::map<uint32_t, uint16_t> words;
  for (uint32_t a = 0; a < 64; ++a) words[a] = static_cast<uint16_t>((0x1234 + a * 0x101) & 0x3FFF);
  words[8199] = 0x3F72;
  return words;
}

struct RunResult {
  int exit_code = -1;
  int64_t writes = 0;
  std::string summary, error;
  bool vpp = true;
  std::string row20;
};

RunResult RunWithAdapter(sim::Pic16f87xDevice device, int64_t gone_at_write) {
  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  brantok::TextScreen screen;
  SnapshotKeyboard keys{screen};
  ScratchFolder folder;
  EXPECT_TRUE(folder.ok());
  sim::Pic16f87xSimulator chip(device, clock);
  sim::Ft232rOptions options;
  options.gone_at_write = gone_at_write;
  sim::SimulatedFt232r ft232r(chip, 0x2F8, clock, options);
  brantok::FtdiBitbangRegisters lines(ft232r, sim::VirtualTimeSource::kDefaultUnitNanoseconds);
  EXPECT_EQ(lines.Open(brantok::FtdiSelector{}), 0);
  CountingOpener opener(lines);
  const std::string path = folder.Path("image.hex");
  EXPECT_TRUE(WriteFile(path, HexText(Image())));
  brantok::Programmer programmer(time, screen, keys, opener);
  RunResult run;
  run.exit_code = brantok::RunBrantok({path, "2"}, programmer);
  run.writes = ft232r.writes();
  run.summary = programmer.summary;
  run.error = lines.error();
  run.vpp = chip.vpp();
  if (!keys.snapshots.empty()) run.row20 = Trimmed(keys.snapshots.back(), 20);
  EXPECT_EQ(ft232r.violations(), std::vector<std::string>{});
  return run;
}

class FtdiUnplugTest : public testing::TestWithParam<UnplugCase> {};

TEST_P(FtdiUnplugTest, FailsTheRunAndSaysWhy) {
  const UnplugCase& c = GetParam();
  const RunResult whole = RunWithAdapter(c.device, -1);
  ASSERT_EQ(whole.exit_code, brantok::kExitProgrammed) << whole.summary;
  const int64_t at = whole.writes * c.percent / 100;
  const RunResult cut = RunWithAdapter(c.device, at);
  EXPECT_EQ(cut.exit_code, brantok::kExitProgrammingFailed);
  EXPECT_EQ(cut.writes, at);  // nothing more was tried
  EXPECT_EQ(cut.summary.find("naprogramovan a overen"), std::string::npos) << cut.summary;
  EXPECT_EQ(cut.row20, "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
  EXPECT_EQ(cut.error, "Prevodnik FTDI: zapis selhal: prevodnik byl odpojen");
  EXPECT_FALSE(cut.vpp);
}

INSTANTIATE_TEST_SUITE_P(
    Adapter, FtdiUnplugTest,
    testing::Values(UnplugCase{"F877WhileWriting", sim::Pic16f87xDevice::k877, 30},
                    UnplugCase{"F877WhileVerifying", sim::Pic16f87xDevice::k877, 75},
                    UnplugCase{"F877AWhileWriting", sim::Pic16f87xDevice::k877A, 30},
                    UnplugCase{"F877AWhileVerifying", sim::Pic16f87xDevice::k877A, 75}),
    [](const testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brantok_reliability
