// The simulated bootloader board, driven by the real host transactions.
#include "bootloader/bootloader_firmware.h"

#include <gtest/gtest.h>

#include <vector>

#include "bootloader/simulated_channel.h"
#include "link/bootloader_link.h"

namespace {

using bootloader_sim::BootloaderFirmware;
using bootloader_sim::FaultSettings;
using bootloader_sim::SimulatedBootloaderBoard;
using quilmet::BootloaderLink;
using Bytes = std::vector<uint8_t>;

const auto kNoStop = [] { return false; };

class BoardTest : public ::testing::Test {
 protected:
  void Connect() {
    ASSERT_TRUE(link_.OpenPort(1, 9600));
    ASSERT_TRUE(link_.LoaderCall(kNoStop));
  }

  SimulatedBootloaderBoard board_;
  BootloaderLink link_{board_.channel(), board_.clock()};
};

TEST_F(BoardTest, FreshBoardIsErasedButForTheJumpToTheLoader) {
  EXPECT_EQ(board_.flash_word(3), 0x3FFF);
  EXPECT_EQ(board_.flash_word(0x1DFF), 0x3FFF);
  EXPECT_NE(board_.flash_word(0), 0x3FFF);
  EXPECT_EQ(board_.eeprom_byte(0), 0xFF);
  EXPECT_EQ(board_.eeprom_byte(255), 0xFF);
}

TEST_F(BoardTest, WordsAndEepromBytesRoundTrip) {
  Connect();
  EXPECT_EQ(link_.LoaderWriteWord(0x0003, 0x2ABC), 0);
  EXPECT_EQ(link_.LoaderWriteWord(0x1DFF, 0x0000), 0);
  EXPECT_EQ(link_.LoaderReadWord(0x0003), 0x2ABC);
  EXPECT_EQ(link_.LoaderReadWord(0x1DFF), 0x0000);
  EXPECT_EQ(link_.LoaderWriteEeprom(0x00, 0x5A), 0);
  EXPECT_EQ(link_.LoaderWriteEeprom(0xFF, 0x00), 0);
  EXPECT_EQ(link_.LoaderReadEeprom(0x00), 0x5A);
  EXPECT_EQ(link_.LoaderReadEeprom(0xFF), 0x00);
  EXPECT_EQ(board_.flash_word(3), 0x2ABC);
  EXPECT_EQ(board_.eeprom_byte(0), 0x5A);
  EXPECT_EQ(board_.counters().word_writes, 2u);
  EXPECT_EQ(board_.counters().eeprom_reads, 2u);
}

TEST_F(BoardTest, TheHostSeesExactlyTheExpectedBytes) {
  Connect();
  board_.ClearLogs();
  EXPECT_EQ(link_.LoaderWriteWord(0x0005, 0x3FFF), 0);
  EXPECT_EQ(board_.host_log(), (Bytes{0x57, 0x05, 0x00, 0xFF, 0x3F, 0x47}));
  EXPECT_EQ(board_.reply_log(), (Bytes{0x00, 0x05, 0x00, 0xFF, 0x3F, 0x00}));
}

TEST_F(BoardTest, SixteenBitValuesAreStoredAsFourteenBitsAndNeverVerify) {
  Connect();
  EXPECT_EQ(link_.LoaderWriteWord(0x0100, 0xFFFF), 0);  // all echoes match
  EXPECT_EQ(link_.LoaderReadWord(0x0100), 0x3FFF);
  EXPECT_NE(link_.LoaderReadWord(0x0100), 0xFFFF);
}

TEST_F(BoardTest, TheLoaderProtectsItsJumpAndItself) {
  Connect();
  const uint16_t jump = board_.flash_word(1);
  // Refused with 0x01 to the 'G', which the link reports as a failed write.
  for (int address : {0, 1, 2, 0x1E00, 0x1FFF, 0x2005}) {
    EXPECT_NE(link_.LoaderWriteWord(static_cast<uint16_t>(address), 0x1234), 0) << address;
  }
  EXPECT_EQ(link_.LoaderReadWord(5), 0x3FFF);
  EXPECT_EQ(link_.LoaderReadWord(1), jump);
  EXPECT_EQ(link_.LoaderReadWord(0x1E00), 0x3FFF);
}

TEST_F(BoardTest, AnswersTheCallAfterTheConfiguredNumberOfCallBytes) {
  board_.firmware().set_answer_call_after(7);
  Connect();
  EXPECT_EQ(board_.host_log(), Bytes(7, 0x80));
  EXPECT_EQ(board_.counters().calls_answered, 1u);
}

TEST_F(BoardTest, AChipThatIsNotResetNeverAnswers) {
  board_.firmware().set_answer_call_after(0);
  ASSERT_TRUE(link_.OpenPort(1, 9600));
  EXPECT_FALSE(link_.LoaderCall(kNoStop));
  EXPECT_EQ(board_.host_log().size(), 500u);
}

TEST_F(BoardTest, StrayBytesBetweenTransactionsAreIgnored) {
  Connect();
  for (uint8_t stray : {0x80, 0x80, 0x00, 0xFF, 0x47}) link_.SendByte(stray);
  EXPECT_EQ(board_.channel().pending_replies(), 0u);
  EXPECT_EQ(link_.LoaderWriteEeprom(0x12, 0x34), 0);
  EXPECT_EQ(board_.eeprom_byte(0x12), 0x34);
}

TEST_F(BoardTest, QuitEndsTheConversationUntilTheNextCall) {
  board_.firmware().set_answer_call_after(3);
  Connect();
  board_.ClearLogs();
  link_.LoaderQuit();
  EXPECT_EQ(board_.host_log(), (Bytes{'Q'}));
  EXPECT_FALSE(board_.firmware().in_conversation());
  EXPECT_EQ(link_.LoaderReadWord(3), -1);  // no longer listening
  EXPECT_TRUE(link_.LoaderCall(kNoStop));  // a fresh call: three call bytes again
  EXPECT_EQ(link_.LoaderReadWord(3), 0x3FFF);
}

TEST_F(BoardTest, AnAbandonedTransactionFallsBackIntoStep) {
  Connect();
  board_.firmware().DropNextReplies(1);
  board_.firmware().set_faults({});
  // The first ack is lost: the chip waits for the address, the host gave up.
  EXPECT_EQ(link_.LoaderReadWord(0x0010), -1);
  // The retries get back into step within a few attempts.
  int result = -1;
  for (int attempt = 0; attempt < 4 && result < 0; ++attempt) result = link_.LoaderReadWord(0x10);
  EXPECT_EQ(result, 0x3FFF);
}

TEST_F(BoardTest, AStalledChipMakesTransactionsFailAtStepOne) {
  Connect();
  board_.firmware().set_stalled(true);
  EXPECT_EQ(link_.LoaderWriteWord(3, 1), -1);
  EXPECT_EQ(link_.LoaderReadEeprom(3), -1);
  board_.firmware().set_stalled(false);
  EXPECT_EQ(link_.LoaderWriteWord(3, 1), 0);
}

TEST_F(BoardTest, AVanishedDeviceFailsAtOnce) {
  Connect();
  board_.Vanish();
  board_.clock().Set(0);
  EXPECT_EQ(link_.LoaderReadWord(3), -1);
  EXPECT_EQ(board_.clock().Get(), 0);  // no time-out was waited for
  EXPECT_FALSE(link_.SendByte(0x52));
  link_.ClosePort();
  EXPECT_FALSE(link_.OpenPort(1, 9600));
}

TEST_F(BoardTest, OpenCanBeRefused) {
  board_.channel().set_open_result(false);
  EXPECT_FALSE(link_.OpenPort(2, 19200));
  EXPECT_EQ(board_.channel().opened_device(), "/dev/ttyS1");
  link_.ClosePort();
  EXPECT_EQ(board_.channel().close_calls(), 1);
}

TEST_F(BoardTest, HookSeesEveryHostByteBeforeTheChipActs) {
  Connect();
  int writes_seen = 0;
  board_.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 'W') {
      ++writes_seen;
      board_.firmware().set_stalled(true);
    }
  });
  EXPECT_EQ(link_.LoaderWriteWord(3, 1), -1);
  EXPECT_EQ(writes_seen, 1);
}

