#include "paced_virtual_time.h"

#include <time.h>

#include <cerrno>

#include "monotonic_time_source.h"

namespace brantok {

PacedVirtualTime::PacedVirtualTime(sim::VirtualClock& clock, double speed,
                                   int64_t start_second_of_day)
    : sim::VirtualTimeSource(clock, kDefaultUnitNanoseconds, start_second_of_day),
      clock_(clock),
      speed_(speed > 0 ? speed : 1.0),
      real_start_ns_(MonotonicTimeSource::NowNanoseconds()),
      virtual_start_ns_(clock.NowNanoseconds()) {}

void PacedVirtualTime::DelayUnit() {
  sim::VirtualTimeSource::DelayUnit();
  Pace();
}

void PacedVirtualTime::DelayUnits(int32_t n) {
  sim::VirtualTimeSource::DelayUnits(n);
  Pace();
}

int PacedVirtualTime::SecondsOfDay() {
  const int seconds = sim::VirtualTimeSource::SecondsOfDay();
  Pace();
  return seconds;
}

void PacedVirtualTime::Pace() {
  const double virtual_elapsed = static_cast<double>(clock_.NowNanoseconds() - virtual_start_ns_);
  const int64_t target = real_start_ns_ + static_cast<int64_t>(virtual_elapsed / speed_);
  const int64_t now = MonotonicTimeSource::NowNanoseconds();
  // Fallen behind (a pause, a slow terminal): go on from here instead of
  // racing to catch up.
  if (now - target > kCatchUpBelowNanoseconds) real_start_ns_ += now - target;
  if (target - now < kSleepAboveNanoseconds) return;
  timespec wake{};
  wake.tv_sec = static_cast<time_t>(target / 1'000'000'000);
  wake.tv_nsec = static_cast<long>(target % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
}

}  // namespace brantok
