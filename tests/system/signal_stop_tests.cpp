// Ctrl-C, Ctrl-Z and SIGTERM in the middle of a programming run of the real
// programs,
// each started on a pseudo-terminal that is its controlling terminal (echo
// and line editing on, as a shell leaves it). The process must end with
// 128 + the signal, give the terminal its settings back and reset the
// colours. brantok's port is a second pseudo-terminal whose modem lines the
// preloaded port_line_shim plays and logs: after the signal the break is off
// and DTR, RTS are low. brantok-demo's chip lives inside the process, so for
// it the terminal is what can be seen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brantok_harness.h"

namespace brantok_reliability {
namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
  int master = -1, slave = -1;
  std::string name;
  bool Open() {
    char path[256];
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return false;
    name = path;
    return true;
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// A program on its own terminal; everything it writes is collected.
class TerminalRun {
 public:
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    if (!terminal_.Open()) return false;
    if (size_.first > 0) {
      winsize size{};
      size.ws_col = static_cast<unsigned short>(size_.first);
      size.ws_row = static_cast<unsigned short>(size_.second);
      ioctl(terminal_.slave, TIOCSWINSZ, &size);
    }
    termios settings{};
    tcgetattr(terminal_.slave, &settings);
    settings.c_lflag |= ECHO | ICANON | ISIG;
    tcsetattr(terminal_.slave, TCSANOW, &settings);
    fcntl(terminal_.master, F_SETFL, O_NONBLOCK);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      ioctl(terminal_.slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(terminal_.slave, fd);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }
  ~TerminalRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Collects output until `ready` holds or the time is up.
  bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      Drain(10);
      if (ready()) return true;
      if (Exited()) return ready();
    }
    return false;
  }
  // Keeps reading until the process ended; its wait status, or -1.
  int Finish(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!Exited() && Clock::now() < end) Drain(10);
    Drain(0);
    return exited_ ? status_ : -1;
  }
  void TypeKey(char key) { (void)!write(terminal_.master, &key, 1); }
  void Signal(int signal_number) { kill(pid_, signal_number); }
  const std::string& output() const { return output_; }
  int terminal() const { return terminal_.slave; }

 private:
  void Drain(int timeout_ms) {
    pollfd p{terminal_.master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(terminal_.master, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<size_t>(n));
    }
  }
  bool Exited() {
    if (exited_) return true;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  Pty terminal_;

 public:
  // The terminal's size as the program will find it (set before Start).
  void SetSize(int columns, int rows) { size_ = {columns, rows}; }

 private:
  std::pair<int, int> size_{0, 0};
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
};

// How the signal is given: typed on the terminal (the key), or sent (0).
struct StopCase {
  const char* name;
  int signal_number;
  char key;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name;
}

// Ctrl-Z ends the run as Ctrl-C does: a stopped brantok would hold the
// programming voltage on.
const StopCase kStops[] = {
    {"CtrlC", SIGINT, '\x03'},
    {"CtrlZ", SIGTSTP, '\x1a'},
    {"CtrlBackslash", SIGQUIT, '\x1c'},  // would otherwise dump core with the voltage on
    {"Sigterm", SIGTERM, 0}};

// Stops the run; first checks that it holds the terminal key by key, so that
// the settings found afterwards were indeed given back.
void Stop(TerminalRun& run, const StopCase& c) {
  termios during{};
  ASSERT_EQ(tcgetattr(run.terminal(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0U);
  if (c.key != 0) {
    run.TypeKey(c.key);
  } else {
    run.Signal(c.signal_number);
  }
}

void ExpectStoppedAndTerminalBack(TerminalRun& run, const StopCase& c) {
  const int status = run.Finish(std::chrono::seconds(10));
  ASSERT_NE(status, -1) << "did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal_number);
  termios now{};
  ASSERT_EQ(tcgetattr(run.terminal(), &now), 0);
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG));
  // The last thing written resets the colours and leaves the status screen.
  EXPECT_NE(run.output().rfind("\x1b[0m"), std::string::npos);
  EXPECT_EQ(run.output().find("MIKRORADIC JE NAPROGRAMOVAN"), std::string::npos);
}

// A whole program memory of words that a low DSR reads back: a long run.
std::string LongImage() {
  std::map<uint32_t, uint16_t> words;
  for (uint32_t a = 0; a < 8192; ++a) words[a] = 0;
  return HexText(words);
}

class SignalStopTest : public testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    Pty probe;
    if (!probe.Open()) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_TRUE(folder.ok());
    hex = folder.Path("long.hex");
    ASSERT_TRUE(WriteFile(hex, LongImage()));
  }
  ScratchFolder folder;
  std::string hex;
};

