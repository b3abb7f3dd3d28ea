// The firmware side of the bootloader conversation, as a byte-in/bytes-out state
// machine with a model of the chip's memories. Shared by the in-process board
// (simulated_channel.h) and the pseudo-terminal server (pty_bootloader.h).
//
// Behaviour, as a freshly reset chip:
// - Waits for the call: every 0x80 counts; the answer_call_after-th one is
//   answered with the call answer byte (0 = never answers, the chip was not
//   reset). Other bytes are ignored while waiting.
// - In the conversation: 'R', 'W', 'e', 'E' are acknowledged with 0x00, every
//   parameter byte is echoed, 'G' performs the operation and replies (read word:
//   low byte, then a second 'G' gives the high byte; a write: 0x00 written,
//   0x01 refused). 'Q' is acknowledged with 0x00 and hands over to the user
//   program; with an erased user area that runs into the loader again, so the
//   chip waits for a new call.
// - Where a 'G' is due and another byte arrives, the transaction ends without
//   a reply and the byte is dropped. A transaction also ends when the host is
//   quiet for longer than the inter-byte time-out (HostQuiet()).
// - Bytes between transactions that are no command letter (late call bytes
//   too) are ignored, but kJunkLimit of them in a row mean the call was taken
//   from other traffic: the chip hands over, as after 'Q'.
// - With recall_after_idle_call_bytes = n > 0, n call bytes in a row inside the
//   conversation count as the user's reset (the demo uses this, since nobody
//   presses a reset button there).
//
// Two generations (set_generation):
// - kZavadec, as firmware/ answers now: 'R' at 0x1FFC..0x1FFF
//   gives the signature (RETLW 'Z', 'A', version, capabilities); 'W'/'R' at
//   0..3 go to the reset-word slot, and 'W' at 3 also sets slot words 0..2 to
//   NOP; a call byte inside the conversation that follows a quiet line of
//   kSessionCallQuietMs is answered again with the call answer, closer ones
//   are taken in silence (and are no junk); 'Q' is acknowledged and the chip hands over only
//   once the line has been quiet for a few byte times, taking the bytes before
//   that without a reply. Handed over (after 'Q' or stray bytes), it answers
//   no call until the user's reset: the program runs, or with an erased
//   program area the firmware sleeps.
// - kPartsBootloader (the default): a bootloader that knows only the basic protocol: no
//   signature (0x1FFC..0x1FFF read as flash), words 0-3 refused like the rest
//   of the protected words, call bytes in the conversation ignored, 'Q' hands
//   over at once.
//
// Memory model and the addresses the host never sends:
// - Flash: 8192 words of 14 bits, erased 0x3FFF; word addresses are taken modulo
//   8192 (13 bits, like the chip's program counter). A write stores the value
//   masked to 14 bits, so a value with bits 14/15 set never reads back equal.
// - Words 0-2 hold the reset vector's jump to the loader (MOVLW 0x1E, MOVWF
//   PCLATH, GOTO 0x600) and words from loader_start() (0x1E00; 0x1D00 in block
//   mode) to 0x1FFF the loader itself: writes there, and to any address from
//   loader_start() up, are refused with 0x01.
// - EEPROM: 256 bytes, erased 0xFF.
//
// Block mode (set_block_mode(true), off by default as in a bootloader that
// knows none): the chip answers as kZavadec version 3, whose signature
// announces program and EEPROM blocks (capability bits 1 and 2; version and
// bits go back to version 2 when block mode goes off) and whose area starts
// 256 words lower, at kBlockLoaderStart; the block commands 'p', 'b', 'y',
// 'h' of block_commands.cpp. A
// request whose CRC is wrong is swallowed until the line is quiet (HostQuiet),
// then answered 0x03; a request cut short is dropped there.
// set_write_unit_words(4) makes the chip an A part: a block of program words
// costs one erase/write cycle per four words (last_write_cycles()).
//
// Faults (deterministic for a given seed): drop or corrupt a reply byte with a
// probability, drop the next n replies, or stall (the chip hangs: it neither
// takes nor answers bytes, though they are still logged).
//
// Thread-safety: none; the owner serialises access.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace bootloader_sim {

struct FaultSettings {
  double drop_reply_probability = 0.0;     // each reply byte is lost with this probability
  double corrupt_reply_probability = 0.0;  // each reply byte is altered with this probability
  uint32_t seed = 1;
};

