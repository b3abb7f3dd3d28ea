// The bootloader board in-process: a SerialChannel wired straight to the
// simulated firmware, running in virtual time.
//
// Use:
//   bootloader_sim::SimulatedBootloaderBoard board;           // owns its TickClock
//   quilmet::BootloaderLink link(board.channel(), board.clock());
//   link.OpenPort(1, 9600); link.LoaderCall(no_stop);          // answered at once
//   link.LoaderWriteWord(0x10, 0x1234);
//   board.flash_word(0x10) == 0x1234; board.host_log() == {0x80, 'W', ...};
//   board.firmware().set_answer_call_after(5) / set_faults({...}) / set_stalled(true);
//   board.Vanish();  // the device disappears: every call on the channel fails
//
// Time: replies are readable as soon as SendByte returns. WaitReadable with no
// byte waiting advances the board's TickClock by one tick and returns false, so
// a time-out of 10-11 ticks costs 11 calls and no real time. The clock may also
// be one of the caller's (e.g. quilmet::ProcessTickClock()). Each such tick is
// 100 ms of quiet line for the firmware's inter-byte time-out.
//
// Open accepts any device name (recorded in opened_device()) unless
// set_open_result(false) is given; opening does not reset the chip: call
// firmware().Reset() to model the user pressing reset.
//
// Thread-safety: none; a job thread may use the channel while the test thread
// waits for it, and inspects the board afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bootloader/bootloader_firmware.h"
#include "link/serial_channel.h"
#include "link/tick_clock.h"

namespace bootloader_sim {

class SimulatedChannel : public quilmet::SerialChannel {
 public:
  SimulatedChannel(BootloaderFirmware& firmware, quilmet::TickClock& clock)
      : firmware_(firmware), clock_(clock) {}

  bool Open(const std::string& device, int baud) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool SendByte(uint8_t value) override;
  bool ReceiveByte(uint8_t& value) override;
  bool WaitReadable(int timeout_ms) override;
  void DiscardOutput() override {}
  bool HasFailed() const override { return vanished_; }

  void set_open_result(bool result) { open_result_ = result; }
  void Vanish() { vanished_ = true; }
  const std::string& opened_device() const { return device_; }
  int opened_baud() const { return baud_; }
  int open_calls() const { return open_calls_; }
  int close_calls() const { return close_calls_; }
  // Reply bytes not yet read by the host.
  size_t pending_replies() const { return pending_.size(); }
  uint64_t receive_calls() const { return receive_calls_; }
  uint64_t wait_calls() const { return wait_calls_; }

 private:
  BootloaderFirmware& firmware_;
  quilmet::TickClock& clock_;
  std::deque<uint8_t> pending_;
  std::vector<uint8_t> scratch_;
  std::string device_;
  int baud_ = 0;
  bool open_ = false;
  bool open_result_ = true;
  bool vanished_ = false;
  int open_calls_ = 0;
  int close_calls_ = 0;
  uint64_t receive_calls_ = 0;
  uint64_t wait_calls_ = 0;
  int quiet_ticks_ = 0;  // ticks since the host's last byte
};

class SimulatedBootloaderBoard {
 public:
  SimulatedBootloaderBoard() : clock_(own_clock_), channel_(firmware_, clock_) {}
  explicit SimulatedBootloaderBoard(quilmet::TickClock& clock)
      : clock_(clock), channel_(firmware_, clock_) {}
  SimulatedBootloaderBoard(const SimulatedBootloaderBoard&) = delete;
  SimulatedBootloaderBoard& operator=(const SimulatedBootloaderBoard&) = delete;

  SimulatedChannel& channel() { return channel_; }
  quilmet::TickClock& clock() { return clock_; }
  BootloaderFirmware& firmware() { return firmware_; }

  // Shortcuts to the firmware's memories, logs and counters.
  uint16_t flash_word(int address) const { return firmware_.flash_word(address); }
  void set_flash_word(int address, uint16_t value) { firmware_.set_flash_word(address, value); }
  uint8_t eeprom_byte(int address) const { return firmware_.eeprom_byte(address); }
  void set_eeprom_byte(int address, uint8_t value) { firmware_.set_eeprom_byte(address, value); }
  const std::vector<uint8_t>& host_log() const { return firmware_.host_log(); }
  const std::vector<uint8_t>& reply_log() const { return firmware_.reply_log(); }
  const FirmwareCounters& counters() const { return firmware_.counters(); }
  void ClearLogs() { firmware_.ClearLogs(); }

  // The user's reset button.
  void Reset() { firmware_.Reset(); }
  // The device disappears (adapter pulled out).
  void Vanish() { channel_.Vanish(); }

 private:
  quilmet::TickClock own_clock_;
  quilmet::TickClock& clock_;
  BootloaderFirmware firmware_;
  SimulatedChannel channel_;
};

}  // namespace bootloader_sim
