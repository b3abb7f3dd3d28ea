// Ctrl-C, Ctrl-Z, Ctrl-\, SIGTERM and SIGHUP: the process ends with 128 + the signal number after
// giving the terminal its saved settings back (a pty stands in for both the
// terminal and the port; its refused modem ioctls must not matter).
#include "emergency_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/pty_master.h"

namespace brantok {
namespace {

class EmergencyStopTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string slave_name;
    master_ = test_support::OpenPtyMaster(slave_name);
    if (master_ < 0) GTEST_SKIP() << "no pseudo-terminals here";
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &saved_), 0);
    saved_.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &saved_), 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  int master_ = -1, slave_ = -1;
  termios saved_{};
};

void StopWith(int slave, const termios& saved, int signal_number) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);  // the handler's reset sequence goes there
  emergency::Install();
  emergency::WatchTerminal(slave, saved);
  emergency::WatchPort(slave);
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  tcsetattr(slave, TCSANOW, &keys);
  raise(signal_number);
  _exit(0);  // not reached
}

TEST_P(EmergencyStopTest, RestoresTheTerminalAndExitsWith128PlusTheSignal) {
  const int signal_number = GetParam();
  EXPECT_EXIT(StopWith(slave_, saved_, signal_number), testing::ExitedWithCode(128 + signal_number),
              "");
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(Signals, EmergencyStopTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGQUIT));

// Lines only a thread can reach (an FTDI adapter): the handler wakes the
// helper, which makes them safe while the interrupted thread goes on, then
// the terminal is restored and the process ends as before.
void StopThroughTheHelper(int slave, const termios& saved, const std::string& mark) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  emergency::WatchLinesFromThread([mark] {
    const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
  });
  emergency::Install();
  emergency::WatchTerminal(slave, saved);
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  tcsetattr(slave, TCSANOW, &keys);
  raise(SIGINT);
  for (;;) pause();  // the run goes on until the helper ends it
}

TEST_F(EmergencyStopTest, LinesThatOnlyAThreadReachesAreMadeSafeBeforeTheEnd) {
  char mark[] = "/tmp/brantok_stop_XXXXXX";
  const int fd = mkstemp(mark);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(mark);
  EXPECT_EXIT(StopThroughTheHelper(slave_, saved_, mark), testing::ExitedWithCode(128 + SIGINT),
              "");
  EXPECT_EQ(access(mark, F_OK), 0) << "the helper did not run";
  unlink(mark);
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

}  // namespace
}  // namespace brantok
