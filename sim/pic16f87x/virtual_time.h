// Virtual time for tests and demos: a clock that moves only when told, and a
// TimeSource whose delay unit advances that clock by a fixed length.
#pragma once

#include <cstdint>

#include "time_source.h"

namespace sim {

// Where the chip simulator reads "now" from, in nanoseconds.
class TimeBase {
 public:
  virtual ~TimeBase() = default;
  virtual int64_t NowNanoseconds() const = 0;
};

class VirtualClock : public TimeBase {
 public:
  int64_t NowNanoseconds() const override { return now_ns_; }
  void Advance(int64_t nanoseconds) {
    if (nanoseconds > 0) now_ns_ += nanoseconds;
  }

 private:
  int64_t now_ns_ = 0;
};

// brantok's delay unit in virtual time. The time of day starts at
// start_second_of_day (seconds since midnight) when the clock reads 0. Reading
// the time of day costs a little virtual time too (1 us), as it does on a real
// machine; without it a loop that polls the seconds would never see them move.
class VirtualTimeSource : public brantok::TimeSource {
 public:
  static constexpr int64_t kDefaultUnitNanoseconds = 5'000;  // 5 us
  static constexpr int64_t kTimeOfDayReadNanoseconds = 1'000;

  explicit VirtualTimeSource(VirtualClock& clock,
                             int64_t unit_nanoseconds = kDefaultUnitNanoseconds,
                             int64_t start_second_of_day = 0)
      : clock_(clock), unit_ns_(unit_nanoseconds), start_ns_(start_second_of_day * 1'000'000'000) {}

  void DelayUnit() override;
  void DelayUnits(int32_t n) override;
  int SecondsOfDay() override;

  void set_unit_nanoseconds(int64_t nanoseconds) { unit_ns_ = nanoseconds; }
  int64_t unit_nanoseconds() const { return unit_ns_; }
  // Delay units spent so far (DelayUnit calls plus the n of DelayUnits calls).
  int64_t units_spent() const { return units_spent_; }
  int64_t seconds_of_day_reads() const { return seconds_reads_; }

 private:
  VirtualClock& clock_;
  int64_t unit_ns_;
  int64_t start_ns_;
  int64_t units_spent_ = 0;
  int64_t seconds_reads_ = 0;
};

}  // namespace sim
