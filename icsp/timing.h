// brantok's waits: the calibration of the delay unit against the time of day,
// and the three wait lengths derived from it. Every wait on the ICSP lines is a
// whole number of delay units.
#pragma once

#include <cstdint>

#include "time_source.h"

namespace brantok {

// Wait lengths in delay units, each at least 1.
struct Timing {
  int32_t Time1 = 1;  // half an ICSP clock cycle (about 40 us)
  int32_t Time2 = 1;  // one programming or erase cycle (about 16 ms)
  int32_t Time3 = 1;  // after a switch of the programming voltage (about 20 ms)
};

// Factors that turn the calibration count into the waits: a wait of factor f
// lasts about f x 2 us whatever the real length of a delay unit.
constexpr int32_t kTime1Factor = 20;
constexpr int32_t kTime2Factor = 8000;
constexpr int32_t kTime3Factor = 10000;
// Delay units counted between two readings of the time of day.
constexpr int32_t kCalibrationBatch = 100;

// The integer nearest to count x factor / 1 000 000, computed exactly; a value
// halfway between two integers goes to the even one. Never less than 1.
int32_t ScaledWait(int32_t calibration_count, int32_t factor);
Timing DeriveTiming(int32_t calibration_count);

// Counts delay units over two whole seconds of the time of day, after
// synchronising to a change of the seconds field. A multiple of 100.
int32_t CalibrateDelay(TimeSource& time);

// n delay units; nothing for n <= 0.
void WaitUnits(TimeSource& time, int32_t n);

}  // namespace brantok
