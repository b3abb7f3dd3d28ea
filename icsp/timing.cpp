#include "timing.h"

namespace brantok {

int32_t ScaledWait(int32_t calibration_count, int32_t factor) {
  constexpr int64_t kScale = 1'000'000;
  const int64_t product = static_cast<int64_t>(calibration_count) * factor;
  if (product <= 0) return 1;
  int64_t quotient = product / kScale;
  const int64_t twice_remainder = 2 * (product % kScale);
  if (twice_remainder > kScale || (twice_remainder == kScale && quotient % 2 != 0)) ++quotient;
  if (quotient <= 0) return 1;
  if (quotient > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(quotient);
}

Timing DeriveTiming(int32_t calibration_count) {
  Timing t;
  t.Time1 = ScaledWait(calibration_count, kTime1Factor);
  t.Time2 = ScaledWait(calibration_count, kTime2Factor);
  t.Time3 = ScaledWait(calibration_count, kTime3Factor);
  return t;
}

namespace {

// One batch: read the seconds, then run a batch of delay units.
int CountBatch(TimeSource& time, int32_t& count) {
  const int seconds = time.SecondsOfDay();
  for (int32_t i = 0; i < kCalibrationBatch; ++i) {
    time.DelayUnit();
    ++count;
  }
  return seconds;
}

}  // namespace

int32_t CalibrateDelay(TimeSource& time) {
  int32_t count = 0;
  int s = time.SecondsOfDay();
  int prev = s;
  // Synchronise to the next change of the seconds field, so that a partial
  // second at the start is not counted.
  while (prev == s) prev = time.SecondsOfDay();
  s = prev;
  // Two counting phases of one second each; the batch whose reading shows the
  // next second is still run to its end.
  for (int phase = 0; phase < 2; ++phase) {
    while (s == prev) s = CountBatch(time, count);
    prev = s;
  }
  return count;
}

void WaitUnits(TimeSource& time, int32_t n) {
  if (n <= 0) return;
  time.DelayUnits(n);
}

}  // namespace brantok
