// quilmet-demo-bootloader run as the demo runs it (own process, a device link,
// 9600 Bd byte times), with quilmet's link as the host: after "ukončit
// ZAVADĚČ" a newcomer calls again without restarting the demo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"

namespace {

class DemoBootloader {
 public:
  bool Start() {
    char folder[] = "/tmp/demo-board-XXXXXX";
    if (!mkdtemp(folder)) return false;
    folder_ = folder;
    link_ = folder_ + "/tty";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const char* argv[] = {DEMO_BOOTLOADER, "--link", link_.c_str(),
                            "--byte-time",   "9600",   nullptr};
      execv(DEMO_BOOTLOADER, const_cast<char* const*>(argv));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      struct stat st {};
      if (lstat(link_.c_str(), &st) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ~DemoBootloader() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  const std::string& device() const { return link_; }

 private:
  pid_t pid_ = -1;
  std::string folder_;
  std::string link_;
};

TEST(DemoBootloaderProgram, AnswersANewCallAfterTheQuitAsAfterAReset) {
  DemoBootloader board;
  ASSERT_TRUE(board.Start());
  quilmet::PosixSerialChannel channel;
  quilmet::TickClock clock;
  quilmet::BootloaderLink link(channel, clock);
  const auto give_up = [start = std::chrono::steady_clock::now()] {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
  };
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    // As the connect job: open, call, a transaction, quit, close.
    ASSERT_TRUE(link.OpenDevice(board.device(), 9600));
    ASSERT_TRUE(link.LoaderCall(give_up));
    EXPECT_GE(link.LoaderWriteEeprom(session, 0x40 + session), 0);
    EXPECT_EQ(link.LoaderReadEeprom(session), 0x40 + session);
    link.LoaderQuit();
    link.ClosePort();
  }
}

}  // namespace
