// The block commands of the firmware model (see bootloader_firmware.h). The
// model has its own CRC, so that a fault in the host's is not mirrored here.
#include "bootloader/bootloader_firmware.h"

namespace bootloader_sim {

namespace {

constexpr uint8_t kWriteProgram = 'p';
constexpr uint8_t kReadProgram = 'b';
constexpr uint8_t kWriteEeprom = 'y';
constexpr uint8_t kReadEeprom = 'h';
constexpr uint8_t kCrcOnly = 0x80;
constexpr int kMaxCells = 32;

constexpr uint8_t kDone = 0x00;
constexpr uint8_t kRefused = 0x01;
constexpr uint8_t kCrcWrong = 0x03;

// CRC-16/CCITT-FALSE, a byte at a time.
uint16_t Crc(const std::vector<uint8_t>& bytes, size_t size, uint16_t crc = 0xFFFF) {
  for (size_t i = 0; i < size; ++i) {
    uint16_t x = static_cast<uint16_t>(((crc >> 8) ^ bytes[i]) & 0xFF);
    x = static_cast<uint16_t>(x ^ (x >> 4));
    crc = static_cast<uint16_t>((crc << 8) ^ (x << 12) ^ (x << 5) ^ x);
  }
  return crc;
}

bool IsProgram(uint8_t letter) {
  return letter == kWriteProgram || letter == kReadProgram;
}
bool IsWrite(uint8_t letter) {
  return letter == kWriteProgram || letter == kWriteEeprom;
}
// Letter, address (two bytes for program memory, one for EEPROM), count.
size_t HeaderSize(uint8_t letter) {
  return IsProgram(letter) ? 4 : 3;
}
// Cells - 1 in bits 0-4; bits 5 and 6 are not looked at, bit 7 only by reads.
int Cells(uint8_t count_byte) {
  return (count_byte & (kMaxCells - 1)) + 1;
}
size_t DataSize(uint8_t letter, uint8_t count_byte) {
  if (!IsWrite(letter)) return 0;
  return static_cast<size_t>(Cells(count_byte)) * (IsProgram(letter) ? 2 : 1);
}

}  // namespace

void BootloaderFirmware::set_block_mode(bool on) {
  block_mode_ = on;
  // Only our firmware has block commands, from version 3 on: it announces them
  // in its signature's capabilities (program and EEPROM blocks), and their
  // code takes the 256 words below the loader's older area.
  if (on) generation_ = Generation::kZavadec;
  version_ = on ? kBlockVersion : kDefaultVersion;
  capabilities_ = on ? static_cast<uint8_t>(capabilities_ | kBlockCapabilities)
                     : static_cast<uint8_t>(capabilities_ & ~kBlockCapabilities);
  loader_start_ = on ? kBlockLoaderStart : kLoaderStart;
}

bool BootloaderFirmware::IsBlockLetter(uint8_t byte) {
  return byte == kWriteProgram || byte == kReadProgram || byte == kWriteEeprom ||
         byte == kReadEeprom;
}

void BootloaderFirmware::StartBlock(uint8_t letter, std::vector<uint8_t>& out) {
  ++counters_.block_commands;
  block_request_.assign(1, letter);
  state_ = State::kBlockRequest;
  Reply(letter, out);
}

void BootloaderFirmware::HandleBlockByte(uint8_t byte, std::vector<uint8_t>& out) {
  if (state_ == State::kBlockSwallow) return;
  block_request_.push_back(byte);
  const uint8_t letter = block_request_[0];
  const size_t header = HeaderSize(letter);
  if (block_request_.size() < header) return;
  const uint8_t count_byte = block_request_[header - 1];
  if (block_request_.size() < header + DataSize(letter, count_byte) + 2) return;
  PerformBlock(out);
}

void BootloaderFirmware::BlockTimeOut(std::vector<uint8_t>& replies) {
  if (state_ == State::kBlockSwallow) {
    ++counters_.block_requests_refused;
    state_ = State::kIdle;
    Reply(kCrcWrong, replies);
  } else if (state_ == State::kBlockRequest) {
    // Cut short: dropped without a reply, as the inter-byte time-out does.
    ++counters_.block_requests_refused;
    state_ = State::kIdle;
  }
}

void BootloaderFirmware::PerformBlock(std::vector<uint8_t>& out) {
  const std::vector<uint8_t>& r = block_request_;
  const uint8_t letter = r[0];
  const size_t header = HeaderSize(letter);
  const uint8_t count_byte = r[header - 1];
  const int cells = Cells(count_byte);
  const size_t body = header + DataSize(letter, count_byte);
  const uint16_t sent_crc = static_cast<uint16_t>((r[body] << 8) | r[body + 1]);
  state_ = State::kIdle;
  if (Crc(r, body) != sent_crc) {
    // The count may have been misheard: more of the request may follow.
    state_ = State::kBlockSwallow;
    return;
  }
  const int address = IsProgram(letter) ? (r[1] | (r[2] << 8)) : r[1];
  bool allowed;
  // Program blocks stay within a 256-word page; writes keep to the 4-word grid
  // from 0x0004 up to the loader's area, reads start from word 4 (0-3 are read
  // per word).
  const bool in_page = (address & 0xFF) + cells <= 256;
  if (letter == kWriteProgram) {
    allowed = in_page && address % 4 == 0 && cells % 4 == 0 && address >= 4 &&
              address + cells <= loader_start_;
  } else if (letter == kReadProgram) {
    allowed = in_page && address >= 4;
  } else {
    allowed = address + cells <= kEepromBytes;
  }
  if (!allowed) {
    ++counters_.block_requests_refused;
    Reply(kRefused, out);
    return;
  }

  if (IsWrite(letter)) {
    for (int i = 0; i < cells; ++i) {
      if (letter == kWriteProgram) {
        set_flash_word(address + i,
                       static_cast<uint16_t>(r[header + 2 * i] | (r[header + 2 * i + 1] << 8)));
      } else {
        set_eeprom_byte(address + i, r[header + i]);
      }
    }
    ++counters_.block_writes;
    if (letter == kWriteProgram) {
      last_write_ = WriteKind::kFlash;
      last_write_cycles_ = cells / (write_unit_words_ > 1 ? write_unit_words_ : 1);
    } else {
      last_write_ = WriteKind::kEeprom;
      last_write_cycles_ = cells;
    }
    Reply(kDone, out);
    return;
  }

  // A read: the status, the data (unless CRC only) and the CRC over the header and the data.
  std::vector<uint8_t> reply(r.begin(), r.begin() + static_cast<long>(header));
  for (int i = 0; i < cells; ++i) {
    if (letter == kReadProgram) {
      const uint16_t word = flash_word(address + i);
      reply.push_back(static_cast<uint8_t>(word & 0xFF));
      reply.push_back(static_cast<uint8_t>(word >> 8));
    } else {
      reply.push_back(eeprom_byte(address + i));
    }
  }
  const uint16_t crc = Crc(reply, reply.size());
  ++counters_.block_reads;
  Reply(kDone, out);
  if (!(count_byte & kCrcOnly)) {
    for (size_t i = header; i < reply.size(); ++i) Reply(reply[i], out);
  }
  Reply(static_cast<uint8_t>(crc >> 8), out);
  Reply(static_cast<uint8_t>(crc & 0xFF), out);
}

}  // namespace bootloader_sim
