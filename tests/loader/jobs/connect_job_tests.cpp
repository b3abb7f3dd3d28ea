// ConnectJob against the simulated board: calling, ending, and every way a call fails.
#include <string>
#include <vector>

#include "job_fixture.h"
#include "link/port_names.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;

class ConnectJobTest : public JobTest {
 protected:
  void ExpectDisconnectedStates() {
    EXPECT_FALSE(view.enabled[JobControl::Button4]);
    EXPECT_FALSE(view.enabled[JobControl::Button6]);
    EXPECT_FALSE(view.enabled[JobControl::Button10]);
    EXPECT_TRUE(view.enabled[JobControl::ComboBox1]);
    EXPECT_TRUE(view.enabled[JobControl::ComboBox2]);
    EXPECT_FALSE(state.LoaderConnected);
    EXPECT_FALSE(board.channel().IsOpen());
  }
};

TEST_F(ConnectJobTest, SuccessfulCallEnablesWhatIsReady) {
  state.ProgramLoaded = true;
  state.OutputChosen = true;  // but no input data file
  Run(ConnectJob);

  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"freeze", std::string("status!:") + t::kCalling,
                                      std::string("status:") + t::kReady,
                                      std::string("caption:") + t::kQuitCaption, "restore"}));
  EXPECT_TRUE(view.enabled[JobControl::Button4]);
  EXPECT_FALSE(view.enabled[JobControl::Button6]);
  EXPECT_TRUE(view.enabled[JobControl::Button10]);
  EXPECT_FALSE(view.enabled[JobControl::ComboBox1]);
  EXPECT_FALSE(view.enabled[JobControl::ComboBox2]);
  // The controls outside the connect job's concern come back as they were.
  for (JobControl c :
       {JobControl::Button1, JobControl::Button2, JobControl::Button5, JobControl::Button7,
        JobControl::Button9, JobControl::Button11, JobControl::Workspace1, JobControl::Setings1}) {
    EXPECT_TRUE(view.enabled[c]);
  }
  EXPECT_TRUE(state.LoaderConnected);
  EXPECT_TRUE(board.channel().IsOpen());
  EXPECT_TRUE(board.firmware().in_conversation());
  EXPECT_FALSE(flags.JobBusy);
}

TEST_F(ConnectJobTest, CallFromAnEnabledButtonKeepsItEnabledWhenNotReady) {
  // "unchanged" for a saved state that was already enabled.
  view.enabled[JobControl::Button6] = true;
  Run(ConnectJob);
  EXPECT_TRUE(view.enabled[JobControl::Button6]);
  EXPECT_FALSE(view.enabled[JobControl::Button4]);
}

TEST_F(ConnectJobTest, EndingQuitsClosesAndDisablesTransfers) {
  Connect();
  state.ProgramLoaded = state.DataLoaded = state.OutputChosen = true;
  view.enabled[JobControl::Button4] = view.enabled[JobControl::Button6] = true;
  view.enabled[JobControl::ComboBox1] = view.enabled[JobControl::ComboBox2] = false;
  Run(ConnectJob);

  EXPECT_EQ(board.host_log(), std::vector<uint8_t>{'Q'});
  EXPECT_FALSE(board.firmware().in_conversation());
  EXPECT_EQ(view.LastStatus(), t::kClosed);
  EXPECT_EQ(view.CallsStartingWith("caption:"),
            std::vector<std::string>{std::string("caption:") + t::kCallCaptionAfterQuit});
  ExpectDisconnectedStates();
}

TEST_F(ConnectJobTest, UnansweredQuitStillClosesThePort) {
  Connect();
  board.firmware().set_stalled(true);
  Run(ConnectJob);
  EXPECT_EQ(CountSent('Q'), 201u);
  EXPECT_EQ(view.LastStatus(), t::kClosed);
  ExpectDisconnectedStates();
}

TEST_F(ConnectJobTest, PortThatDoesNotOpenSendsNothing) {
  board.channel().set_open_result(false);
  view.enabled[JobControl::Button4] = true;
  Run(ConnectJob);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_GE(board.channel().close_calls(), 1);
  EXPECT_EQ(view.LastStatus(), t::kPortUnavailable);
  EXPECT_EQ(view.CallsStartingWith("caption:"),
            std::vector<std::string>{std::string("caption:") + t::kCallCaption});
  ExpectDisconnectedStates();
}

TEST_F(ConnectJobTest, SilentBootloaderGivesNoAnswerAfterTheWindow) {
  board.firmware().set_answer_call_after(0);  // the chip was never reset
  Run(ConnectJob);
  EXPECT_GT(CountSent(0x80), 0u);
  EXPECT_EQ(view.LastStatus(), t::kNoAnswer);
  EXPECT_EQ(view.CallsStartingWith("caption:"),
            std::vector<std::string>{std::string("caption:") + t::kCallCaption});
  ExpectDisconnectedStates();
}

struct StopCase {
  const char* name;
  int answer_after;  // call bytes until the chip answers (0: never)
  int stop_at;       // call byte at which STOP is pressed
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectJobStop : public ConnectJobTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ConnectJobStop, StopDuringTheCallGivesClosed) {
  int call_bytes = 0;
  board.firmware().set_answer_call_after(GetParam().answer_after);
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 0x80 && ++call_bytes == GetParam().stop_at) flags.StopRequested = true;
  });
  Run(ConnectJob);
  EXPECT_EQ(view.LastStatus(), t::kClosed);
  EXPECT_EQ(view.CallsStartingWith("caption:"),
            std::vector<std::string>{std::string("caption:") + t::kCallCaption});
  ExpectDisconnectedStates();
  EXPECT_LT(call_bytes, 100);  // the window ended at STOP, not after 50 s
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectJobStop,
    ::testing::Values(StopCase{"SilentChip", 0, 10},
                      // The answer comes in the very pass in which STOP was pressed.
                      StopCase{"AnswerAfterStop", 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectJobTest, StopPressedWhileIdleDoesNotShortenTheCall) {
  flags.StopRequested = true;
  board.firmware().set_answer_call_after(100);
  Run(ConnectJob);
  EXPECT_EQ(view.LastStatus(), t::kReady);
  EXPECT_TRUE(state.LoaderConnected);
}

struct PortCase {
  const char* name;
  std::string port_text;
  int port_index;
  int speed_index;
  std::string device;
  int baud;
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectJobPort : public ConnectJobTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ConnectJobPort, OpensTheChosenDeviceAtTheChosenSpeed) {
  const PortCase& c = GetParam();
  view.port_text = c.port_text;
  view.port_index = c.port_index;
  view.speed_index = c.speed_index;
  Run(ConnectJob);
  EXPECT_EQ(board.channel().opened_device(), c.device);
  EXPECT_EQ(board.channel().opened_baud(), c.baud);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ConnectJobPort,
    ::testing::Values(PortCase{"Com2At9600", "COM2", 1, 2, DeviceForPort(2), 9600},
                      PortCase{"Com1At256000", "COM1", 0, 10, DeviceForPort(1), 256000},
                      PortCase{"Com9At2400", "COM9", 8, 0, DeviceForPort(9), 2400},
                      PortCase{"TypedPath", "/dev/ttyUSB0", 3, 8, "/dev/ttyUSB0", 115200}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quilmet::testing