struct FirmwareCounters {
  uint64_t bytes_received = 0;  // host -> chip, every byte (also while stalled)
  uint64_t bytes_sent = 0;      // chip -> host, after faults (what the host can see)
  uint64_t calls_answered = 0;
  uint64_t word_reads = 0;  // completed operations (the 'G' that performs them)
  uint64_t word_writes = 0;
  uint64_t eeprom_reads = 0;
  uint64_t eeprom_writes = 0;
  uint64_t quits = 0;
  uint64_t block_commands = 0;          // block command letters taken (echoed)
  uint64_t block_writes = 0;            // performed block writes (program and EEPROM)
  uint64_t block_reads = 0;             // answered block reads (also CRC only)
  uint64_t block_requests_refused = 0;  // refused, CRC wrong or dropped
  uint64_t replies_dropped = 0;
  uint64_t replies_corrupted = 0;
};

// What the last byte made the chip do, for servers that emulate write times.
enum class WriteKind { kNone, kFlash, kEeprom };

class BootloaderFirmware {
 public:
  static constexpr int kFlashWords = 8192;
  static constexpr int kEepromBytes = 256;
  static constexpr uint16_t kErasedWord = 0x3FFF;
  static constexpr uint8_t kErasedByte = 0xFF;
  static constexpr uint16_t kLoaderStart = 0x1E00;  // first word of the loader's own code
  // In block mode (version 3) the block commands take the 256 words below it.
  static constexpr uint16_t kBlockLoaderStart = 0x1D00;
  static constexpr uint8_t kDefaultCallAnswer = 0xA5;
  static constexpr int kJunkLimit = 16;            // stray bytes in a row that end the call
  static constexpr int kInterByteTimeoutMs = 160;  // at 20 MHz
  // A quiet line this long after 'Q' starts the program (a few byte times).
  static constexpr int kQuitQuietMs = 5;
  // A quiet line this long before a call byte inside the conversation makes it
  // answered (0.1 s at 20 MHz).
  static constexpr int kSessionCallQuietMs = 100;
  // The signature words at the top of program memory (kZavadec).
  static constexpr int kSignatureAddress = 0x1FFC;
  static constexpr uint8_t kDefaultVersion = 0x02;
  static constexpr uint8_t kBlockVersion = 0x03;         // block mode
  static constexpr uint8_t kDefaultCapabilities = 0x01;  // reset-word slot
  // Capability bits 1 and 2: program blocks and EEPROM blocks (block mode).
  static constexpr uint8_t kBlockCapabilities = 0x06;
  static constexpr int kResetSlotWords = 4;
  static constexpr uint16_t kNop = 0x0000;

  enum class Generation { kZavadec, kPartsBootloader };

  BootloaderFirmware();

  // One byte from the host; the chip's replies (0 or 1 byte) are appended.
  void Receive(uint8_t byte, std::vector<uint8_t>& replies);

  // The host has sent nothing for `quiet_ms` since its last byte: past the
  // inter-byte time-out a transaction in progress ends (a swallowed block
  // request with its reply, appended to `replies`).
  void HostQuiet(int quiet_ms, std::vector<uint8_t>& replies);

  // The user's reset: waits for a call again. Memory and logs are kept.
  void Reset();
  // Erased flash (but the protected jump in words 0-2) and erased EEPROM.
  void EraseMemory();

  // Configuration.
  void set_answer_call_after(int call_bytes) { answer_call_after_ = call_bytes; }
  int answer_call_after() const { return answer_call_after_; }
  void set_recall_after_idle_call_bytes(int n) { recall_after_idle_call_bytes_ = n; }
  void set_call_answer(uint8_t value) { call_answer_ = value; }
  void set_generation(Generation generation) { generation_ = generation; }
  Generation generation() const { return generation_; }
  bool zavadec() const { return generation_ == Generation::kZavadec; }
  // The version and capability bytes of the signature (kZavadec).
  void set_signature(uint8_t version, uint8_t capabilities) {
    version_ = version;
    capabilities_ = capabilities;
  }
  // The word 'R' returns at `address`: the slot, the signature or flash.
  uint16_t ReadWord(int address) const;
  // The reset-word slot (kZavadec): what the program's words 0-3 were written as.
  uint16_t reset_word(int index) const { return slot_[index & 3]; }
  void set_reset_word(int index, uint16_t value) { slot_[index & 3] = value & 0x3FFF; }
  // 'Q' was taken and the chip waits for the quiet line to start the program.
  bool quitting() const { return state_ == State::kQuitting; }
  uint8_t call_answer() const { return call_answer_; }
  void set_faults(const FaultSettings& faults);
  const FaultSettings& faults() const { return faults_; }
  void set_stalled(bool stalled) { stalled_ = stalled; }
  bool stalled() const { return stalled_; }
  void DropNextReplies(int count) { drop_next_ = count; }
  // Called with every host byte before the chip handles it (tests use it to act
  // at an exact point of a conversation, e.g. to stall or to press STOP).
  void set_on_host_byte(std::function<void(uint8_t)> hook) { on_host_byte_ = std::move(hook); }

