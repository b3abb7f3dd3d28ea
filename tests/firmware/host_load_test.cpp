// Programs of the usual layouts, loaded the way users load them (quilmet-cli
// -w, and the window's jobs: call, program write, end) into the firmware on
// gpsim, start exactly as the same HEX burned directly: the chip's memory as
// the host left it is reset and runs, and its program's PCs and port writes
// are those of the burned chip.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>

#include "cli_capture.h"
#include "gpsim_board.h"
#include "gpsim_run.h"
#include "images/hex_reader.h"
#include "jobs/jobs.h"
#include "link/posix_serial_channel.h"
#include "recording_view.h"
#include "start_trace.h"
#include "support/scratch_folder.h"

namespace firmware_test {
namespace {

// Cycles from reset until the firmware, called by nobody, starts the program.
constexpr uint64_t kWindowCycles = 2'621'498;

enum class Host { kCli, kWindow };

std::string ProgramPath(const std::string& name) {
  return std::string(PROGRAM_DIR) + "/" + name + ".hex";
}

// Advances a tick clock every 100 ms, as the window's timer does.
class Ticker {
 public:
  explicit Ticker(quilmet::TickClock& clock)
      : thread_([this, &clock] {
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            clock.Advance();
          }
        }) {}
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The window's jobs over the board's port: call, write the HEX, end.
void LoadThroughTheWindowsJobs(const gpsim_board::GpsimBoard& board, const std::string& hex) {
  quilmet::PosixSerialChannel channel;
  quilmet::TickClock clock;
  Ticker ticker(clock);
  quilmet::BootloaderLink link(channel, clock);
  quilmet::WindowState state;
  quilmet::testing::RecordingView view(state);
  view.port_text = board.device();
  view.speed_index = quilmet::SpeedListIndex(115200);
  quilmet::JobFlags flags;
  quilmet::JobContext context{link, view, state, flags};
  quilmet::RunJobFrame(context, quilmet::ConnectJob);
  ASSERT_TRUE(state.LoaderConnected.load()) << view.LastStatus();
  ASSERT_TRUE(state.Firmware.HasResetSlot());
  ASSERT_TRUE(view.LoadProgramFile(hex.c_str()));
  state.CheckWriting1Ticked = true;
  EXPECT_EQ(quilmet::RunJobFrame(context, quilmet::ProgramWriteJob).result,
            quilmet::JobResult::Done);
  EXPECT_TRUE(view.Questions().empty());
  quilmet::RunJobFrame(context, quilmet::ConnectJob);
  EXPECT_FALSE(state.LoaderConnected.load());
}

class HostLoad : public ::testing::TestWithParam<std::tuple<const char*, const char*, Host>> {};

TEST_P(HostLoad, StartsAsIfBurnedDirectly) {
  const auto [name, chip, host] = GetParam();
  ASSERT_NE(std::string(GPSIM_EXECUTABLE), "")
      << "gpsim was not found when the build was configured";
  test_support::ScratchFolder folder;
  HexBytes program;
  ASSERT_TRUE(ReadHex(ProgramPath(name), program)) << name;
  for (auto it = program.begin(); it != program.end();)  // configuration, ID locations
    it = it->first >= 0x4000 ? program.erase(it) : std::next(it);

  const GpsimResult direct = firmware_test::Run(folder.path(), BurnedRun(chip, program));
  ASSERT_TRUE(direct.ran) << direct.output.substr(0, 2000);

  gpsim_board::GpsimBoard board;
  gpsim_board::GpsimBoardOptions options;
  options.processor = chip;
  options.hex = FIRMWARE_HEX;
  options.pace = 4.0;
  options.recall = true;  // the board resets the chip when a call goes unanswered
  ASSERT_TRUE(board.Start(options)) << board.error();
  if (host == Host::kCli) {
    quilmet::JobFlags flags;
    const quilmet::cli::testing::CliResult r = quilmet::cli::testing::RunCliCaptured(
        {"-b", "115200", "-v", "-w", ProgramPath(name), board.device()}, flags,
        std::chrono::milliseconds(100));
    ASSERT_EQ(r.code, 0) << r.err;
  } else {
    LoadThroughTheWindowsJobs(board, ProgramPath(name));
  }
  gpsim_board::BoardDump dump;
  ASSERT_TRUE(board.Dump(dump)) << board.Log();
  board.Stop();

  // The chip as the host left it, reset, with nobody calling.
  GpsimRun loaded;
  loaded.processor = chip;
  for (uint32_t w = 0; w < dump.flash.size(); ++w) SetWord(loaded.image, w, dump.flash[w]);
  // The configuration word stays the firmware's (no bootloader writes it).
  HexBytes firmware;
  ASSERT_TRUE(ReadHex(FIRMWARE_HEX, firmware));
  for (const auto& [byte, value] : firmware)
    if (byte >= 0x4000) loaded.image[byte] = value;
  loaded.stop_cycle = static_cast<uint64_t>(kWindowCycles + kCompareCycles + 30000);
  loaded.trace = true;
  loaded.logged = ComparedPorts();
  const GpsimResult through = firmware_test::Run(folder.path(), loaded);
  ASSERT_TRUE(through.ran) << through.output.substr(0, 2000);
  ExpectStartsAsBurned(direct, through);
}

INSTANTIATE_TEST_SUITE_P(
    Toolchains, HostLoad,
    ::testing::Combine(::testing::Values("reset_pagesel", "reset_bcf_pclath", "reset_bare_goto",
                                         "reset_bank_select", "reset_falls_into_4",
                                         "reset_skip_at_3", "early_interrupt"),
                       ::testing::Values("p16f877", "p16f877a"),
                       ::testing::Values(Host::kCli, Host::kWindow)),
    [](const ::testing::TestParamInfo<std::tuple<const char*, const char*, Host>>& info) {
      return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param) +
             (std::get<2>(info.param) == Host::kCli ? "_cli" : "_window");
    });

}  // namespace
}  // namespace firmware_test
