// The host's half of the bootloader conversation: the port, the call, the four
// transactions and the quit. Transactions return a non-negative value on success
// and -1, -2, ... naming the step that failed.
//
// Waiting never spins a core: between empty reads the channel's WaitReadable
// pauses for a few milliseconds (ReceiveTimed) or one (LoaderCall, LoaderQuit).
// A channel that reports HasFailed() ends every wait at once.
//
// Thread-safety: one job thread at a time; only the stop test may be flipped by
// another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/serial_channel.h"
#include "link/tick_clock.h"

namespace quilmet {

// The byte the bootloader firmware sends when it takes the call (see README).
constexpr uint8_t LoaderCallAnswer = 0xA5;
constexpr uint8_t kCallByte = 0x80;

// Entries of the speed list (indices 0..kSpeedListSize - 1).
constexpr int kSpeedListSize = 11;
// Speed list index to baud rate; any index outside the list gives 9600.
int BaudRateTable(int index);
// The speed list's index of `baud`, or -1 when the list does not hold it.
int SpeedListIndex(int baud);

class BootloaderLink {
 public:
  BootloaderLink(SerialChannel& channel, TickClock& clock) : channel_(channel), clock_(clock) {}

  // Opens COM<port_number> through the device naming of port_names.h.
  bool OpenPort(int port_number, int baud);
  // Opens a device given by its path, as typed into the port box.
  bool OpenDevice(const std::string& device, int baud);
  void ClosePort();
  // Why the last OpenPort/OpenDevice failed (the channel's reason).
  OpenFailure LastOpenFailure() const { return channel_.LastOpenFailure(); }

  bool SendByte(uint8_t value);
  bool ReceiveByte(uint8_t& value);
  // One byte within 10..11 ticks of the clock; a waiting byte is returned at once.
  bool ReceiveTimed(uint8_t& value);

  bool LoaderCall(const std::function<bool()>& stop_requested);
  void LoaderQuit();
  int LoaderReadWord(uint16_t address);
  int LoaderWriteWord(uint16_t address, uint16_t value);
  int LoaderReadEeprom(int address);
  int LoaderWriteEeprom(int address, uint16_t value);

  SerialChannel& channel() { return channel_; }
  TickClock& clock() { return clock_; }

 private:
  SerialChannel& channel_;
  TickClock& clock_;
};

}  // namespace quilmet
