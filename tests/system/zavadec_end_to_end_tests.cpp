// The bootloader firmware (firmware/zavadec.hex) on a simulated PIC16F877 in
// gpsim, against quilmet's own serial channel, link, job runner and jobs, with
// a headless view: call, program write with verification, data write and read,
// quit, and what the chip's memory holds afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gpsim_board.h"
#include "images/data_file.h"
#include "images/hex_reader.h"
#include "jobs/job_runner.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"
#include "recording_view.h"
#include "test_files.h"
#include "zavadec_chip.h"

namespace {

using gpsim_board::BoardDump;
using gpsim_board::GpsimBoard;

using quilmet::testing::ExpectFlash;
using quilmet::testing::FreshChip;
using quilmet::testing::kBlinkHex;
using quilmet::testing::kFirstUserWord;
using quilmet::testing::kLastUserWord;
using quilmet::testing::kLoaderStart;
using quilmet::testing::kSampleDat;
using quilmet::testing::kSlot;
using quilmet::testing::LayHex;

// A pattern over the whole user area that no two neighbours share.
uint16_t PatternWord(int address) {
  return static_cast<uint16_t>((address * 0x2F1 + 0x155) & 0x3FFF);
}

// The window's Timer1 for a window-less host: the tick clock every 100 ms.
class Ticker {
 public:
  explicit Ticker(quilmet::TickClock& clock) : clock_(clock) {
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_.load()) {
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
        clock_.Advance();
      }
    });
  }
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }

 private:
  quilmet::TickClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ZavadecOnGpsim : public ::testing::Test {
 protected:
  void StartBoard(bool recall = true) {
    ASSERT_TRUE(board.Start(quilmet::testing::ZavadecBoardOptions(recall))) << board.error();
    view.port_text = board.device();
    state.CheckWriting1Ticked = true;
  }

  void RunJob(quilmet::Job job) {
    runner.StartJob(job);
    runner.WaitForJobEnd();
  }

  // "volat ZAVADĚČ" at `baud`.
  void Call(int baud) {
    view.speed_index = quilmet::SpeedListIndex(baud);
    ASSERT_GE(view.speed_index, 0);
    RunJob(quilmet::ConnectJob);
    ASSERT_TRUE(state.LoaderConnected) << "no answer at " << baud << " Bd: " << view.LastStatus();
  }

  // "ukončit ZAVADĚČ".
  void Quit() {
    ASSERT_TRUE(state.LoaderConnected);
    RunJob(quilmet::ConnectJob);
    ASSERT_FALSE(state.LoaderConnected);
  }

  void LoadProgram(const std::string& path) {
    ASSERT_TRUE(quilmet::ReadHexFile(state.ProgramWordList, path.c_str())) << path;
    state.ProgramLoaded = true;
  }

  void LoadData(const std::string& path) {
    ASSERT_TRUE(quilmet::ReadDataFile(state.DataFileImage, path.c_str())) << path;
    state.DataLoaded = true;
  }

  // Reads [from, to] into a fresh output file and returns its pairs.
  std::vector<uint32_t> ReadRange(int from, int to) {
    const std::string out = quilmet::testing::TempPath("read.dat");
    state.OutputPath.Set(out.c_str());
    state.OutputChosen = true;
    state.RangeFrom = from;
    state.RangeTo = to;
    RunJob(quilmet::DataReadJob);
    auto elements = quilmet::testing::ReadElements(out);
    EXPECT_TRUE(elements.has_value());
    std::remove(out.c_str());
    if (!elements || elements->empty()) return {};
    return std::vector<uint32_t>(elements->begin() + 1, elements->end());
  }

  BoardDump Dump() {
    BoardDump dump;
    EXPECT_TRUE(board.Dump(dump)) << board.Log();
    return dump;
  }

  // Waits (up to `seconds`) until the probe on RB0 has flipped `edges` more
  // times than in `from`, and returns the dump that shows it.
  BoardDump WaitForBlinks(const BoardDump& from, uint64_t edges, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    BoardDump dump = Dump();
    while (dump.probe_edges < from.probe_edges + edges && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dump = Dump();
    }
    return dump;
  }

  void ExpectNoQuestions() { EXPECT_TRUE(view.Questions().empty()) << view.Questions().front(); }

  GpsimBoard board;
  quilmet::PosixSerialChannel channel;
  quilmet::TickClock clock;
  Ticker ticker{clock};
  quilmet::BootloaderLink link{channel, clock};
  quilmet::WindowState state;
  quilmet::testing::RecordingView view{state};
  quilmet::JobRunner runner{link, view, state, {}};
};

