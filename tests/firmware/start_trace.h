// Comparing how a program starts: burned directly, or loaded through the
// firmware and started from its slot. The program's PCs (the slot read as
// words 0-3) and its port writes in its first milliseconds must be the same.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpsim_run.h"

namespace firmware_test {

// The whole program memory erased, the program over it: burned directly.
HexBytes Burned(const HexBytes& program);

// How long the starts are compared: 28 ms at 20 MHz.
constexpr double kCompareCycles = 140000;
// The registers whose writes are compared.
const std::vector<std::string>& ComparedPorts();

// The run of `program` burned directly into `processor`, traced for the comparison.
GpsimRun BurnedRun(const std::string& processor, const HexBytes& program);

struct StartTrace {
  std::vector<int> pcs;
  std::vector<std::pair<std::string, int>> ports;
};

// The program's PCs (the slot read as words 0-3, its two jumps left out) and
// port writes in the first kCompareCycles after it started at `start`.
StartTrace TraceFrom(const GpsimResult& r, uint64_t start);

// The cycle at which the program's first word ran from the slot; 0 if never.
uint64_t SlotStart(const GpsimResult& r);

// `through` (traced from the firmware's start) starts as `direct` (burned).
void ExpectStartsAsBurned(const GpsimResult& direct, const GpsimResult& through);

}  // namespace firmware_test
