// The UART as brantok sees it: 8-bit registers at I/O addresses base + offset
// (8250 family map). The line driver speaks only this; backends give the effects.
#pragma once

#include <cstdint>

namespace brantok {

// Register offsets from PortBase.
enum UartRegister : uint16_t {
  kDivisorLow = 0,  // DLL while DLAB = 1
  kInterruptEnable = 1,  // IER, or DLM while DLAB = 1
  kFifoControl = 2,  // FCR, written only
  kLineControl = 3,  // LCR
  kModemControl = 4,  // MCR
  kModemStatus = 6,  // MSR
};

class UartRegisters {
 public:
  virtual ~UartRegisters() = default;
  virtual void WritePort(uint16_t address, uint8_t value) = 0;
  virtual uint8_t ReadPort(uint16_t address) = 0;
};

}  // namespace brantok
