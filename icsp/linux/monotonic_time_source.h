// brantok's delay unit on Linux: a busy wait of constant length on the
// monotonic clock, short enough (5 us) that the calibration gives a clock
// half period near 40 us.
//
// Waits of several units sleep for the part of their length that leaves room
// for the sleep's wake-up lateness and spin the rest, so they last their n
// units also on a loaded machine, where a sleep wakes tens of microseconds
// late, without holding the CPU through the long waits. The lateness is
// measured at start-up (MeasureWakeLateness, beside the calibration) and
// followed from every sleep made afterwards; a wait too short to leave room
// for it is spun whole. The thread's timer slack is cut to the minimum.
#pragma once

#include <cstdint>

#include "time_source.h"

namespace brantok {

class MonotonicTimeSource : public TimeSource {
 public:
  static constexpr int64_t kDefaultUnitNanoseconds = 5'000;
  // Assumed before anything was measured: enough for a busy machine.
  static constexpr int64_t kDefaultWakeLatenessNanoseconds = 60'000;
  // Spun beyond the expected wake-up, for the spread of the wake-ups.
  static constexpr int64_t kSpinMarginNanoseconds = 5'000;
  // A sleep shorter than this costs more than it saves.
  static constexpr int64_t kShortestSleepNanoseconds = 15'000;
  // The lateness is never taken above this, so the long waits (a programming
  // cycle, the settling after a voltage switch: milliseconds) always sleep.
  static constexpr int64_t kLatenessCapNanoseconds = 2'000'000;
  // Sleeps from this length up are long: they wake later (the processor has
  // gone idle), so their lateness is followed apart from the short ones'.
  static constexpr int64_t kLongSleepNanoseconds = 1'000'000;

  explicit MonotonicTimeSource(int64_t unit_nanoseconds = kDefaultUnitNanoseconds)
      : unit_ns_(unit_nanoseconds) {}

  void DelayUnit() override;
  void DelayUnits(int32_t n) override;
  // The seconds field of the local time of day.
  int SecondsOfDay() override;

  // Sleeps a few hundred times briefly (about 20 ms in all) and takes the
  // lateness that nine in ten wake-ups stay within. Call once, on the thread
  // that waits, before the first waits.
  void MeasureWakeLateness();
  // The lateness the short waits (up to a millisecond or so) leave room for now.
  int64_t wake_lateness_nanoseconds() const { return lateness_ns_[0]; }
  // The same for the long waits.
  int64_t long_wake_lateness_nanoseconds() const { return lateness_ns_[1]; }

  int64_t unit_nanoseconds() const { return unit_ns_; }
  static int64_t NowNanoseconds();  // CLOCK_MONOTONIC

 private:
  // Follows the lateness from one sleep, towards the lateness that nine in ten
  // of the recent wake-ups stay within.
  static void Observe(int64_t& estimate_ns, int64_t lateness_ns);

  int64_t unit_ns_;
  // Short sleeps, long sleeps.
  int64_t lateness_ns_[2] = {kDefaultWakeLatenessNanoseconds, kDefaultWakeLatenessNanoseconds};
};

}  // namespace brantok
