#include "link/bootloader_link.h"

#include "link/port_names.h"

namespace quilmet {

namespace {

constexpr uint8_t kAck = 0x00;
constexpr uint8_t kReadWord = 'R';
constexpr uint8_t kWriteWord = 'W';
constexpr uint8_t kReadEeprom = 'e';
constexpr uint8_t kWriteEeprom = 'E';
constexpr uint8_t kGo = 'G';
constexpr uint8_t kQuit = 'Q';

constexpr int32_t kCallWindowTicks = 500;
constexpr int32_t kReceiveTimeoutTicks = 10;
constexpr int kDrainingReads = 1000;
constexpr int32_t kPromptAnswerTicks = 5;
constexpr int kQuitAttempts = 201;
// Pauses while nothing has arrived, so that waiting does not hold a core.
constexpr int kReceivePauseMs = 5;
constexpr int kCallPauseMs = 1;

}  // namespace

int BaudRateTable(int index) {
  static constexpr int kRates[kSpeedListSize] = {2400,  4800,  9600,   14400,  19200, 38400,
                                                 56000, 57600, 115200, 128000, 256000};
  if (index < 0 || index >= kSpeedListSize) return 9600;
  return kRates[index];
}

int SpeedListIndex(int baud) {
  for (int i = 0; i < kSpeedListSize; ++i) {
    if (BaudRateTable(i) == baud) return i;
  }
  return -1;
}

bool BootloaderLink::OpenPort(int port_number, int baud) {
  return channel_.Open(DeviceForPort(port_number), baud);
}

bool BootloaderLink::OpenDevice(const std::string& device, int baud) {
  return channel_.Open(device, baud);
}

void BootloaderLink::ClosePort() {
  channel_.Close();
}

bool BootloaderLink::SendByte(uint8_t value) {
  return channel_.SendByte(value);
}

bool BootloaderLink::ReceiveByte(uint8_t& value) {
  return channel_.ReceiveByte(value);
}

bool BootloaderLink::ReceiveTimed(uint8_t& value) {
  clock_.Set(0);
  bool arrived = false;
  while (clock_.Get() <= kReceiveTimeoutTicks && !arrived) {
    arrived = channel_.ReceiveByte(value);
    if (!arrived) {
      // A device that has gone away will never deliver: fail now, not in a second.
      if (channel_.HasFailed()) break;
      channel_.WaitReadable(kReceivePauseMs);
    }
  }
  return arrived;
}

bool BootloaderLink::LoaderCall(const std::function<bool()>& stop_requested) {
  clock_.Set(0);
  bool answered = false;
  answered_promptly_ = false;
  while (clock_.Get() < kCallWindowTicks && !answered && !stop_requested()) {
    channel_.SendByte(kCallByte);
    uint8_t reply = 0;
    if (channel_.ReceiveByte(reply)) {
      if (reply == LoaderCallAnswer) {
        answered = true;
        answered_promptly_ = clock_.Get() < kPromptAnswerTicks;
      }
    } else {
      if (channel_.HasFailed()) break;
      channel_.WaitReadable(kCallPauseMs);
    }
  }
  // Call bytes still queued must not reach the bootloader once it has answered.
  if (answered) channel_.DiscardOutput();
  clock_.Set(0);
  for (int i = 0; i < kDrainingReads; ++i) {
    uint8_t discarded = 0;
    channel_.ReceiveByte(discarded);
  }
  return answered && !stop_requested();
}

void BootloaderLink::LoaderQuit() {
  for (int i = 0; i < kQuitAttempts; ++i) {
    channel_.SendByte(kQuit);
    uint8_t reply = 0;
    if (channel_.ReceiveByte(reply)) {
      if (reply == kAck) return;
    } else {
      if (channel_.HasFailed()) return;
      // Gives the acknowledgement of the 'Q' just sent time to come back.
      channel_.WaitReadable(kCallPauseMs);
    }
  }
}

void BootloaderLink::LoaderQuitOnce() {
  constexpr int kAttempts = 3;
  for (int i = 0; i < kAttempts; ++i) {
    channel_.SendByte(kQuit);
    uint8_t reply = 0;
    // Other bytes (late answers to calls) are passed over until the time-out.
    while (ReceiveTimed(reply)) {
      if (reply == kAck) return;
    }
    if (channel_.HasFailed()) return;
  }
}

namespace {

// One step of a transaction: send a byte, then wait for one byte back.
bool Exchange(BootloaderLink& link, uint8_t sent, uint8_t& reply) {
  link.SendByte(sent);
  return link.ReceiveTimed(reply);
}

}  // namespace

int BootloaderLink::LoaderReadWord(uint16_t address) {
  const uint8_t low = static_cast<uint8_t>(address & 0xFF);
  const uint8_t high = static_cast<uint8_t>(address >> 8);
  uint8_t reply = 0;
  if (!Exchange(*this, kReadWord, reply) || reply != kAck) return -1;
  if (!Exchange(*this, low, reply) || reply != low) return -2;
  if (!Exchange(*this, high, reply) || reply != high) return -3;
  uint8_t word_low = 0;
  uint8_t word_high = 0;
  if (!Exchange(*this, kGo, word_low)) return -4;
  if (!Exchange(*this, kGo, word_high)) return -5;
  return word_low + 256 * word_high;
}

int BootloaderLink::LoaderWriteWord(uint16_t address, uint16_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(address & 0xFF),
                            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(value & 0xFF),
                            static_cast<uint8_t>(value >> 8)};
  uint8_t reply = 0;
  if (!Exchange(*this, kWriteWord, reply) || reply != kAck) return -1;
  for (int i = 0; i < 4; ++i) {
    if (!Exchange(*this, bytes[i], reply) || reply != bytes[i]) return -2 - i;
  }
  if (!Exchange(*this, kGo, reply) || reply != kAck) return -6;
  return 0;
}

int BootloaderLink::LoaderReadEeprom(int address) {
  uint8_t reply = 0;
  if (!Exchange(*this, kReadEeprom, reply) || reply != kAck) return -1;
  // The echo is compared with the address as given, so an offset above 0xFF fails.
  if (!Exchange(*this, static_cast<uint8_t>(address & 0xFF), reply) ||
      reply != static_cast<uint16_t>(address))
    return -2;
  if (!Exchange(*this, kGo, reply)) return -3;
  return reply;
}

int BootloaderLink::LoaderWriteEeprom(int address, uint16_t value) {
  uint8_t reply = 0;
  if (!Exchange(*this, kWriteEeprom, reply) || reply != kAck) return -1;
  if (!Exchange(*this, static_cast<uint8_t>(address & 0xFF), reply) ||
      reply != static_cast<uint16_t>(address))
    return -2;
  // Likewise a value above 0xFF never matches its echo, and 'G' is not sent.
  if (!Exchange(*this, static_cast<uint8_t>(value & 0xFF), reply) || reply != value) return -3;
  if (!Exchange(*this, kGo, reply) || reply != kAck) return -4;
  return 0;
}

}  // namespace quilmet
