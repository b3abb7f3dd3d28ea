// The UART line driver: the chip's ICSP clock, data and programming voltage
// carried by a PC UART's DTR, RTS, DSR and break condition, driven register by
// register. Everything above reaches the lines only through these operations.
#pragma once

#include <cstdint>
#include <string_view>

#include "time_source.h"
#include "timing.h"
#include "uart_registers.h"

namespace brantok {

// The UART, the delay unit and the calibrated waits that the ICSP operations use.
struct IcspLines {
  UartRegisters& uart;
  TimeSource& time;
  Timing timing;
};

// Register bits.
constexpr uint8_t kMcrClock = 0x01;    // DTR: ICSP clock (RB6)
constexpr uint8_t kMcrDataOut = 0x02;  // RTS: data to the chip (RB7)
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMsrDataIn = 0x20;  // DSR: data from the chip (RB7)
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLcrBreak = 0x40;  // programming voltage on MCLR/VPP
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kFcrEnableAndClear = 0xC7;

// The known COM ports and their I/O bases.
constexpr int kComPortCount = 4;
constexpr uint16_t kComPortBases[kComPortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// The base of COM port com (1..4), or 0 for any other number.
uint16_t PortBaseForCom(int com);
// The base selected by a port parameter, which must be exactly "1" to "4"; 0 otherwise.
uint16_t PortBaseForParameter(std::string_view text);

void InitUart(IcspLines& lines, uint16_t base);
void SetLines(IcspLines& lines, uint16_t base, bool dtr, bool rts);
void SetPower(IcspLines& lines, uint16_t base, bool on);
bool ReadDataLine(IcspLines& lines, uint16_t base);
// One clock cycle: clock up with the data bit, Time1, clock down, Time1.
void ClockBit(IcspLines& lines, uint16_t base, bool bit);
// The lines held as they are for n delay units: a wait, or for a backend that
// batches, part of its transfer. Nothing for n <= 0.
void HoldLines(IcspLines& lines, int32_t n);
// A wait of milliseconds (a programming cycle, the settling after a voltage
// switch): what a batching backend has gathered goes out first, then the wait.
void PauseLines(IcspLines& lines, int32_t n);
// The data line sampled at this point of the sequence: *msr holds the modem
// status once FinishLines returned (at once for a backend that does not batch).
void QueueDataLineRead(IcspLines& lines, uint16_t base, uint8_t* msr);
// Carries out what a batching backend has gathered.
void FinishLines(IcspLines& lines);
// Power cycle into programming mode; the chip's address counter restarts at 0.
void EnterProgramMode(IcspLines& lines, uint16_t base);

}  // namespace brantok
