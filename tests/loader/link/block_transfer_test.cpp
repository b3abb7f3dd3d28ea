// Block transfers: the exact bytes against scripted channels, and whole blocks
// against the firmware model, with its faults.
#include "link/block_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "bootloader/scripted_channel.h"
#include "bootloader/simulated_channel.h"

namespace quilmet {
namespace {

using bootloader_sim::ScriptedChannel;
using bootloader_sim::SimulatedBootloaderBoard;
using Bytes = std::vector<uint8_t>;

uint16_t Crc(const Bytes& bytes) {
  return BlockCrc(bytes.data(), bytes.size());
}

Bytes WithCrc(Bytes bytes) {
  const uint16_t crc = Crc(bytes);
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  return bytes;
}

TEST(BlockCrcTest, IsCrc16CcittFalse) {
  const char* check = "123456789";
  EXPECT_EQ(BlockCrc(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0x29B1);
  EXPECT_EQ(BlockCrc(nullptr, 0), 0xFFFF);
  // Continued in pieces as in one go.
  const uint16_t first = BlockCrc(reinterpret_cast<const uint8_t*>(check), 4);
  EXPECT_EQ(BlockCrc(reinterpret_cast<const uint8_t*>(check) + 4, 5, first), 0x29B1);
}

class ScriptedBlockTest : public ::testing::Test {
 protected:
  // The letter echoed, the rest of `request` silent, `reply` after its last byte.
  void Script(const Bytes& request, const Bytes& reply) {
    channel_.Expect(request[0], request[0]);
    for (size_t i = 1; i + 1 < request.size(); ++i) channel_.Expect(request[i], std::nullopt);
    channel_.ExpectReplies(request.back(), reply);
  }

  TickClock clock_;
  ScriptedChannel channel_{clock_};
  BootloaderLink link_{channel_, clock_};
};

TEST_F(ScriptedBlockTest, WriteBlockSendsOneRequestWithItsCrcAndTakesTheStatus) {
  const uint16_t words[4] = {0x2805, 0x3FFF, 0x0000, 0x1234};
  const Bytes request =
      WithCrc({'p', 0x08, 0x01, 3, 0x05, 0x28, 0xFF, 0x3F, 0x00, 0x00, 0x34, 0x12});
  Script(request, {0x00});
  EXPECT_EQ(LoaderWriteBlock(link_, 0x0108, words, 4), 0);
  EXPECT_EQ(channel_.sent(), request);
  // The CRC run on over the request, its CRC included, gives 0.
  EXPECT_EQ(Crc(request), 0);
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
  EXPECT_EQ(channel_.readable(), 0u);
}

TEST_F(ScriptedBlockTest, EepromWriteBlockHasAOneByteAddress) {
  const uint8_t bytes[3] = {0x41, 0x00, 0xFF};
  const Bytes request = WithCrc({'y', 0xFD, 2, 0x41, 0x00, 0xFF});
  Script(request, {0x00});
  EXPECT_EQ(LoaderWriteEepromBlock(link_, 0xFD, bytes, 3), 0);
  EXPECT_EQ(channel_.sent(), request);
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
}

TEST_F(ScriptedBlockTest, ReadBlockChecksTheReplyCrcOverHeaderAndData) {
  const Bytes request = WithCrc({'b', 0x00, 0x1E, 1});
  const uint16_t crc = Crc({'b', 0x00, 0x1E, 1, 0x1E, 0x30, 0x8A, 0x00});
  Script(request, {0x00, 0x1E, 0x30, 0x8A, 0x00, static_cast<uint8_t>(crc >> 8),
                   static_cast<uint8_t>(crc & 0xFF)});
  uint16_t words[2] = {};
  EXPECT_EQ(LoaderReadBlock(link_, 0x1E00, 2, words), 2);
  EXPECT_EQ(words[0], 0x301E);
  EXPECT_EQ(words[1], 0x008A);
  EXPECT_EQ(channel_.sent(), request);
}

TEST_F(ScriptedBlockTest, VerifyAsksForTheCrcAloneAndComparesIt) {
  const uint16_t words[1] = {0x1234};
  const Bytes request = WithCrc({'b', 0x10, 0x00, 0x80});
  const uint16_t same = Crc({'b', 0x10, 0x00, 0x80, 0x34, 0x12});
  Script(request, {0x00, static_cast<uint8_t>(same >> 8), static_cast<uint8_t>(same & 0xFF)});
  EXPECT_EQ(LoaderVerifyBlock(link_, 0x0010, words, 1), kBlockSame);
  EXPECT_EQ(channel_.sent(), request);

  const uint16_t other = Crc({'b', 0x10, 0x00, 0x80, 0xFF, 0x3F});
  Script(request, {0x00, static_cast<uint8_t>(other >> 8), static_cast<uint8_t>(other & 0xFF)});
  EXPECT_EQ(LoaderVerifyBlock(link_, 0x0010, words, 1), kBlockDiffers);
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
}

TEST_F(ScriptedBlockTest, EepromVerifyAndReadUseTheirOwnLetter) {
  const uint8_t bytes[2] = {0x41, 0x42};
  const uint16_t crc = Crc({'h', 0x05, 0x81, 0x41, 0x42});
  Script(WithCrc({'h', 0x05, 0x81}),
         {0x00, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
  EXPECT_EQ(LoaderVerifyEepromBlock(link_, 5, bytes, 2), kBlockSame);

  const uint16_t read_crc = Crc({'h', 0x05, 0x01, 0x41, 0x42});
  Script(WithCrc({'h', 0x05, 0x01}),
         {0x00, 0x41, 0x42, static_cast<uint8_t>(read_crc >> 8), static_cast<uint8_t>(read_crc)});
  uint8_t read[2] = {};
  EXPECT_EQ(LoaderReadEepromBlock(link_, 5, 2, read), 2);
  EXPECT_EQ(read[0], 0x41);
  EXPECT_EQ(read[1], 0x42);
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
}

TEST_F(ScriptedBlockTest, StatusBytesNameTheFailure) {
  struct Case {
    uint8_t status;
    int result;
  };
  const uint16_t words[4] = {1, 2, 3, 4};
  for (const Case& c : {Case{0x01, kBlockStatusRefused}, Case{0x02, kBlockStatusWriteFailed},
                        Case{0x03, kBlockStatusCrcWrong}, Case{0x7E, kBlockStatusUnknown}}) {
    Script(WithCrc({'p', 0x04, 0x00, 3, 1, 0, 2, 0, 3, 0, 4, 0}), {c.status});
    EXPECT_EQ(LoaderWriteBlock(link_, 4, words, 4), c.result) << int{c.status};
  }
  EXPECT_EQ(channel_.mismatches(), 0) << channel_.first_mismatch();
}

TEST_F(ScriptedBlockTest, ALetterAnsweredWithAnythingElseSendsNoRequest) {
  // 0x00 is what a Parts' command letter gets: the letter was misheard.
  for (std::optional<uint8_t> answer : {std::optional<uint8_t>{}, std::optional<uint8_t>{0x00}}) {
    channel_.Expect('p', answer);
    const size_t before = channel_.sent().size();
    const uint16_t words[4] = {};
    EXPECT_EQ(LoaderWriteBlock(link_, 4, words, 4), kBlockNoEcho);
    EXPECT_EQ(channel_.sent().size(), before + 1);
  }
}

TEST_F(ScriptedBlockTest, AFailedReadDrainsTheLineBeforeReturning) {
  const Bytes request = WithCrc({'b', 0x04, 0x00, 0});
  // The reply lost a byte: its CRC does not match; the byte that came late is drained.
  Script(request, {0x00, 0x11, 0x22, 0x33});
  uint16_t word = 0;
  clock_.Set(0);
  EXPECT_EQ(LoaderReadBlock(link_, 4, 1, &word), kBlockCrcMissing);
  EXPECT_EQ(channel_.readable(), 0u);
  // The line was waited on until quiet: one whole receive time-out at least.
  EXPECT_GE(clock_.Get(), 11);

  Script(request, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
  EXPECT_EQ(LoaderReadBlock(link_, 4, 1, &word), kBlockReplyCrcWrong);
  EXPECT_EQ(channel_.readable(), 0u);
}

TEST_F(ScriptedBlockTest, CountsOutsideTheFramingSendNothing) {
  uint16_t words[33] = {};
  EXPECT_EQ(LoaderWriteBlock(link_, 4, words, 0), kBlockBadArguments);
  EXPECT_EQ(LoaderWriteBlock(link_, 4, words, 33), kBlockBadArguments);
  EXPECT_EQ(LoaderReadBlock(link_, 4, 33, words), kBlockBadArguments);
  EXPECT_TRUE(channel_.sent().empty());
}

// --- against the firmware model --------------------------------------------

class ModelBlockTest : public ::testing::Test {
 protected:
  ModelBlockTest() {
    board_.firmware().set_block_mode(true);
    board_.channel().Open("sim", 115200);
    EXPECT_TRUE(link_.LoaderCall([] { return false; }));
  }

  SimulatedBootloaderBoard board_;
  BootloaderLink link_{board_.channel(), board_.clock()};
};

TEST_F(ModelBlockTest, WrittenBlocksReadAndVerifyBack) {
  uint16_t words[32];
  for (int i = 0; i < 32; ++i) words[i] = static_cast<uint16_t>(0x2000 + i * 3);
  ASSERT_EQ(LoaderWriteBlock(link_, 0x0100, words, 32), 0);
  EXPECT_EQ(board_.flash_word(0x0100), 0x2000);
  EXPECT_EQ(board_.flash_word(0x011F), 0x2000 + 31 * 3);
  EXPECT_EQ(board_.flash_word(0x0120), 0x3FFF);
  uint16_t back[32] = {};
  EXPECT_EQ(LoaderReadBlock(link_, 0x0100, 32, back), 32);
  EXPECT_EQ(std::memcmp(back, words, sizeof words), 0);
  EXPECT_EQ(LoaderVerifyBlock(link_, 0x0100, words, 32), kBlockSame);
  words[17] ^= 1;
  EXPECT_EQ(LoaderVerifyBlock(link_, 0x0100, words, 32), kBlockDiffers);

  const uint8_t bytes[4] = {1, 2, 3, 0xFE};
  ASSERT_EQ(LoaderWriteEepromBlock(link_, 0xFC, bytes, 4), 0);
  EXPECT_EQ(board_.eeprom_byte(0xFF), 0xFE);
  uint8_t read[4] = {};
  EXPECT_EQ(LoaderReadEepromBlock(link_, 0xFC, 4, read), 4);
  EXPECT_EQ(std::memcmp(read, bytes, 4), 0);
  EXPECT_EQ(LoaderVerifyEepromBlock(link_, 0xFC, bytes, 4), kBlockSame);
}

TEST_F(ModelBlockTest, BlocksOutsideTheUserAreaOrUnalignedAreRefusedAndWriteNothing) {
  struct Case {
    uint16_t address;
    int count;
  };
  const uint16_t words[32] = {};
  for (const Case& c : {Case{0x0000, 4}, Case{0x0002, 4}, Case{0x0006, 4}, Case{0x0008, 6},
                        Case{0x00FC, 8}, Case{0x1DFC, 8}, Case{0x1E00, 4}, Case{0x1FFC, 4}}) {
    EXPECT_EQ(LoaderWriteBlock(link_, c.address, words, c.count), kBlockStatusRefused)
        << c.address << " " << c.count;
  }
  EXPECT_EQ(board_.counters().block_writes, 0u);
  EXPECT_EQ(board_.flash_word(0x0008), 0x3FFF);
  EXPECT_EQ(board_.flash_word(0x1DFC), 0x3FFF);
  // Reads start at word 4 (words 0-3 are read per word) and stay in their page.
  uint16_t back[4];
  EXPECT_EQ(LoaderReadBlock(link_, 0x0002, 4, back), kBlockStatusRefused);
  EXPECT_EQ(LoaderReadBlock(link_, 0x1FFE, 4, back), kBlockStatusRefused);
  EXPECT_EQ(LoaderReadBlock(link_, 0x01FE, 3, back), kBlockStatusRefused);
  EXPECT_EQ(LoaderReadBlock(link_, 0x1FFC, 4, back), 4);
  uint8_t bytes[4] = {};
  EXPECT_EQ(LoaderWriteEepromBlock(link_, 0xFE, bytes, 4), kBlockStatusRefused);
  EXPECT_EQ(LoaderReadEepromBlock(link_, 0xFE, 4, bytes), kBlockStatusRefused);
}

TEST_F(ModelBlockTest, ABootloaderWithoutBlocksIgnoresTheLetter) {
  board_.firmware().set_block_mode(false);
  const uint16_t words[4] = {};
  EXPECT_EQ(LoaderWriteBlock(link_, 4, words, 4), kBlockNoEcho);
  // Only the letter went out; the chip still serves the per-word protocol.
  EXPECT_EQ(board_.host_log().back(), 'p');
  EXPECT_EQ(link_.LoaderWriteWord(4, 0x1234), 0);
}

// Under lost and corrupted replies every call either succeeds with the right
// data or fails; retried, each block ends written and verified.
TEST_F(ModelBlockTest, FaultyRepliesNeverPassAsSuccessAndRetriesGetThrough) {
  bootloader_sim::FaultSettings faults;
  faults.drop_reply_probability = 0.02;
  faults.corrupt_reply_probability = 0.02;
  faults.seed = 7;
  board_.firmware().set_faults(faults);
  int failures = 0;
  for (int block = 0; block < 20; ++block) {
    const uint16_t address = static_cast<uint16_t>(0x0200 + 32 * block);
    uint16_t words[32];
    for (int i = 0; i < 32; ++i) words[i] = static_cast<uint16_t>((address + i) * 5 & 0x3FFF);
    int result = -1;
    for (int attempt = 0; attempt < 50 && result != 0; ++attempt) {
      result = LoaderWriteBlock(link_, address, words, 32);
      if (result < 0) ++failures;
    }
    ASSERT_EQ(result, 0);
    int verify = -1;
    for (int attempt = 0; attempt < 50 && verify < 0; ++attempt) {
      verify = LoaderVerifyBlock(link_, address, words, 32);
      if (verify < 0) ++failures;
    }
    EXPECT_EQ(verify, kBlockSame);
    uint16_t back[32];
    int read = -1;
    for (int attempt = 0; attempt < 50 && read < 0; ++attempt) {
      read = LoaderReadBlock(link_, address, 32, back);
      if (read < 0) ++failures;
    }
    ASSERT_EQ(read, 32);
    EXPECT_EQ(std::memcmp(back, words, sizeof words), 0) << block;
  }
  EXPECT_GT(failures, 0);  // the faults did happen
}

TEST_F(ModelBlockTest, AStalledChipFailsEveryCallAndRecoversAfterwards) {
  board_.firmware().set_stalled(true);
  const uint16_t words[4] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(LoaderWriteBlock(link_, 8, words, 4), kBlockNoEcho);
  board_.firmware().set_stalled(false);
  EXPECT_EQ(LoaderWriteBlock(link_, 8, words, 4), 0);
  EXPECT_EQ(board_.flash_word(11), 0x44);
}

TEST_F(ModelBlockTest, AResetInTheMiddleLeavesTheBlockUnwrittenUntilTheNextCall) {
  const uint16_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int host_bytes = 0;
  board_.firmware().set_on_host_byte([&](uint8_t) {
    if (++host_bytes == 10) board_.firmware().Reset();
  });
  EXPECT_LT(LoaderWriteBlock(link_, 0x40, words, 8), 0);
  EXPECT_EQ(board_.flash_word(0x40), 0x3FFF);
  board_.firmware().set_on_host_byte(nullptr);
  EXPECT_TRUE(link_.LoaderCall([] { return false; }));
  EXPECT_EQ(LoaderWriteBlock(link_, 0x40, words, 8), 0);
  EXPECT_EQ(board_.flash_word(0x47), 8);
}

}  // namespace
}  // namespace quilmet
