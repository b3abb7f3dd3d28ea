// The UART as brantok sees it: 8-bit registers at I/O addresses base + offset
// (8250 family map). The line driver speaks only this; backends give the effects.
#pragma once

#include <cstdint>

namespace brantok {

// Register offsets from PortBase.
enum UartRegister : uint16_t {
  kDivisorLow = 0,       // DLL while DLAB = 1
  kInterruptEnable = 1,  // IER, or DLM while DLAB = 1
  kFifoControl = 2,      // FCR, written only
  kLineControl = 3,      // LCR
  kModemControl = 4,     // MCR
  kModemStatus = 6,      // MSR
};

class UartRegisters {
 public:
  virtual ~UartRegisters() = default;
  virtual void WritePort(uint16_t address, uint8_t value) = 0;
  virtual uint8_t ReadPort(uint16_t address) = 0;

  // A backend whose line changes travel in transfers (a USB adapter) gathers
  // the accesses of whole ICSP commands and carries them out together. It
  // says so with Batches(); the line driver then hands it the short waits
  // between two line changes (HoldLines) instead of waiting itself, queues
  // its reads (QueueRead), and calls Flush before a long wait, before it
  // needs what it read, and after every switch of the programming voltage.
  // Every other backend carries out each access at once, and these are the
  // plain wait and read.
  virtual bool Batches() const { return false; }
  // The lines stay as they are for n delay units (n > 0).
  virtual void HoldLines(int32_t n) { (void)n; }
  // Reads address at this point of the sequence; *value holds the result
  // once Flush returned (at once for a backend that does not batch).
  virtual void QueueRead(uint16_t address, uint8_t* value) { *value = ReadPort(address); }
  // Carries out everything gathered so far.
  virtual void Flush() {}
  // The lines no longer reach the chip (an adapter pulled out): nothing read
  // since is what the chip said.
  virtual bool LinesLost() const { return false; }
};

}  // namespace brantok