TEST_F(ZavadecOnGpsim, CallReadAndQuitAtEveryRateOfInterest) {
  StartBoard();
  const std::vector<int> chip = FreshChip();
  // The list's two lowest rates, where quilmet's call bytes queue up longest
  // behind the answer; the four rates of the goals; then the list's two above
  // them (set through BOTHER, not a termios constant), which a 20 MHz crystal
  // reaches as well.
  for (int baud : {2400, 4800, 9600, 19200, 57600, 115200, 128000, 256000}) {
    SCOPED_TRACE(baud);
    Call(baud);
    // The first and last words of the loader, and an erased user word.
    EXPECT_EQ(link.LoaderReadWord(kLoaderStart), chip[kLoaderStart]);
    EXPECT_EQ(link.LoaderReadWord(0x1FFF), chip[0x1FFF]);
    EXPECT_EQ(link.LoaderReadWord(0x0100), 0x3FFF);
    // The simulated line runs at the rate quilmet set on its side.
    EXPECT_EQ(Dump().line_baud, baud);
    Quit();
  }
  ExpectNoQuestions();
}

TEST_F(ZavadecOnGpsim, BlinkWrittenWithVerificationRunsAfterQuitAndAfterAResetWithoutACall) {
  StartBoard();
  LoadProgram(kBlinkHex);
  Call(115200);
  // The firmware names its block transfers; the switch still sends word by word,
  // as to any other bootloader (the other tests here go in blocks).
  EXPECT_TRUE(state.Firmware.recognised);
  EXPECT_TRUE(state.Firmware.HasBlockTransfers());
  state.ForcePerWord = true;
  RunJob(quilmet::ProgramWriteJob);
  ExpectNoQuestions();
  Quit();

  std::vector<int> expected = FreshChip();
  ASSERT_TRUE(LayHex(kBlinkHex, expected));
  const BoardDump after_quit = Dump();
  ExpectFlash(after_quit, expected);

  // After the quit the user program runs: PORTB flips about every 0.5 s.
  const BoardDump blinking = WaitForBlinks(after_quit, 2, 10);
  EXPECT_GE(blinking.probe_edges, after_quit.probe_edges + 2);
  EXPECT_GE(blinking.pc, kFirstUserWord);
  EXPECT_LT(blinking.pc, 0x20);

  // Reset without a call: the bootloader listens for its window, then hands
  // over to the program again.
  ASSERT_TRUE(board.PressReset());
  const BoardDump reset = Dump();
  EXPECT_TRUE(reset.pc < kFirstUserWord || reset.pc >= kLoaderStart)
      << "right after the reset the chip is in the reset jump or the bootloader, not at 0x"
      << std::hex << reset.pc;
  const BoardDump again = WaitForBlinks(reset, 2, 10);
  EXPECT_GE(again.probe_edges, reset.probe_edges + 2);
  EXPECT_LT(again.pc, 0x20);
}

// The demo's board: nobody presses reset there, so a call to a chip that stays
// silent (the user program runs after the quit) makes the board reset it.
TEST_F(ZavadecOnGpsim, DemoBoardAnswersANewCallAfterTheQuitAsAfterPressingReset) {
  StartBoard(/*recall=*/true);
  LoadProgram(kBlinkHex);
  Call(9600);
  RunJob(quilmet::ProgramWriteJob);
  Quit();
  const BoardDump quit = Dump();
  EXPECT_GE(WaitForBlinks(quit, 1, 10).probe_edges, quit.probe_edges + 1) << "blink runs";
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    Call(9600);
    EXPECT_EQ(link.LoaderReadWord(0x0003), 0x2805);  // blink's jump to main
    Quit();
  }
  ExpectNoQuestions();
}

