#include "link/loader_firmware.h"

namespace quilmet {
namespace {

// Settling, in ticks of the link's clock (100 ms each): call bytes go on for
// this long after the answer, or after an answer at once (a chip that sat in
// the loader, whose user may still press reset) for the longer time; an answer
// during the settling (the chip was reset and took the call anew) extends it
// by kSteadyTicks from then, at most kMaxExtensions times. Never beyond
// kMaxSettleTicks. The reads of the signature before it end the firmware's
// first-command time-out, so the settling may outlast it.
constexpr int32_t kSteadyTicks = 15;
constexpr int32_t kPromptSettleTicks = 50;
constexpr int32_t kMaxSettleTicks = 100;
constexpr int kMaxExtensions = 2;
// Between call bytes: well below the quiet line after which the firmware
// answers a call inside its session, so it takes them in silence.
constexpr int kCallPauseMs = 10;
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
    int32_t until = answered_promptly && round == 0 ? kPromptSettleTicks : kSteadyTicks;
    int extensions = 0;
    while (clock.Get() < until && clock.Get() < kMaxSettleTicks && !stop_requested() &&
           !channel.HasFailed()) {
      channel.SendByte(kCallByte);
      uint8_t reply = 0;
      while (channel.ReceiveByte(reply)) {
        // A new answer: the chip was reset and took the call again.
        if (reply == LoaderCallAnswer && extensions < kMaxExtensions) {
          until = clock.Get() + kSteadyTicks;
          ++extensions;
        }
      }
      channel.WaitReadable(kCallPauseMs);
    }
    DrainUntilQuiet(link);
    if (stop_requested()) return LoaderFirmware{};
    firmware = RecogniseFirmware(link);
  }
  return firmware;
}

}  // namespace quilmet
