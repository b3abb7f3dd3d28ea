// A window state, a recording view and the in-process bootloader board, wired
// into a job context; jobs run synchronously inside their frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bootloader/simulated_channel.h"
#include "jobs/job_runner.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "recording_view.h"

namespace quilmet::testing {

class JobTest : public ::testing::Test {
 protected:
  JobTest() {
    // The window at start: the three transfer buttons disabled, all else enabled.
    for (JobControl control : kAllJobControls) view.enabled[control] = true;
    view.enabled[JobControl::Button4] = false;
    view.enabled[JobControl::Button6] = false;
    view.enabled[JobControl::Button10] = false;
  }

  // The state after a successful call: port open, bootloader listening, logs empty.
  void Connect() {
    ASSERT_TRUE(link.OpenPort(2, 9600));
    ASSERT_TRUE(link.LoaderCall([] { return false; }));
    state.LoaderConnected = true;
    board.ClearLogs();
  }

  void Run(Job job) { RunJobFrame(context, job); }

  size_t CountSent(uint8_t byte) const {
    const std::vector<uint8_t>& log = board.host_log();
    return static_cast<size_t>(std::count(log.begin(), log.end(), byte));
  }

  bootloader_sim::SimulatedBootloaderBoard board;
  BootloaderLink link{board.channel(), board.clock()};
  WindowState state;
  RecordingView view{state};
  JobFlags flags;
  JobContext context{link, view, state, flags};
};

}  // namespace quilmet::testing
