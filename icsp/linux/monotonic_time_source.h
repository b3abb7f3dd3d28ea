// brantok's delay unit on Linux: a busy wait of constant length on the
// monotonic clock, short enough (5 us) that the calibration gives a clock
// half period near 40 us. Long waits sleep for most of their length and spin
// only the rest, so they still last their n units without burning the CPU.
#pragma once

#include <cstdint>

#include "time_source.h"

namespace brantok {

class MonotonicTimeSource : public TimeSource {
 public:
  static constexpr int64_t kDefaultUnitNanoseconds = 5'000;
  // Waits longer than this sleep; the last kSpinNanoseconds are spun so that a
  // late wake-up of the scheduler cannot shorten the wait.
  static constexpr int64_t kSleepAboveNanoseconds = 500'000;
  static constexpr int64_t kSpinNanoseconds = 200'000;

  explicit MonotonicTimeSource(int64_t unit_nanoseconds = kDefaultUnitNanoseconds)
      : unit_ns_(unit_nanoseconds) {}

  void DelayUnit() override;
  void DelayUnits(int32_t n) override;
  // The seconds field of the local time of day.
  int SecondsOfDay() override;

  int64_t unit_nanoseconds() const { return unit_ns_; }
  static int64_t NowNanoseconds();  // CLOCK_MONOTONIC

 private:
  int64_t unit_ns_;
};

}  // namespace brantok
