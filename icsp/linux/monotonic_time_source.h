// brantok's delay unit on Linux: a busy wait of constant length on the
// monotonic clock, short enough (5 us) that the calibration gives a clock
// half period near 40 us. Waits longer than a few units (the clock's half
// periods included) sleep for most of their length, with the thread's timer
// slack cut to the minimum, and spin only the last few microseconds, so they
// still last their n units without burning the CPU.
#pragma once

#include <cstdint>

#include "time_source.h"

namespace brantok {

class MonotonicTimeSource : public TimeSource {
 public:
  static constexpr int64_t kDefaultUnitNanoseconds = 5'000;
  // Waits longer than this sleep until kSpinNanoseconds before their end and
  // spin the rest: the scheduler's wake-up delay (a few microseconds once the
  // timer slack is minimal) falls inside the spun part and does not lengthen
  // the wait.
  static constexpr int64_t kSleepAboveNanoseconds = 20'000;
  static constexpr int64_t kSpinNanoseconds = 10'000;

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
