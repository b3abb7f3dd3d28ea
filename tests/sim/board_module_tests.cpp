// The pty_board gpsim module on its own, with a small echo program (echo.asm:
// every byte comes back plus one, '!' after every reset) and quilmet's serial
// channel as the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gpsim_board.h"
#include "link/posix_serial_channel.h"

namespace {

using gpsim_board::BoardDump;
using gpsim_board::GpsimBoard;
using gpsim_board::GpsimBoardOptions;

std::string EchoHex(int baud) {
  return std::string(ECHO_HEX_DIR) + "/echo-" + std::to_string(baud) + ".hex";
}

// One byte within `timeout_ms`, or -1.
int ReceiveWithin(quilmet::PosixSerialChannel& channel, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    uint8_t value = 0;
    if (channel.ReceiveByte(value)) return value;
    channel.WaitReadable(10);
  }
  return -1;
}

// Words of a HEX file of the program (type 00 records, no extended addresses).
std::vector<std::pair<int, int>> HexWords(const std::string& path) {
  std::vector<std::pair<int, int>> words;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
    const int count = std::stoi(line.substr(1, 2), nullptr, 16);
    const int offset = std::stoi(line.substr(3, 4), nullptr, 16);
    for (int i = 0; i + 1 < count; i += 2) {
      const int low = std::stoi(line.substr(9 + 2 * i, 2), nullptr, 16);
      const int high = std::stoi(line.substr(11 + 2 * i, 2), nullptr, 16);
      words.emplace_back((offset + i) / 2, low | (high << 8));
    }
  }
  return words;
}

class BoardModuleTest : public ::testing::Test {
 protected:
  void StartEcho(int baud, double pace = 0) {
    GpsimBoardOptions options;
    options.hex = EchoHex(baud);
    options.pace = pace;
    ASSERT_TRUE(board_.Start(options)) << board_.error();
    ASSERT_TRUE(channel_.Open(board_.device(), baud)) << board_.device();
    // The greeting of the start-up may or may not have reached the port yet.
    ReceiveWithin(channel_, 200);
  }

  GpsimBoard board_;
  quilmet::PosixSerialChannel channel_;
};

TEST_F(BoardModuleTest, EveryByteValueCrossesTheLineBothWaysAtTheLowestAndHighestRate) {
  for (int baud : {9600, 115200}) {
    SCOPED_TRACE(baud);
    StartEcho(baud);
    for (int value = 0; value < 256; ++value) {
      ASSERT_TRUE(channel_.SendByte(static_cast<uint8_t>(value)));
      ASSERT_EQ(ReceiveWithin(channel_, 2000), (value + 1) & 0xFF) << "byte " << value;
    }
    BoardDump dump;
    ASSERT_TRUE(board_.Dump(dump));
    EXPECT_EQ(dump.framing_errors, 0u);
    // RB0 flips with every byte the program takes.
    EXPECT_EQ(dump.probe_edges, 256u);
    channel_.Close();
    board_.Stop();
  }
}

TEST_F(BoardModuleTest, HostAtAnotherRateThanTheChipGetsGarbageAndFramingErrors) {
  GpsimBoardOptions options;
  options.hex = EchoHex(9600);
  ASSERT_TRUE(board_.Start(options)) << board_.error();
  ASSERT_TRUE(channel_.Open(board_.device(), 57600));
  ReceiveWithin(channel_, 200);
  for (int i = 0; i < 20; ++i) channel_.SendByte(0x55);
  // Whatever the chip makes of 57600 Bd, its 9600 Bd frames sampled at 57600 Bd
  // are never the right answer (as on a real line, some pass as other bytes).
  for (int i = 0; i < 20; ++i) EXPECT_NE(ReceiveWithin(channel_, 50), 0x56);
  BoardDump dump;
  ASSERT_TRUE(board_.Dump(dump));
  EXPECT_GT(dump.framing_errors, 0u);
}

TEST_F(BoardModuleTest, ResetSignalRestartsTheProgramAsTheResetButtonDoes) {
  StartEcho(9600);
  for (int press = 0; press < 3; ++press) {
    ASSERT_TRUE(board_.PressReset());
    EXPECT_EQ(ReceiveWithin(channel_, 2000), '!') << "press " << press;
    ASSERT_TRUE(channel_.SendByte('a'));
    EXPECT_EQ(ReceiveWithin(channel_, 2000), 'b');
  }
}

TEST_F(BoardModuleTest, DumpHoldsTheLoadedProgramErasedWordsAndEeprom) {
  StartEcho(9600);
  BoardDump dump;
  ASSERT_TRUE(board_.Dump(dump));
  ASSERT_EQ(dump.flash.size(), 8192u);
  ASSERT_EQ(dump.eeprom.size(), 256u);
  const auto words = HexWords(EchoHex(9600));
  ASSERT_GT(words.size(), 10u);
  std::vector<bool> loaded(8192, false);
  for (const auto& [address, value] : words) {
    if (address >= 0x2000) continue;  // configuration word
    EXPECT_EQ(dump.flash[address], value) << "word " << address;
    loaded[address] = true;
  }
  for (int address = 0; address < 8192; ++address) {
    if (!loaded[address]) {
      ASSERT_EQ(dump.flash[address], 0x3FFF) << "word " << address;
    }
  }
  // The program runs its loop; it never leaves the first page.
  EXPECT_GE(dump.pc, 0);
  EXPECT_LT(dump.pc, 0x20);
  BoardDump later;
  ASSERT_TRUE(board_.Dump(later));
  EXPECT_GT(later.cycles, dump.cycles);
}

TEST_F(BoardModuleTest, PacedBoardNeverRunsAheadOfTheClock) {
  StartEcho(9600, 1.0);
  BoardDump first;
  ASSERT_TRUE(board_.Dump(first));
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  BoardDump second;
  ASSERT_TRUE(board_.Dump(second));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double simulated = static_cast<double>(second.cycles - first.cycles) / 5e6;
  // Never faster than the clock (a busy machine may make it slower).
  EXPECT_LT(simulated, wall * 1.2 + 0.05);
  // And the line still works paced.
  ASSERT_TRUE(channel_.SendByte('x'));
  EXPECT_EQ(ReceiveWithin(channel_, 2000), 'y');
}

// gpsim holds its three streams and what it opens itself, never a descriptor
// of the test process (a pipe left open in gpsim keeps its reader waiting).
TEST_F(BoardModuleTest, GpsimInheritsNoDescriptorOfTheTestProcess) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);  // without close-on-exec
  constexpr int kHigh = 900;
  ASSERT_EQ(dup2(pipe_ends[1], kHigh), kHigh);
  StartEcho(9600);
  const std::string fds = "/proc/" + std::to_string(board_.pid()) + "/fd";
  std::error_code error;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const int fd = std::stoi(entry.path().filename().string());
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    ++seen;
    if (fd < 3) continue;
    EXPECT_NE(fd, kHigh);
    EXPECT_EQ(target.find("pipe:"), std::string::npos) << fd << " -> " << target;
    EXPECT_NE(target, "/dev/null") << fd;
    EXPECT_EQ(target.find("gpsim.log"), std::string::npos) << fd << " -> " << target;
  }
  EXPECT_GE(seen, 3) << fds;
  close(kHigh);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST(GpsimBoardStart, MissingProgramFileFailsWithAReason) {
  GpsimBoard board;
  GpsimBoardOptions options;
  options.hex = "/nonexistent/program.hex";
  EXPECT_FALSE(board.Start(options));
  EXPECT_NE(board.error().find("/nonexistent/program.hex"), std::string::npos);
}

}  // namespace
