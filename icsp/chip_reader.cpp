#include "chip_reader.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "icsp_commands.h"
#include "programming_sequence.h"

namespace brantok {

namespace {

constexpr int kGreen = 10;
constexpr int32_t kProgramRedrawStep = 32;
constexpr int32_t kEepromRedrawStep = 16;
constexpr uint16_t kErasedWord = MemoryImage::kErasedWord;
constexpr uint16_t kErasedByte = MemoryImage::kErasedEeprom;
constexpr int kIdToConfiguration = 3;  // increments from 0x2004 to 0x2007
constexpr int kWordsPerRecord = 8;     // 16 data bytes

void ProgramBar(TextScreen& screen, int32_t done, int32_t total) {
  ProgressBox(screen, 1, 2, 78, total > 0 ? done * 100 / total : 0, kGreen);
}

void EepromBar(TextScreen& screen, int32_t done, int32_t total) {
  ProgressBox(screen, 41, 9, 38, total > 0 ? done * 100 / total : 0, kGreen);
}

std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t>& data) {
  char text[16];
  std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                static_cast<unsigned>(address & 0xFFFF), static_cast<unsigned>(type));
  std::string record = text;
  unsigned sum =
      static_cast<unsigned>(data.size()) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
  for (uint8_t byte : data) {
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
    record += text;
    sum += byte;
  }
  std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return record + text;
}

// Words as records of eight, from word address first on; blank blocks are
// left out when skip_blank is set.
void AppendWords(std::string& out, uint32_t first, const std::vector<uint16_t>& words,
                 uint16_t blank, bool skip_blank) {
  for (size_t start = 0; start < words.size(); start += kWordsPerRecord) {
    const size_t end = std::min(words.size(), start + kWordsPerRecord);
    bool all_blank = true;
    std::vector<uint8_t> data;
    for (size_t i = start; i < end; ++i) {
      all_blank = all_blank && words[i] == blank;
      data.push_back(static_cast<uint8_t>(words[i] & 0xFF));
      data.push_back(static_cast<uint8_t>(words[i] >> 8));
    }
    if (skip_blank && all_blank) continue;
    out += Record(2 * (first + static_cast<uint32_t>(start)), 0, data);
  }
}

}  // namespace

bool CodeProtected(uint16_t config, ChipFamily family) {
  if (family == ChipFamily::kPic16f87xA) return (config & 0x2000) == 0;
  return (config & 0x3030) != 0x3030;
}

bool EepromProtected(uint16_t config) {
  return (config & 0x0100) == 0;
}

ChipBeforeErase ReadBeforeErase(IcspLines& lines, uint16_t base, const ChipSizes& sizes,
                                bool look_at_top_block) {
  ChipBeforeErase chip;
  SendCommand(lines, base, kIncrementAddress);  // 0x2006 -> 0x2007
  chip.config = ReadProgramWord(lines, base);
  chip.code_protected = CodeProtected(chip.config, sizes.family);
  chip.eeprom_protected = EepromProtected(chip.config);
  const int32_t first = TopBlockFirst(sizes);
  if (!look_at_top_block || chip.code_protected || first < 0) return chip;
  EnterProgramMode(lines, base);
  for (int32_t a = 0; a < first; ++a) SendCommand(lines, base, kIncrementAddress);
  uint16_t mark[2] = {0, 0};
  for (int32_t i = 0; i < kTopBlockWords; ++i) {
    const uint16_t word = ReadProgramWord(lines, base);
    if (word != kErasedWord && !chip.top_block_used) {
      chip.top_block_used = true;
      chip.first_top_word = static_cast<uint32_t>(first + i);
    }
    if (i == kSignatureOffset || i == kSignatureOffset + 1) mark[i - kSignatureOffset] = word;
    SendCommand(lines, base, kIncrementAddress);
  }
  chip.top_block_read = true;
  chip.signature = mark[0] == kSignature[0] && mark[1] == kSignature[1];
  return chip;
}

ChipContents ReadChip(IcspLines& lines, uint16_t base, uint16_t device_id, TextScreen& screen) {
  ChipContents c;
  c.device_id = device_id;
  ProgramBar(screen, 0, 1);
  EepromBar(screen, 0, 1);
  c.sizes = ShowDevice(screen, device_id);

  EnterProgramMode(lines, base);
  const int32_t words = c.sizes.ProgramSize;
  for (int32_t a = 0; a < words; ++a) {
    c.program.push_back(ReadProgramWord(lines, base));
    SendCommand(lines, base, kIncrementAddress);
    if (IsMultiple(a + 1, kProgramRedrawStep)) ProgramBar(screen, a + 1, words);
  }

  EnterProgramMode(lines, base);
  const int32_t bytes = c.sizes.EepromSize;
  for (int32_t n = 0; n < bytes; ++n) {
    c.eeprom.push_back(static_cast<uint8_t>(ReadEepromByte(lines, base)));
    SendCommand(lines, base, kIncrementAddress);
    if (IsMultiple(n + 1, kEepromRedrawStep)) EepromBar(screen, n + 1, bytes);
  }

  SendCommand(lines, base, kLoadConfiguration);
  LoadDataWord(lines, base, kConfigurationLoadWord);
  for (uint16_t& id : c.ids) {
    id = ReadProgramWord(lines, base);
    SendCommand(lines, base, kIncrementAddress);
  }
  for (int i = 0; i < kIdToConfiguration; ++i) SendCommand(lines, base, kIncrementAddress);
  c.config = ReadProgramWord(lines, base);
  c.code_protected = CodeProtected(c.config, c.sizes.family);
  c.eeprom_protected = EepromProtected(c.config);
  return c;
}

std::string ChipHexText(const ChipContents& c) {
  std::string out = Record(0, 4, {0x00, 0x00});
  AppendWords(out, 0, c.program, kErasedWord, true);
  AppendWords(out, MemoryImage::kIdFirst, std::vector<uint16_t>(std::begin(c.ids), std::end(c.ids)),
              kErasedWord, false);
  AppendWords(out, MemoryImage::kConfigAddress, {c.config}, kErasedWord, false);
  std::vector<uint16_t> eeprom(c.eeprom.begin(), c.eeprom.end());
  AppendWords(out, MemoryImage::kEepromFirst, eeprom, kErasedByte, true);
  return out + Record(0, 1, {});
}

NonBlank FirstNonBlank(const ChipContents& c) {
  for (size_t a = 0; a < c.program.size(); ++a) {
    if (c.program[a] != kErasedWord) return {true, static_cast<uint32_t>(a), c.program[a]};
  }
  for (size_t n = 0; n < c.eeprom.size(); ++n) {
    if (c.eeprom[n] != kErasedByte) {
      return {true, MemoryImage::kEepromFirst + static_cast<uint32_t>(n), c.eeprom[n]};
    }
  }
  for (uint32_t i = 0; i < MemoryImage::kIdCount; ++i) {
    if (c.ids[i] != kErasedWord) return {true, MemoryImage::kIdFirst + i, c.ids[i]};
  }
  if (c.config != kErasedWord) return {true, MemoryImage::kConfigAddress, c.config};
  return {};
}

}  // namespace brantok
