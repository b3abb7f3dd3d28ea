// The protocol table on both bootloaders: the model in this process, and the
// firmware on gpsim behind the pty_board module at real time, so that the
// firmware's inter-byte time-out is the one a host meets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bootloader/bootloader_firmware.h"
#include "gpsim_board.h"
#include "link/posix_serial_channel.h"
#include "protocol_conformance_table.h"

namespace firmware_test {
namespace {

using Kind = ConformanceStep::Kind;

constexpr uint8_t kCallByte = 0x80;

std::string Describe(size_t step, const ConformanceStep& s) {
  std::ostringstream out;
  out << "step " << step << " (sent 0x" << std::hex << int(s.byte) << ")";
  return out.str();
}

std::string RowName(const ::testing::TestParamInfo<ConformanceRow>& info) {
  return info.param.name;
}

// The model: every byte goes in, the replies come out at once; those past the
// first wait for the row's kReply steps.
class ModelConformance : public ::testing::TestWithParam<ConformanceRow> {};

TEST_P(ModelConformance, AnswersAsTheTableSays) {
  bootloader_sim::BootloaderFirmware chip;
  chip.set_block_mode(true);
  std::vector<uint8_t> replies;
  std::deque<uint8_t> pending;
  const std::vector<ConformanceStep>& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const ConformanceStep& step = steps[i];
    if (step.kind != Kind::kReply) {
      EXPECT_TRUE(pending.empty()) << Describe(i, step) << ": a reply left over";
      pending.clear();
    }
    replies.clear();
    switch (step.kind) {
      case Kind::kReply:
        if (pending.empty()) {
          chip.HostQuiet(3 * bootloader_sim::BootloaderFirmware::kInterByteTimeoutMs, replies);
          pending.insert(pending.end(), replies.begin(), replies.end());
        }
        ASSERT_FALSE(pending.empty()) << Describe(i, step) << ": no reply";
        EXPECT_EQ(pending.front(), step.reply) << Describe(i, step);
        pending.pop_front();
        break;
      case Kind::kCall:
        for (int tries = 0; tries < 100 && replies.empty(); ++tries)
          chip.Receive(kCallByte, replies);
        ASSERT_EQ(replies, std::vector<uint8_t>{static_cast<uint8_t>(step.reply)}) << "call";
        break;
      case Kind::kPause:
        chip.HostQuiet(3 * bootloader_sim::BootloaderFirmware::kInterByteTimeoutMs, replies);
        break;
      case Kind::kReset:
        chip.Reset();
        break;
      case Kind::kByte:
        chip.Receive(step.byte, replies);
        if (step.reply == kNoReply) {
          EXPECT_TRUE(replies.empty())
              << Describe(i, step) << ": 0x" << std::hex << int(replies[0]);
        } else {
          ASSERT_FALSE(replies.empty()) << Describe(i, step) << ": no reply";
          EXPECT_EQ(replies[0], step.reply) << Describe(i, step);
          pending.insert(pending.end(), replies.begin() + 1, replies.end());
        }
        break;
    }
  }
  EXPECT_TRUE(pending.empty()) << "a reply after the row's last step";
}

INSTANTIATE_TEST_SUITE_P(Table, ModelConformance, ::testing::ValuesIn(ConformanceTable()), RowName);

// The firmware on a simulated PIC16F877 at 20 MHz, 115200 Bd, paced to real
// time. A byte without a reply is not waited for: a reply that came anyway
// shows up at the next byte or at the end of the row.
class FirmwareConformance : public ::testing::TestWithParam<ConformanceRow> {
 protected:
  void SetUp() override {
    if (!GetParam().model_only.empty()) GTEST_SKIP() << "model only: " << GetParam().model_only;
    gpsim_board::GpsimBoardOptions options;
    options.hex = FIRMWARE_HEX;
    options.pace = 1.0;
    ASSERT_TRUE(board_.Start(options)) << board_.error();
    ASSERT_TRUE(channel_.Open(board_.device(), 115200));
  }

  // The next byte from the chip within `timeout_ms`, or kNoReply.
  int Next(int timeout_ms) {
    uint8_t byte = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (channel_.ReceiveByte(byte)) return byte;
      channel_.WaitReadable(5);
    }
    return channel_.ReceiveByte(byte) ? byte : kNoReply;
  }

  // Calls every few milliseconds until the answer, then lets the line settle.
  bool Call(int answer) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      channel_.SendByte(kCallByte);
      const int reply = Next(3);
      if (reply == answer) {
        while (Next(20) != kNoReply) {
        }
        return true;
      }
    }
    return false;
  }

  gpsim_board::GpsimBoard board_;
  quilmet::PosixSerialChannel channel_;
};

TEST_P(FirmwareConformance, AnswersAsTheTableSays) {
  const std::vector<ConformanceStep>& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const ConformanceStep& step = steps[i];
    switch (step.kind) {
      case Kind::kCall:
        ASSERT_TRUE(Call(step.reply)) << "no answer to the call\n" << board_.Log();
        break;
      case Kind::kReset:
        ASSERT_TRUE(board_.PressReset());
        break;
      case Kind::kPause: {
        const int stray = Next(500);  // 0.16 s is the firmware's time-out at 20 MHz
        EXPECT_EQ(stray, kNoReply) << Describe(i, step);
        break;
      }
      case Kind::kByte:
        ASSERT_TRUE(channel_.SendByte(step.byte));
        if (step.reply != kNoReply) {
          // A block write's status waits for the flash.
          EXPECT_EQ(Next(300), step.reply) << Describe(i, step);
        }
        break;
      case Kind::kReply:
        EXPECT_EQ(Next(1000), step.reply) << Describe(i, step);
        break;
    }
  }
  EXPECT_EQ(Next(50), kNoReply) << "a reply after the row's last step";
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareConformance, ::testing::ValuesIn(ConformanceTable()),
                         RowName);

}  // namespace
}  // namespace firmware_test
