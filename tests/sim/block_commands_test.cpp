// The firmware model's block commands, byte by byte: what a misheard request
// does, and what a block write costs the flash on each family.
#include <gtest/gtest.h>

#include <vector>

#include "bootloader/bootloader_firmware.h"
#include "link/block_transfer.h"

namespace {

using bootloader_sim::BootloaderFirmware;
using bootloader_sim::WriteKind;
using Bytes = std::vector<uint8_t>;

class BlockCommandsTest : public ::testing::Test {
 protected:
  BlockCommandsTest() {
    firmware_.set_block_mode(true);
    Send({0x80});
  }
  Bytes Send(const Bytes& bytes) {
    Bytes replies;
    for (uint8_t b : bytes) firmware_.Receive(b, replies);
    return replies;
  }
  static Bytes WithCrc(Bytes bytes) {
    const uint16_t crc = quilmet::BlockCrc(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    return bytes;
  }
  Bytes Quiet() {
    Bytes replies;
    firmware_.HostQuiet(1000, replies);
    return replies;
  }

  BootloaderFirmware firmware_;
};

TEST_F(BlockCommandsTest, AWrongCrcIsAnsweredOnlyOnceTheLineIsQuietAndWritesNothing) {
  Bytes request = WithCrc({'p', 0x04, 0x00, 3, 1, 0, 2, 0, 3, 0, 4, 0});
  request[5] ^= 0x10;
  EXPECT_EQ(Send(request), Bytes{'p'});
  // Whatever else comes is swallowed, even command letters.
  EXPECT_EQ(Send({'Q', 'W', 0x00}), Bytes{});
  EXPECT_EQ(Quiet(), Bytes{0x03});
  EXPECT_EQ(firmware_.flash_word(4), 0x3FFF);
  EXPECT_TRUE(firmware_.in_conversation());
  // And the chip is in step again.
  EXPECT_EQ(Send(WithCrc({'p', 0x04, 0x00, 3, 1, 0, 2, 0, 3, 0, 4, 0})), (Bytes{'p', 0x00}));
  EXPECT_EQ(firmware_.flash_word(7), 4);
}

// A count misheard as smaller leaves the rest of the request unread: its CRC
// fails and the rest is swallowed. One misheard as larger waits for bytes that
// never come: dropped at the time-out.
TEST_F(BlockCommandsTest, AMisheardCountNeverWritesAndNoDataByteActsAsACommand) {
  Bytes request =
      WithCrc({'p', 0x04, 0x00, 7, 'Q', 'Q', 'W', 4, 0, 0x12, 0x34, 'G', 9, 9, 9, 9, 9, 9, 9, 9});
  request[3] = 3;
  EXPECT_EQ(Send(request), Bytes{'p'});
  EXPECT_EQ(Quiet(), Bytes{0x03});
  request[3] = 15;
  EXPECT_EQ(Send(request), Bytes{'p'});
  EXPECT_EQ(Quiet(), Bytes{});
  EXPECT_EQ(firmware_.counters().block_writes, 0u);
  EXPECT_EQ(firmware_.flash_word(4), 0x3FFF);
  EXPECT_TRUE(firmware_.in_conversation());
  EXPECT_EQ(Send({'R'}), Bytes{0x00});
}

TEST_F(BlockCommandsTest, ARequestCutShortIsDroppedWithoutAReply) {
  EXPECT_EQ(Send({'b', 0x04, 0x00}), Bytes{'b'});
  EXPECT_EQ(Quiet(), Bytes{});
  EXPECT_EQ(Send({'R'}), Bytes{0x00});  // a command again
}

TEST_F(BlockCommandsTest, ABlockCostsOneCyclePerWordOrPerFourWordsOnTheAParts) {
  Bytes request = {'p', 0x20, 0x00, 31};
  for (int i = 0; i < 64; ++i) request.push_back(static_cast<uint8_t>(i));
  request = WithCrc(request);
  struct Case {
    int unit;
    int cycles;
  };
  for (const Case& c : {Case{1, 32}, Case{4, 8}}) {
    firmware_.set_write_unit_words(c.unit);
    EXPECT_EQ(Send(request).back(), 0x00);
    EXPECT_EQ(firmware_.last_write(), WriteKind::kFlash);
    EXPECT_EQ(firmware_.last_write_cycles(), c.cycles);
  }
  EXPECT_EQ(Send(WithCrc({'y', 0x10, 4, 1, 2, 3, 4, 5})).back(), 0x00);
  EXPECT_EQ(firmware_.last_write(), WriteKind::kEeprom);
  EXPECT_EQ(firmware_.last_write_cycles(), 5);
  // A per-word write is one cycle on either family.
  EXPECT_EQ(Send({'W', 0x10, 0x00, 0x34, 0x12, 'G'}).back(), 0x00);
  EXPECT_EQ(firmware_.last_write_cycles(), 1);
}

TEST_F(BlockCommandsTest, WordsAreStoredWithFourteenBits) {
  EXPECT_EQ(Send(WithCrc({'p', 0x08, 0x00, 3, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0})).back(), 0x00);
  EXPECT_EQ(firmware_.flash_word(8), 0x3FFF);
}

// Block mode is our firmware's version 3, whose area starts 256 words lower;
// without it the model is version 2 again. Writes into the area are refused as
// the firmware refuses them: 0x01 to 'G' after 'W', status 0x01 to 'p'.
TEST_F(BlockCommandsTest, TheSignatureAndTheProtectedAreaFollowTheVersion) {
  struct Case {
    const char* name;
    bool block_mode;
    uint16_t version_word;
    uint16_t capabilities_word;
    int loader_start;
  };
  const Case cases[] = {
      {"block mode: version 3", true, 0x3403, 0x3407, 0x1D00},
      {"word by word: version 2", false, 0x3402, 0x3401, 0x1E00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware_.EraseMemory();
    firmware_.set_block_mode(c.block_mode);
    EXPECT_TRUE(firmware_.zavadec());
    EXPECT_EQ(firmware_.ReadWord(0x1FFE), c.version_word);
    EXPECT_EQ(firmware_.ReadWord(0x1FFF), c.capabilities_word);
    EXPECT_EQ(firmware_.loader_start(), c.loader_start);
    // 'W' below the area, at its first word and at 0x1E00.
    for (const int address : {c.loader_start - 1, c.loader_start, 0x1E00}) {
      const bool outside = address < c.loader_start;
      EXPECT_EQ(Send({'W', static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                      0x34, 0x12, 'G'})
                    .back(),
                outside ? 0x00 : 0x01)
          << address;
      EXPECT_EQ(firmware_.flash_word(address), outside ? 0x1234 : 0x3FFF) << address;
    }
  }

  // 'p' ends at the area: a block up to its first word is written, one in it refused.
  firmware_.set_block_mode(true);
  const auto block = [](int address) {
    return WithCrc({'p', static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                    3, 1, 0, 2, 0, 3, 0, 4, 0});
  };
  EXPECT_EQ(Send(block(0x1CFC)), (Bytes{'p', 0x00}));
  EXPECT_EQ(firmware_.flash_word(0x1CFF), 4);
  for (const int address : {0x1D00, 0x1DFC, 0x1E00}) {
    EXPECT_EQ(Send(block(address)), (Bytes{'p', 0x01})) << address;
    EXPECT_EQ(firmware_.flash_word(address), 0x3FFF) << address;
  }
}

}  // namespace