TEST_P(SignalStopTest, DemoMidRunRestoresTheTerminal) {
  const StopCase& c = GetParam();
  TerminalRun run;
  ASSERT_TRUE(run.Start({BRANTOK_DEMO_BINARY, hex, "2"}, {{"BRANTOK_DEMO_SPEED", "50"}}));
  // The stage panel is drawn once the chip is identified and writing starts.
  ASSERT_TRUE(run.WaitFor([&] { return run.output().find("PIC16F877") != std::string::npos; },
                          std::chrono::seconds(20)))
      << run.output();
  Stop(run, c);
  ExpectStoppedAndTerminalBack(run, c);
}

// A FIFO that nobody writes keeps the load waiting, as it would any reader;
// Ctrl-C ends the wait like any other moment of the run.
TEST_F(SignalStopTest, CtrlCEndsTheWaitForAFifoWithoutAWriter) {
  const std::string fifo = folder.Path("nobody.hex");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TerminalRun run;
  ASSERT_TRUE(run.Start({BRANTOK_DEMO_BINARY, fifo, "2"}, {{"BRANTOK_DEMO_SPEED", "50"}}));
  ASSERT_TRUE(
      run.WaitFor([&] { return run.output().find("Nacita se HEX soubor") != std::string::npos; },
                  std::chrono::seconds(20)))
      << run.output();
  Stop(run, kStops[0]);
  ExpectStoppedAndTerminalBack(run, kStops[0]);
}

// The shim's log, line by line.
std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_P(SignalStopTest, BrantokMidRunSwitchesTheLinesOffAndRestoresTheTerminal) {
  const StopCase& c = GetParam();
  // AddressSanitizer takes a library preloaded ahead of its runtime when told.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  Pty port;
  ASSERT_TRUE(port.Open());
  const std::string log = folder.Path("lines.log");
  TerminalRun run;
  ASSERT_TRUE(run.Start({BRANTOK_BINARY, hex, "2"}, {{"LD_PRELOAD", PORT_LINE_SHIM},
                                                     {"BRANTOK_LINE_LOG", log},
                                                     {"BRANTOK_TIME_SCALE", "20"},
                                                     {"BRANTOK_COM2", port.name},
                                                     {"ASAN_OPTIONS", asan_options}}));
  // Programming is under way once the programming voltage is on and many
  // clock edges went out.
  ASSERT_TRUE(run.WaitFor(
      [&] {
        const std::vector<std::string> lines = LogLines(log);
        int clocks = 0;
        bool vpp = false;
        for (const std::string& l : lines) {
          clocks += l.rfind("M 1", 0) == 0;
          vpp = l == "B 1" ? true : l == "B 0" ? false : vpp;
        }
        return vpp && clocks > 2000;
      },
      std::chrono::seconds(20)))
      << run.output();
  Stop(run, c);
  ExpectStoppedAndTerminalBack(run, c);

  const std::vector<std::string> lines = LogLines(log);
  ASSERT_GE(lines.size(), 2U);
  // The handler's two calls close the log: break off, then DTR and RTS low.
  EXPECT_EQ(lines[lines.size() - 2], "B 0");
  EXPECT_EQ(lines.back(), "M 0 0");
  // Up to then the programming voltage was on: the handler took it away.
  std::string last_break;
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i][0] == 'B') last_break = lines[i];
  }
  EXPECT_EQ(last_break, "B 1");
}

// Before anything is drawn or the port is touched: --help answers at once
// (the calibration report, which comes first in a run, never shows), and a
// terminal too small for the screen is refused with exit code 2.
TEST_F(SignalStopTest, HelpAndASmallTerminalAreAnsweredBeforeThePort) {
  Pty port;
  ASSERT_TRUE(port.Open());
  const std::string log = folder.Path("lines.log");
  const char* asan = getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env = {
      {"LD_PRELOAD", PORT_LINE_SHIM},
      {"BRANTOK_LINE_LOG", log},
      {"BRANTOK_COM2", port.name},
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  {
    TerminalRun run;
    ASSERT_TRUE(run.Start({BRANTOK_BINARY, "--help"}, env));
    const int status = run.Finish(std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(run.output().find("Usage: brantok FILE.hex [PORT]"), std::string::npos);
    EXPECT_EQ(run.output().find("Probiha kalibrace"), std::string::npos);
  }
  {
    TerminalRun run;
    run.SetSize(60, 20);
    ASSERT_TRUE(run.Start({BRANTOK_BINARY, hex, "2"}, env));
    const int status = run.Finish(std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(run.output().find("okno terminalu ma 60 x 20 znaku"), std::string::npos)
        << run.output();
    EXPECT_EQ(run.output().find("Probiha kalibrace"), std::string::npos);
  }
  EXPECT_TRUE(LogLines(log).empty());  // the port was never opened
}

INSTANTIATE_TEST_SUITE_P(Stops, SignalStopTest, testing::ValuesIn(kStops),
                         [](const testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brantok_reliability
