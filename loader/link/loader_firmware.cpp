#include "link/loader_firmware.h"

namespace quilmet {
namespace {

// Settling, in ticks of the link's clock (100 ms each).
// Answers must have come without a gap for this long ...
constexpr int32_t kSteadyTicks = 15;
// ... and, after an answer at once, for this long in all unless a reset was seen.
constexpr int32_t kPromptSettleTicks = 60;
// Never longer than this.
constexpr int32_t kMaxSettleTicks = 120;
// Pause after each answered call byte, so the calls do not flood the line.
constexpr int kCallPauseMs = 20;
// Rounds of settling when the signature does not read back at once.
constexpr int kSettleRounds = 2;

bool IsRetlw(int word) {
  return (word & zavadec::kRetlwMask) == zavadec::kRetlwForm;
}

// Reads until the line has been quiet for a tick: late answers to call bytes
// must not be taken for the replies of the next transaction.
void DrainUntilQuiet(BootloaderLink& link) {
  SerialChannel& channel = link.channel();
  TickClock& clock = link.clock();
  for (int rounds = 0; rounds < 1000; ++rounds) {
    clock.Set(0);
    bool arrived = false;
    uint8_t byte = 0;
    while (clock.Get() < 1 && !arrived) {
      arrived = channel.ReceiveByte(byte);
      if (!arrived) {
        if (channel.HasFailed()) return;
        channel.WaitReadable(kCallPauseMs);
      }
    }
    if (!arrived) return;
  }
}

}  // namespace

LoaderFirmware RecogniseFirmware(BootloaderLink& link) {
  LoaderFirmware firmware;
  if (link.LoaderReadWord(zavadec::kSignatureFirst) != zavadec::kSignatureFirstValue) {
    return firmware;
  }
  if (link.LoaderReadWord(zavadec::kSignatureSecond) != zavadec::kSignatureSecondValue) {
    return firmware;
  }
  const int version = link.LoaderReadWord(zavadec::kSignatureVersion);
  if (version < 0 || !IsRetlw(version)) return firmware;
  const int capabilities = link.LoaderReadWord(zavadec::kSignatureCapabilities);
  if (capabilities < 0 || !IsRetlw(capabilities)) return firmware;
  firmware.recognised = true;
  firmware.version = static_cast<uint8_t>(version & 0xFF);
  firmware.capabilities = static_cast<uint8_t>(capabilities & 0xFF);
  return firmware;
}

LoaderFirmware SettleAfterCall(BootloaderLink& link, bool answered_promptly,
                               const std::function<bool()>& stop_requested) {
  SerialChannel& channel = link.channel();
  TickClock& clock = link.clock();
  LoaderFirmware firmware;
  for (int round = 0; round < kSettleRounds && !firmware.recognised; ++round) {
    clock.Set(0);
    int32_t steady_since = 0;
    bool reset_seen = false;
    while (clock.Get() < kMaxSettleTicks && !stop_requested() && !channel.HasFailed()) {
      const int32_t now = clock.Get();
      const bool long_enough =
          !answered_promptly || reset_seen || round > 0 || now >= kPromptSettleTicks;
      if (now - steady_since >= kSteadyTicks && long_enough) break;
      channel.SendByte(kCallByte);
      bool answered = false;
      uint8_t reply = 0;
      while (clock.Get() <= now && !answered) {
        if (channel.ReceiveByte(reply)) {
          answered = reply == LoaderCallAnswer;
        } else {
          if (channel.HasFailed()) break;
          channel.WaitReadable(kCallPauseMs);
        }
      }
      if (answered) {
        channel.WaitReadable(kCallPauseMs);
      } else {
        // No answer within a tick: the chip is held in reset or starting up.
        reset_seen = true;
        steady_since = clock.Get();
      }
    }
    DrainUntilQuiet(link);
    if (stop_requested()) return LoaderFirmware{};
    firmware = RecogniseFirmware(link);
  }
  return firmware;
}

}  // namespace quilmet