// Runs `count` read-backs under the given faults and returns their results.
std::vector<int> ReadUnderFaults(const FaultSettings& faults, int count) {
  SimulatedBootloaderBoard board;
  BootloaderLink link(board.channel(), board.clock());
  link.OpenPort(1, 9600);
  link.LoaderCall(kNoStop);
  board.firmware().set_faults(faults);
  std::vector<int> results;
  for (int i = 0; i < count; ++i) results.push_back(link.LoaderReadWord(0x0040));
  return results;
}

TEST(BoardFaults, ReplyFaultsAreDeterministicForASeed) {
  const FaultSettings faults{0.1, 0.1, 42};
  const std::vector<int> first = ReadUnderFaults(faults, 60);
  EXPECT_EQ(first, ReadUnderFaults(faults, 60));
  int failures = 0;
  for (int r : first) failures += r < 0 || r != 0x3FFF;
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, 60);
  EXPECT_NE(first, ReadUnderFaults({0.1, 0.1, 43}, 60));
}

TEST(BoardFaults, CorruptedRepliesDifferFromTheTrueByte) {
  SimulatedBootloaderBoard board;
  BootloaderLink link(board.channel(), board.clock());
  link.OpenPort(1, 9600);
  link.LoaderCall(kNoStop);
  board.firmware().set_faults({0.0, 1.0, 7});
  EXPECT_EQ(link.LoaderReadWord(3), -1);  // the ack is never 0x00
  EXPECT_EQ(board.counters().replies_corrupted, 1u);
}

// Our firmware, once it handed over after 'Q', answers nothing until the
// user's reset, however long the line stays quiet.
TEST(ZavadecModel, AHandedOverChipStaysWithTheProgramOnAQuietLine) {
  BootloaderFirmware chip;
  chip.set_generation(BootloaderFirmware::Generation::kZavadec);
  Bytes replies;
  chip.Receive(quilmet::kCallByte, replies);
  chip.Receive('Q', replies);
  chip.HostQuiet(BootloaderFirmware::kQuitQuietMs, replies);
  chip.HostQuiet(10 * BootloaderFirmware::kInterByteTimeoutMs, replies);
  replies.clear();
  chip.Receive('R', replies);
  EXPECT_TRUE(replies.empty());
  EXPECT_FALSE(chip.in_conversation());
  chip.Reset();
  chip.Receive(quilmet::kCallByte, replies);
  EXPECT_EQ(replies, Bytes{chip.call_answer()});
}

}  // namespace
