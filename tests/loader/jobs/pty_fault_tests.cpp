// Faults on the real serial path: the Linux serial channel on a pseudo-terminal
// served by the simulated bootloader, jobs on their own thread through the job
// runner, and the tick clock driven in real time (a tick every 2 ms instead of
// 100 ms, so time-outs stay short). A chip that stops answering mid-job and an
// adapter pulled out mid-job must bring the questions, end cleanly on Cancel
// without holding a core, and leave the port released.
#include <dirent.h>
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "answering_view.h"
#include "bootloader/pty_bootloader.h"
#include "images/data_file.h"
#include "jobs/job_runner.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "scratch_files.h"

namespace quilmet::reliability {
namespace {

using bootloader_sim::BootloaderFirmware;
using namespace std::chrono_literals;

const std::string kLink = " Narušení komunikace !! Chcete se pokusit pokračovat ? ";
const std::string kLinkLower = " Narušení komunikace !! chcete se pokusit pokračovat ? ";
const std::string kFlashWriteInDataJob = " QNarušení komunikace !! chcete se pokusit pokračovat ? ";

class Ticker {
 public:
  explicit Ticker(TickClock& clock) : clock_(clock) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        std::this_thread::sleep_for(2ms);
        clock_.Advance();
      }
    });
  }
  ~Ticker() {
    stop_.store(true);
    thread_.join();
  }

 private:
  TickClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Process CPU time (every thread: job, ticker, bootloader server) against wall time.
class CpuStretch {
 public:
  CpuStretch() : cpu_(Seconds(CLOCK_PROCESS_CPUTIME_ID)), wall_(Seconds(CLOCK_MONOTONIC)) {}
  void Stop() {
    cpu_ = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_;
    wall_ = Seconds(CLOCK_MONOTONIC) - wall_;
  }
  double cpu() const { return cpu_; }
  // One line for the record of figures.
  void Report(const char* what) const {
    std::printf("[cpu] %s: %.4f s CPU in %.3f s wall\n", what, cpu_, wall_);
  }
  double wall() const { return wall_; }

 private:
  double cpu_;
  double wall_;
};

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

class PtyJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    view.port_text = sim.device_path();
    state.CheckWriting1Ticked = true;
  }

  // Waits until the job thread has left its frame.
  bool WaitForJobEnd(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (runner.JobRunning() || runner.JobBusy()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  void Connect() {
    runner.StartJob(ConnectJob);
    ASSERT_TRUE(WaitForJobEnd(10s));
    ASSERT_EQ(view.LastStatus(), "připraveno");
    ASSERT_TRUE(state.LoaderConnected.load());
  }

  void LoadWords(int count) {
    for (int i = 0; i < count; ++i) {
      state.ProgramWordList.AppendPair(static_cast<uint16_t>(0x100 + i), static_cast<uint16_t>(i));
    }
    state.ProgramLoaded = true;
  }

  uint64_t HostBytes() { return sim.counters().bytes_received; }

  void ExpectJobWoundDown() {
    EXPECT_EQ(view.LastStatus(), "připraveno");
    EXPECT_EQ(view.last_progress_max(), 100);
    EXPECT_EQ(view.last_progress_position(), 0);
    EXPECT_EQ(view.freezes(), view.restores());
    EXPECT_FALSE(runner.JobBusy());
  }

  bootloader_sim::PtyBootloader sim;
  PosixSerialChannel channel;
  TickClock clock;
  Ticker ticker{clock};
  BootloaderLink link{channel, clock};
  WindowState state;
  AnsweringView view;
  JobRunner runner{link, view, state, {}};
};

// The chip hangs after its 50th word operation, in each job that talks to it.
struct StallCase {
  const char* name;
  Job job;
  bool check_writing;
  std::string question;  // the first one asked after the chip hangs
  // Attempts after Cancel: one more of the failing transaction, and with
  // read-back on, the one read-back that follows a write.
  uint64_t after_cancel;
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class StalledChip : public PtyJobTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledChip, IsAskedAboutAndCancelEndsTheJobAndReleasesThePort) {
  const StallCase& c = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  Connect();
  state.CheckWriting1Ticked = c.check_writing;
  LoadWords(200);
  state.DataFileImage.element_count = 400;
  state.DataFileImage.elements = std::make_unique<uint32_t[]>(400);
  for (uint32_t i = 0; i < 200; ++i) {
    state.DataFileImage.elements[2 * i] = 0x100 + i;
    state.DataFileImage.elements[2 * i + 1] = i;
  }
  state.DataLoaded = true;
  const std::string output = folder.Path("read.dat");
  state.OutputPath.Set(output);
  state.RangeFrom = 0x100;
  state.RangeTo = 0x100 + 199;
  sim.WithFirmware([](BootloaderFirmware& firmware) {
    firmware.set_on_host_byte([&firmware](uint8_t) {
      const bootloader_sim::FirmwareCounters& n = firmware.counters();
      // (The call's read of the signature's first word counts one.)
      if (n.word_writes + n.word_reads >= 51) firmware.set_stalled(true);
    });
  });
  runner.StartJob(c.job);
  ASSERT_TRUE(view.WaitForQuestions(1, 20s));
  EXPECT_EQ(view.Questions()[0], c.question);

  // Retry: ten more attempts, each dying at its first byte, then the question
  // again; the waiting meanwhile does not keep a core busy.
  const uint64_t before = HostBytes();
  CpuStretch stretch;
  view.Answer(QuestionAnswer::Retry);
  ASSERT_TRUE(view.WaitForQuestions(2, 20s));
  stretch.Stop();
  stretch.Report((std::string("stalled chip, ") + c.name + ", ten failed attempts").c_str());
  EXPECT_EQ(HostBytes() - before, 10u);
  EXPECT_EQ(view.Questions()[1], c.question);
  EXPECT_LT(stretch.cpu(), stretch.wall() / 4)
      << stretch.cpu() << " s of CPU in " << stretch.wall() << " s";

  // Cancel: the attempts that follow it, and the job winds down.
  view.Answer(QuestionAnswer::Cancel);
  ASSERT_TRUE(WaitForJobEnd(10s));
  EXPECT_EQ(HostBytes() - before, 10u + c.after_cancel);
  EXPECT_EQ(view.Questions().size(), 2u);
  EXPECT_EQ(view.LastStatus(), "připraveno");
  EXPECT_EQ(view.last_progress_position(), 0);
  EXPECT_EQ(view.freezes(), view.restores());
  EXPECT_FALSE(runner.JobBusy());
  if (c.job == DataReadJob) {
    // The file holds the 50 words read before the chip hung, and no more.
    DataFileImage image;
    ASSERT_TRUE(ReadDataFile(image, output.c_str()));
    EXPECT_EQ(image.element_count, 100u);
  } else {
    EXPECT_EQ(view.last_progress_max(), 100);
    EXPECT_EQ(sim.flash_word(0x100 + 199), BootloaderFirmware::kErasedWord);
  }

  // Ending the call: the quit goes unanswered, the port is released anyway.
  runner.StartJob(ConnectJob);
  ASSERT_TRUE(WaitForJobEnd(10s));
  EXPECT_EQ(view.LastStatus(), "uzavřeno");
  EXPECT_FALSE(state.LoaderConnected.load());
  EXPECT_FALSE(channel.IsOpen());
  PosixSerialChannel another;
  EXPECT_TRUE(another.Open(sim.device_path(), 9600));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StalledChip,
    ::testing::Values(StallCase{"ProgramWrite", ProgramWriteJob, true, kLink, 2},
                      StallCase{"DataWrite", DataWriteJob, false, kFlashWriteInDataJob, 1},
                      StallCase{"DataRead", DataReadJob, false, kLinkLower, 1}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST_F(PtyJobTest, AnAdapterPulledOutMidWriteIsAskedAboutAndThePortIsClosed) {
  Connect();
  LoadWords(3000);
  runner.StartJob(ProgramWriteJob);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (sim.counters().word_writes < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(sim.counters().word_writes, 50u);
  sim.Vanish();  // the device gives read errors from now on
  ASSERT_TRUE(view.WaitForQuestions(1, 20s));
  EXPECT_EQ(view.Questions()[0], kLink);

  // A question left open for a while costs nothing; Retry brings the next one.
  CpuStretch stretch;
  std::this_thread::sleep_for(300ms);
  view.Answer(QuestionAnswer::Retry);
  ASSERT_TRUE(view.WaitForQuestions(2, 20s));
  stretch.Stop();
  stretch.Report("device gone, question open 300 ms, ten failed attempts");
  EXPECT_LT(stretch.cpu(), stretch.wall() / 4)
      << stretch.cpu() << " s of CPU in " << stretch.wall() << " s";

  view.Answer(QuestionAnswer::Cancel);
  ASSERT_TRUE(WaitForJobEnd(10s));
  EXPECT_EQ(view.Questions().size(), 2u);
  ExpectJobWoundDown();

  // Ending the call closes the dead device's descriptor.
  const int open_before = OpenDescriptors();
  runner.StartJob(ConnectJob);
  ASSERT_TRUE(WaitForJobEnd(10s));
  EXPECT_EQ(view.LastStatus(), "uzavřeno");
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(OpenDescriptors(), open_before - 1);

  // Calling again: the device is gone.
  runner.StartJob(ConnectJob);
  ASSERT_TRUE(WaitForJobEnd(10s));
  EXPECT_EQ(view.LastStatus(), "port není k dispozici");
  EXPECT_EQ(view.Captions().back(), "volat ZAVADĚČ");
  EXPECT_FALSE(state.LoaderConnected.load());
  EXPECT_FALSE(channel.IsOpen());
}

TEST_F(PtyJobTest, ASecondProgramCannotOpenThePortQuilmetHolds) {
  Connect();
  PosixSerialChannel other_channel;
  EXPECT_FALSE(other_channel.Open(sim.device_path(), 9600));
  other_channel.Close();

  // A second quilmet's connect job on the same device.
  const size_t host_bytes = sim.host_log().size();
  TickClock other_clock;
  BootloaderLink other_link{other_channel, other_clock};
  WindowState other_state;
  AnsweringView other_view;
  other_view.port_text = sim.device_path();
  JobFlags other_flags;
  JobContext other{other_link, other_view, other_state, other_flags};
  RunJobFrame(other, ConnectJob);
  EXPECT_EQ(other_view.LastStatus(), "port není k dispozici");
  EXPECT_EQ(other_view.Captions().back(), "volat ZAVADĚČ");
  EXPECT_FALSE(other_state.LoaderConnected.load());
  EXPECT_FALSE(other_channel.IsOpen());
  EXPECT_EQ(sim.host_log().size(), host_bytes);  // nothing reached the chip
  EXPECT_TRUE(state.LoaderConnected.load());     // the first still holds it

  // Once the first ends its call, the port is free.
  runner.StartJob(ConnectJob);
  ASSERT_TRUE(WaitForJobEnd(10s));
  EXPECT_EQ(view.LastStatus(), "uzavřeno");
  EXPECT_TRUE(other_channel.Open(sim.device_path(), 9600));
}

}  // namespace
}  // namespace quilmet::reliability
