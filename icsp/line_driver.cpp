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

void SetPower(IcspLines& lines, uint16_t base, bool on) {
  if (on) {
    lines.uart.WritePort(base + kLineControl, kLcrBreak | kLcr8N1);
    return;
  }
  lines.uart.WritePort(base + kLineControl, kLcr8N1);
  SetLines(lines, base, false, false);
}

bool ReadDataLine(IcspLines& lines, uint16_t base) {
  return (lines.uart.ReadPort(base + kModemStatus) & kMsrDataIn) != 0;
}

void ClockBit(IcspLines& lines, uint16_t base, bool bit) {
  SetLines(lines, base, true, bit);
  WaitUnits(lines.time, lines.timing.Time1);
  SetLines(lines, base, false, bit);
  WaitUnits(lines.time, lines.timing.Time1);
}

void EnterProgramMode(IcspLines& lines, uint16_t base) {
  SetPower(lines, base, false);
  WaitUnits(lines.time, lines.timing.Time3);
  SetPower(lines, base, true);
  WaitUnits(lines.time, lines.timing.Time3);
}

}  // namespace brantok
