#include "images/hex_writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "images/address_map.h"

namespace quilmet {
namespace {

constexpr uint32_t kBytesPerRecord = 16;

void AppendByte(std::string& line, uint8_t value, uint8_t& sum) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  line += kDigits[value >> 4];
  line += kDigits[value & 0x0F];
  sum = static_cast<uint8_t>(sum + value);
}

// One record: count, 16-bit address, type, data, checksum, CR LF.
void AppendRecord(std::string& text, uint16_t address, uint8_t type, const uint8_t* data,
                  uint32_t count) {
  std::string line = ":";
  uint8_t sum = 0;
  AppendByte(line, static_cast<uint8_t>(count), sum);
  AppendByte(line, static_cast<uint8_t>(address >> 8), sum);
  AppendByte(line, static_cast<uint8_t>(address & 0xFF), sum);
  AppendByte(line, type, sum);
  for (uint32_t i = 0; i < count; ++i) AppendByte(line, data[i], sum);
  uint8_t ignored = 0;
  AppendByte(line, static_cast<uint8_t>(0x100 - sum), ignored);
  text += line;
  text += "\r\n";
}

void AppendUpperAddress(std::string& text, uint16_t upper) {
  const uint8_t data[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper & 0xFF)};
  AppendRecord(text, 0, 0x04, data, 2);
}

}  // namespace

std::string FormatHexFile(const uint32_t* elements, uint32_t pair_count, bool skip_blank) {
  // Byte address in the file -> byte; ordered, and a later pair wins.
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t k = 0; k < pair_count; ++k) {
    const uint32_t address = elements[2 * k];
    const uint32_t value = elements[2 * k + 1];
    if (IsProgramWord(static_cast<int32_t>(address))) {
      const uint16_t word = static_cast<uint16_t>(value);
      bytes.erase(2 * address);
      bytes.erase(2 * address + 1);
      if (skip_blank && word == 0x3FFF) continue;
      bytes[2 * address] = static_cast<uint8_t>(word & 0xFF);
      bytes[2 * address + 1] = static_cast<uint8_t>(word >> 8);
    } else if (IsEepromCell(static_cast<int32_t>(address))) {
      const uint32_t at = kHexEepromBase + 2 * EepromOffset(static_cast<int32_t>(address));
      const uint8_t byte = static_cast<uint8_t>(value);
      bytes.erase(at);
      bytes.erase(at + 1);
      if (skip_blank && byte == 0xFF) continue;
      bytes[at] = byte;
      bytes[at + 1] = 0x00;
    }
  }

  std::string text;
  uint32_t upper = 0;
  AppendUpperAddress(text, 0);
  auto next = bytes.begin();
  while (next != bytes.end()) {
    // A record takes the run of consecutive bytes from here, up to the next
    // 16-byte boundary.
    const uint32_t start = next->first;
    const uint32_t boundary = (start / kBytesPerRecord + 1) * kBytesPerRecord;
    uint8_t data[kBytesPerRecord];
    uint32_t count = 0;
    while (next != bytes.end() && next->first == start + count && next->first < boundary) {
      data[count++] = next->second;
      ++next;
    }
    if ((start >> 16) != upper) {
      upper = start >> 16;
      AppendUpperAddress(text, static_cast<uint16_t>(upper));
    }
    AppendRecord(text, static_cast<uint16_t>(start & 0xFFFF), 0x00, data, count);
  }
  AppendRecord(text, 0, 0x01, nullptr, 0);
  return text;
}

bool WriteTextFile(const char* path, const std::string& text) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  // Only a plain file is removed after a failed write, never a device or a pipe.
  struct stat info {};
  const bool plain = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  // The HEX reader takes a file without its end record, so a file cut short
  // would load as a smaller image: none is left behind.
  if (plain) std::remove(path);
  return false;
}

}  // namespace quilmet
