#include "icsp_commands.h"

namespace brantok {

namespace {

constexpr int kCommandBits = 6;
constexpr int kDataBits = 14;
constexpr int kConfigurationWordOffset = 7;  // 0x2007 from 0x2000
constexpr uint16_t kByteMask = 0x00FF;

bool Bit(uint32_t value, int k) {
  return ((value >> k) & 1U) != 0;
}

template <typename Read>
bool VerifyLocation(IcspLines& lines, uint16_t expected, Read read) {
  for (int reads = 1;; ++reads) {
    if (read() == expected) return true;
    if (reads >= kVerifyReads) return false;
    PauseLines(lines, lines.timing.Time2);
  }
}

}  // namespace

void SendCommand(IcspLines& lines, uint16_t base, uint8_t command) {
  HoldLines(lines, lines.timing.Time1);
  for (int k = 0; k < kCommandBits; ++k) ClockBit(lines, base, Bit(command, k));
  SetLines(lines, base, false, true);  // data released for a read frame
  HoldLines(lines, 2 * lines.timing.Time1);
}

void LoadDataWord(IcspLines& lines, uint16_t base, uint16_t value) {
  ClockBit(lines, base, true);  // start bit
  for (int k = 0; k < kDataBits; ++k) ClockBit(lines, base, Bit(value, k));
  ClockBit(lines, base, true);  // stop bit
}

// Each bit is sampled where its cycle ends; a batching backend carries the
// whole frame in one transfer and hands the samples back at its end.
uint16_t ReadDataWord(IcspLines& lines, uint16_t base) {
  DataWordSamples samples;
  QueueDataWordRead(lines, base, &samples);
  FinishLines(lines);
  return DataWordValue(samples);
}

void QueueDataWordRead(IcspLines& lines, uint16_t base, DataWordSamples* samples) {
  ClockBit(lines, base, true);  // start cycle
  for (int k = 0; k < kDataBits; ++k) {
    ClockBit(lines, base, true);
    QueueDataLineRead(lines, base, &samples->msr[k]);
  }
  ClockBit(lines, base, true);  // stop cycle
}

uint16_t DataWordValue(const DataWordSamples& samples) {
  uint16_t value = 0;
  for (int k = 0; k < kDataBits; ++k) {
    if ((samples.msr[k] & kMsrDataIn) != 0) value |= static_cast<uint16_t>(1U << k);
  }
  return value;
}

uint16_t ReadProgramWord(IcspLines& lines, uint16_t base) {
  SendCommand(lines, base, kReadProgramData);
  return ReadDataWord(lines, base);
}

uint16_t ReadEepromByte(IcspLines& lines, uint16_t base) {
  SendCommand(lines, base, kReadEepromData);
  return ReadDataWord(lines, base) & 0xFF;
}

void BulkErase(IcspLines& lines, uint16_t base) {
  SendCommand(lines, base, kLoadConfiguration);
  LoadDataWord(lines, base, kConfigurationLoadWord);
  for (int i = 0; i < kConfigurationWordOffset; ++i) SendCommand(lines, base, kIncrementAddress);
  SendCommand(lines, base, kEraseSetup1);
  SendCommand(lines, base, kEraseSetup2);
  BeginProgramming(lines, base);
  SendCommand(lines, base, kEraseSetup1);
  SendCommand(lines, base, kEraseSetup2);
}

void ChipErase(IcspLines& lines, uint16_t base) {
  SendCommand(lines, base, kLoadConfiguration);
  LoadDataWord(lines, base, kConfigurationLoadWord);
  SendCommand(lines, base, kChipErase);
  PauseLines(lines, lines.timing.Time2);
}

void LoadProgramData(IcspLines& lines, uint16_t base, uint16_t value) {
  SendCommand(lines, base, kLoadProgramData);
  LoadDataWord(lines, base, value);
}

void BeginProgramming(IcspLines& lines, uint16_t base) {
  SendCommand(lines, base, kBeginProgramming);
  PauseLines(lines, lines.timing.Time2);
}

void ProgramWord(IcspLines& lines, uint16_t base, uint16_t value) {
  LoadProgramData(lines, base, value);
  BeginProgramming(lines, base);
}

void ProgramEepromByte(IcspLines& lines, uint16_t base, uint16_t value) {
  SendCommand(lines, base, kLoadEepromData);
  LoadDataWord(lines, base, value);
  BeginProgramming(lines, base);
}

bool VerifyWord(IcspLines& lines, uint16_t base, uint16_t expected) {
  return VerifyLocation(lines, expected & kProgramWordMask,
                        [&] { return ReadProgramWord(lines, base); });
}

bool VerifyEepromByte(IcspLines& lines, uint16_t base, uint16_t expected) {
  return VerifyLocation(lines, expected & kByteMask, [&] { return ReadEepromByte(lines, base); });
}

}  // namespace brantok
