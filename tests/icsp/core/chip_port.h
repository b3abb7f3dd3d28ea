// How a test's run reaches the simulated chip: straight through the serial
// port's registers that the chip simulator answers, or, in the builds with
// BRANTOK_TEST_ON_FTDI, through the FT232R bit-bang backend and a simulated
// FT232R whose pins drive the same module. The FT232R's own breaches are
// checked when the port goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pic16f87x/virtual_time.h"
#include "uart_registers.h"

#ifdef BRANTOK_TEST_ON_FTDI
#include "ft232r/simulated_ft232r.h"
#include "ftdi_bitbang_registers.h"
#endif

namespace brantok_test {

class ChipPort {
 public:
  // module: what answers at the COM2 registers (the chip, or a recorder in front of it).
  ChipPort(brantok::UartRegisters& module, sim::VirtualClock& clock, uint16_t base = 0x2F8)
#ifdef BRANTOK_TEST_ON_FTDI
      : ft232r_(module, base, clock),
        lines_(ft232r_, sim::VirtualTimeSource::kDefaultUnitNanoseconds) {
    EXPECT_EQ(lines_.Open(brantok::FtdiSelector{}), 0) << lines_.error();
  }
  ~ChipPort() {
    EXPECT_EQ(ft232r_.violations(), std::vector<std::string>{});
  }
  brantok::UartRegisters* registers() {
    return &lines_;
  }
  static constexpr bool kOnFtdi = true;
  sim::SimulatedFt232r& ft232r() {
    return ft232r_;
  }
  brantok::FtdiBitbangRegisters& lines() {
    return lines_;
  }

 private:
  sim::SimulatedFt232r ft232r_;
  brantok::FtdiBitbangRegisters lines_;
#else
      : module_(module) {
    (void)clock;
    (void)base;
  }
  brantok::UartRegisters* registers() {
    return &module_;
  }
  static constexpr bool kOnFtdi = false;

 private:
  brantok::UartRegisters& module_;
#endif
};

}  // namespace brantok_test
