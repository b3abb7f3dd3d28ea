#include "line_driver.h"

namespace brantok {

uint16_t PortBaseForCom(int com) {
  if (com < 1 || com > kComPortCount) return 0;
  return kComPortBases[com - 1];
}

uint16_t PortBaseForParameter(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '4') return 0;
  return PortBaseForCom(text[0] - '0');
}

void InitUart(IcspLines& lines, uint16_t base) {
  UartRegisters& uart = lines.uart;
  uart.WritePort(base + kInterruptEnable, 0x00);
  uart.WritePort(base + kLineControl, kLcrDlab);
  uart.WritePort(base + kDivisorLow, 0x01);
  uart.WritePort(base + kInterruptEnable, 0x00);  // divisor high byte while DLAB = 1
  uart.WritePort(base + kLineControl, kLcrBreak | kLcr8N1);
  uart.WritePort(base + kFifoControl, kFcrEnableAndClear);
  uart.WritePort(base + kModemControl, kMcrOut2);
}

void SetLines(IcspLines& lines, uint16_t base, bool dtr, bool rts) {
  const uint8_t value = (dtr ? kMcrClock : 0) | (rts ? kMcrDataOut : 0);
  lines.uart.WritePort(base + kModemControl, value);
}

// A voltage switch is never left waiting in a batch: the chip's programming
// voltage is on or off when the call returns.
void SetPower(IcspLines& lines, uint16_t base, bool on) {
  if (on) {
    lines.uart.WritePort(base + kLineControl, kLcrBreak | kLcr8N1);
  } else {
    lines.uart.WritePort(base + kLineControl, kLcr8N1);
    SetLines(lines, base, false, false);
  }
  FinishLines(lines);
}

bool ReadDataLine(IcspLines& lines, uint16_t base) {
  return (lines.uart.ReadPort(base + kModemStatus) & kMsrDataIn) != 0;
}

void ClockBit(IcspLines& lines, uint16_t base, bool bit) {
  SetLines(lines, base, true, bit);
  HoldLines(lines, lines.timing.Time1);
  SetLines(lines, base, false, bit);
  HoldLines(lines, lines.timing.Time1);
}

void HoldLines(IcspLines& lines, int32_t n) {
  if (n <= 0) return;
  if (lines.uart.Batches()) {
    lines.uart.HoldLines(n);
  } else {
    WaitUnits(lines.time, n);
  }
}

void PauseLines(IcspLines& lines, int32_t n) {
  FinishLines(lines);
  WaitUnits(lines.time, n);
}

void QueueDataLineRead(IcspLines& lines, uint16_t base, uint8_t* msr) {
  lines.uart.QueueRead(base + kModemStatus, msr);
}

void FinishLines(IcspLines& lines) {
  if (lines.uart.Batches()) lines.uart.Flush();
}

void EnterProgramMode(IcspLines& lines, uint16_t base) {
  SetPower(lines, base, false);
  PauseLines(lines, lines.timing.Time3);
  SetPower(lines, base, true);
  PauseLines(lines, lines.timing.Time3);
}

}  // namespace brantok