  // Block commands; the write unit of program memory in words (1: 876/877, 4: A parts).
  // Block mode also makes the chip our firmware (kZavadec) of version 3, whose
  // signature announces program and EEPROM blocks beside the reset-word slot
  // and whose area starts at kBlockLoaderStart.
  void set_block_mode(bool on);
  bool block_mode() const { return block_mode_; }
  void set_write_unit_words(int words) { write_unit_words_ = words; }
  int write_unit_words() const { return write_unit_words_; }

  // State.
  bool in_conversation() const {
    return state_ != State::kWaitingForCall && state_ != State::kQuitting &&
           state_ != State::kHandedOver;
  }
  WriteKind last_write() const { return last_write_; }
  // Erase/write cycles of the memory that the last byte made the chip perform.
  int last_write_cycles() const { return last_write_cycles_; }

  // Memories. Addresses outside the arrays are taken modulo their size.
  uint16_t flash_word(int address) const { return flash_[FlashIndex(address)]; }
  void set_flash_word(int address, uint16_t value) { flash_[FlashIndex(address)] = value & 0x3FFF; }
  uint8_t eeprom_byte(int address) const { return eeprom_[address & 0xFF]; }
  void set_eeprom_byte(int address, uint8_t value) { eeprom_[address & 0xFF] = value; }
  const std::array<uint16_t, kFlashWords>& flash() const { return flash_; }
  const std::array<uint8_t, kEepromBytes>& eeprom() const { return eeprom_; }
  // Words a write never changes: the reset jump (0-2) and the loader's area.
  // For kZavadec, words 0-3 are taken by the slot instead.
  bool IsProtectedWord(int address) const;
  // The first word of the loader's own area.
  uint16_t loader_start() const { return loader_start_; }

  // Logs and counters.
  const std::vector<uint8_t>& host_log() const { return host_log_; }    // every host byte
  const std::vector<uint8_t>& reply_log() const { return reply_log_; }  // every byte sent
  void ClearLogs();
  const FirmwareCounters& counters() const { return counters_; }

 private:
  enum class State {
    kWaitingForCall,
    kIdle,
    kReadAddrLow,
    kReadAddrHigh,
    kReadGoLow,
    kReadGoHigh,
    kWriteAddrLow,
    kWriteAddrHigh,
    kWriteValueLow,
    kWriteValueHigh,
    kWriteGo,
    kEepromReadAddr,
    kEepromReadGo,
    kEepromWriteAddr,
    kEepromWriteValue,
    kEepromWriteGo,
    kQuitting,
    kHandedOver,    // kZavadec: the program runs (an erased one: the chip sleeps)
    kBlockRequest,  // a block command's request, byte by byte
    kBlockSwallow,  // a bad request: everything until the line is quiet
  };

  static int FlashIndex(int address) { return address & (kFlashWords - 1); }
  void Handle(uint8_t byte, std::vector<uint8_t>& out);
  void HandOver();
  void HandleIdle(uint8_t byte, std::vector<uint8_t>& out);
  void Reply(uint8_t byte, std::vector<uint8_t>& out);
  // Block commands (block_commands.cpp).
  static bool IsBlockLetter(uint8_t byte);
  void StartBlock(uint8_t letter, std::vector<uint8_t>& out);
  void HandleBlockByte(uint8_t byte, std::vector<uint8_t>& out);
  void PerformBlock(std::vector<uint8_t>& out);
  void BlockTimeOut(std::vector<uint8_t>& out);

  std::array<uint16_t, kFlashWords> flash_{};
  std::array<uint8_t, kEepromBytes> eeprom_{};
  std::array<uint16_t, kResetSlotWords> slot_{};
  Generation generation_ = Generation::kPartsBootloader;
  uint8_t version_ = kDefaultVersion;
  uint8_t capabilities_ = kDefaultCapabilities;
  State state_ = State::kWaitingForCall;
  int answer_call_after_ = 1;
  int recall_after_idle_call_bytes_ = 0;
  uint8_t call_answer_ = kDefaultCallAnswer;
  int call_bytes_seen_ = 0;
  int idle_call_run_ = 0;
  int junk_run_ = 0;
  int quiet_ms_ = 1000000;  // since the host's last byte, as far as HostQuiet told
  uint16_t address_ = 0;
  uint16_t value_ = 0;
  bool stalled_ = false;
  int drop_next_ = 0;
  WriteKind last_write_ = WriteKind::kNone;
  int last_write_cycles_ = 0;
  bool block_mode_ = false;
  uint16_t loader_start_ = kLoaderStart;
  int write_unit_words_ = 1;
  std::vector<uint8_t> block_request_;  // the letter and every byte after it
  FaultSettings faults_;
  std::mt19937 random_;
  std::function<void(uint8_t)> on_host_byte_;
  std::vector<uint8_t> host_log_;
  std::vector<uint8_t> reply_log_;
  FirmwareCounters counters_;
};

}  // namespace bootloader_sim
