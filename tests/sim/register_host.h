// A hand-written host for the chip simulator: drives the UART registers bit by
// bit the way the ICSP wire protocol wants, in virtual time, independently of
// brantok's own line driver.
#pragma once

#include <cstdint>

#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"

namespace sim_test {

class RegisterHost {
 public:
  static constexpr uint16_t kBase = 0x2F8;

  RegisterHost(sim::Pic16f87xSimulator& chip, sim::VirtualTimeSource& time)
      : chip_(chip), time_(time) {}

  int32_t half_period_units = 8;    // 40 us at 5 us a unit
  int32_t vpp_wait_units = 4000;    // 20 ms
  int32_t cycle_wait_units = 3200;  // 16 ms

  void Lines(bool clock, bool data) {
    chip_.WritePort(kBase + 4, static_cast<uint8_t>((clock ? 1 : 0) | (data ? 2 : 0)));
  }
  void Power(bool on) {
    chip_.WritePort(kBase + 3, on ? 0x43 : 0x03);
    if (!on) Lines(false, false);
  }
  void Wait(int32_t units) { time_.DelayUnits(units); }
  void EnterProgramMode() {
    Power(false);
    Wait(vpp_wait_units);
    Power(true);
    Wait(vpp_wait_units);
  }
  void Bit(bool value) {
    Lines(true, value);
    Wait(half_period_units);
    Lines(false, value);
    Wait(half_period_units);
  }
  bool DataIn() { return (chip_.ReadPort(kBase + 6) & 0x20) != 0; }
  void Command(int code) {
    Wait(half_period_units);
    for (int k = 0; k < 6; ++k) Bit(((code >> k) & 1) != 0);
    Lines(false, true);
    Wait(2 * half_period_units);
  }
  void Load(uint16_t value) {
    Bit(true);
    for (int k = 0; k < 14; ++k) Bit(((value >> k) & 1) != 0);
    Bit(true);
  }
  uint16_t Read() {
    uint16_t value = 0;
    Bit(true);
    for (int k = 0; k < 14; ++k) {
      Bit(true);
      if (DataIn()) value = static_cast<uint16_t>(value | (1u << k));
    }
    Bit(true);
    return value;
  }
  // Compound steps.
  void ProgramWord(uint16_t value) {
    Command(2);
    Load(value);
    Command(8);
    Wait(cycle_wait_units);
  }
  void ProgramEeprom(uint16_t value) {
    Command(3);
    Load(value);
    Command(8);
    Wait(cycle_wait_units);
  }
  uint16_t ReadProgram() {
    Command(4);
    return Read();
  }
  uint16_t ReadEeprom() {
    Command(5);
    return Read();
  }
  void Increment(int times = 1) {
    for (int i = 0; i < times; ++i) Command(6);
  }
  void ToConfiguration() {
    Command(0);
    Load(0x3FFF);
  }
  // The A parts: one aligned block of eight words through the latches.
  void ProgramBlock(const uint16_t (&words)[8]) {
    for (int i = 0; i < 8; ++i) {
      if (i > 0) Increment();
      Command(2);
      Load(words[i]);
    }
    Command(8);
    Wait(cycle_wait_units);
  }
  void ChipErase() {
    ToConfiguration();
    Command(31);
    Wait(cycle_wait_units);
  }
  void BulkErase() {
    ToConfiguration();
    Increment(7);
    Command(1);
    Command(7);
    Command(8);
    Wait(cycle_wait_units);
    Command(1);
    Command(7);
  }

 private:
  sim::Pic16f87xSimulator& chip_;
  sim::VirtualTimeSource& time_;
};

}  // namespace sim_test