TEST_F(ZavadecOnGpsim, FullUserAreaEepromAndReadsBackAcrossTheBoundary) {
  StartBoard();
  std::vector<std::pair<uint16_t, uint16_t>> words;
  std::vector<int> expected = FreshChip();
  for (int a = kFirstUserWord; a <= kLastUserWord; ++a) {
    words.emplace_back(static_cast<uint16_t>(a), PatternWord(a));
    quilmet::testing::LayWord(expected, a, PatternWord(a));
  }
  const std::string image = quilmet::testing::TempPath("full.hex");
  quilmet::testing::WriteHexFile(image, words);
  LoadProgram(image);
  LoadData(kSampleDat);

  Call(115200);
  RunJob(quilmet::ProgramWriteJob);
  ExpectNoQuestions();
  RunJob(quilmet::DataWriteJob);
  ExpectNoQuestions();

  // sample.dat: words 3, 4, 5 and 0x10 over the image, and three EEPROM bytes.
  std::vector<int> eeprom(256, 0);  // gpsim's erased EEPROM reads 0
  for (uint32_t i = 0; i + 1 < state.DataFileImage.element_count; i += 2) {
    const uint32_t address = state.DataFileImage.elements[i];
    const uint32_t value = state.DataFileImage.elements[i + 1];
    if (address < 0x1E00) {
      quilmet::testing::LayWord(expected, static_cast<int>(address), static_cast<int>(value));
    } else {
      eeprom[address - 0x1E00] = static_cast<int>(value);
    }
  }

  // The last user words, then (the firmware's own words from 0x1D00 left
  // out) the first EEPROM bytes.
  const std::vector<uint32_t> boundary = ReadRange(0x1CFE, 0x1E01);
  EXPECT_EQ(boundary, (std::vector<uint32_t>{0x1CFE, static_cast<uint32_t>(expected[0x1CFE]),
                                             0x1CFF, static_cast<uint32_t>(expected[0x1CFF]),
                                             0x1E00, static_cast<uint32_t>(eeprom[0]), 0x1E01,
                                             static_cast<uint32_t>(eeprom[1])}));
  const std::vector<uint32_t> all_eeprom = ReadRange(0x1E00, 0x1EFF);
  ASSERT_EQ(all_eeprom.size(), 512u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(all_eeprom[2 * i], static_cast<uint32_t>(0x1E00 + i));
    EXPECT_EQ(all_eeprom[2 * i + 1], static_cast<uint32_t>(eeprom[i])) << "EEPROM byte " << i;
  }
  ExpectNoQuestions();

  // Taken before the quit: the pattern is no program, and gpsim stops the
  // simulation at its first access to a register the chip does not have.
  const BoardDump dump = Dump();
  ExpectFlash(dump, expected);
  ASSERT_EQ(dump.eeprom.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(dump.eeprom[i], eeprom[i]) << "EEPROM byte " << i;
  Quit();
  std::remove(image.c_str());
}

// Words 0-3 go to the firmware's slot and read back from there; the flash
// words 0-3 (the reset jump) and the firmware's own area never change.
TEST_F(ZavadecOnGpsim, WordsZeroToThreeGoToTheSlotAndTheLoaderIsRefused) {
  StartBoard();
  Call(57600);
  for (int address : {kLoaderStart, 0x1E01, 0x1F00, kSlot, 0x1FFF}) {
    SCOPED_TRACE(address);
    EXPECT_LT(link.LoaderWriteWord(static_cast<uint16_t>(address), 0x0000), 0);
  }
  // The line is still in step: words 3, then 0-2 are written to the slot.
  std::vector<int> expected = FreshChip();
  for (const auto& [address, value] :
       {std::pair{3, 0x2805}, {0, 0x3000}, {1, 0x008A}, {2, 0x2804}}) {
    EXPECT_GE(link.LoaderWriteWord(static_cast<uint16_t>(address), static_cast<uint16_t>(value)),
              0);
    quilmet::testing::LayWord(expected, address, value);
  }
  for (const auto& [address, value] : {std::pair{0, 0x3000}, {1, 0x008A}, {2, 0x2804}, {3, 0x2805}})
    EXPECT_EQ(link.LoaderReadWord(static_cast<uint16_t>(address)), value);
  Quit();
  ExpectFlash(Dump(), expected);
}

// A channel that loses one byte the host sends: the host then waits in vain for
// its reply, gives up after its time-out and tries the transaction again.
class LosingChannel : public quilmet::SerialChannel {
 public:
  explicit LosingChannel(quilmet::SerialChannel& inner) : inner_(inner) {}
  bool Open(const std::string& device, int baud) override { return inner_.Open(device, baud); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  bool SendByte(uint8_t value) override {
    if (lose_at_ > 0 && --lose_at_ == 0) return true;  // "sent", but never arrives
    return inner_.SendByte(value);
  }
  bool ReceiveByte(uint8_t& value) override { return inner_.ReceiveByte(value); }
  bool WaitReadable(int timeout_ms) override { return inner_.WaitReadable(timeout_ms); }
  void DiscardOutput() override { inner_.DiscardOutput(); }
  bool HasFailed() const override { return inner_.HasFailed(); }
  // The `n`th byte from now on is lost.
  void LoseByte(int n) { lose_at_ = n; }

 private:
  quilmet::SerialChannel& inner_;
  int lose_at_ = 0;
};

TEST(ZavadecOnGpsimRetry, HostThatFallsSilentMidTransactionSucceedsOnRetry) {
  GpsimBoard board;
  ASSERT_TRUE(board.Start(quilmet::testing::ZavadecBoardOptions())) << board.error();

  quilmet::PosixSerialChannel serial;
  LosingChannel channel(serial);
  quilmet::TickClock clock;
  Ticker ticker(clock);
  quilmet::BootloaderLink link(channel, clock);
  quilmet::WindowState state;
  quilmet::testing::RecordingView view(state);
  view.port_text = board.device();
  view.speed_index = quilmet::SpeedListIndex(19200);
  state.CheckWriting1Ticked = true;
  quilmet::JobRunner runner(link, view, state, {});
  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  ASSERT_TRUE(state.LoaderConnected);

  // sample.dat written with verification: 11 bytes a word (write 6, read 5);
  // the second write loses its value's low byte ('W', lo, hi, value low).
  ASSERT_TRUE(quilmet::ReadDataFile(state.DataFileImage, kSampleDat.c_str()));
  state.DataLoaded = true;
  channel.LoseByte(11 + 4);
  runner.StartJob(quilmet::DataWriteJob);
  runner.WaitForJobEnd();
  EXPECT_TRUE(view.Questions().empty());

  // Mid-transaction silence on a direct transaction: 'e' and the address, no 'G'.
  uint8_t reply = 0;
  ASSERT_TRUE(channel.SendByte('e'));
  ASSERT_TRUE(link.ReceiveTimed(reply));
  ASSERT_TRUE(channel.SendByte(0x00));
  ASSERT_TRUE(link.ReceiveTimed(reply));
  // Longer than the firmware's 0.16 s time-out at kPace times real time.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(link.LoaderReadEeprom(0x01), 0x4C);
  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  ASSERT_FALSE(state.LoaderConnected);

  BoardDump dump;
  ASSERT_TRUE(board.Dump(dump));
  EXPECT_EQ(dump.flash[quilmet::testing::kSlot + 3], 0x2805);
  EXPECT_EQ(dump.flash[4], 0x0009);
  EXPECT_EQ(dump.flash[5], 0x1683);
  EXPECT_EQ(dump.flash[0x10], 0x3FFF);
  ASSERT_EQ(dump.eeprom.size(), 256u);
  EXPECT_EQ(dump.eeprom[0x00], 0x51);
  EXPECT_EQ(dump.eeprom[0x01], 0x4C);
  EXPECT_EQ(dump.eeprom[0xFF], 0xA5);
}

}  // namespace
