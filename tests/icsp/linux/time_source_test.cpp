// Virtual time for tests and demos, and the Linux delay unit.
#include <gtest/gtest.h>

#include "monotonic_time_source.h"
#include "pic16f87x/virtual_time.h"

namespace {

TEST(VirtualTimeSourceTest, DelayUnitsAdvanceTheSharedClock) {
  sim::VirtualClock clock;
  sim::VirtualTimeSource time(clock, 5'000);
  time.DelayUnit();
  EXPECT_EQ(clock.NowNanoseconds(), 5'000);
  time.DelayUnits(10);
  EXPECT_EQ(clock.NowNanoseconds(), 55'000);
  time.DelayUnits(0);
  time.DelayUnits(-3);
  EXPECT_EQ(clock.NowNanoseconds(), 55'000);
  EXPECT_EQ(time.units_spent(), 11);
}

TEST(VirtualTimeSourceTest, SecondsOfDayComeFromVirtualTimeAndReadingCostsAMicrosecond) {
  sim::VirtualClock clock;
  sim::VirtualTimeSource time(clock, 5'000, 12 * 3600 + 58);  // 12:00:58
  EXPECT_EQ(time.SecondsOfDay(), 58);
  EXPECT_EQ(clock.NowNanoseconds(), 1'000);
  clock.Advance(2'000'000'000);
  EXPECT_EQ(time.SecondsOfDay(), 0);  // the minute turned over
  // A loop that only polls the seconds still sees them change.
  const int start = time.SecondsOfDay();
  int reads = 0;
  while (time.SecondsOfDay() == start) ++reads;
  EXPECT_GT(reads, 0);
  EXPECT_LE(reads, 1'000'000);
}

TEST(MonotonicTimeSourceTest, WaitsLastAtLeastTheirUnits) {
  brantok::MonotonicTimeSource time;
  const int64_t start = brantok::MonotonicTimeSource::NowNanoseconds();
  time.DelayUnit();
  EXPECT_GE(brantok::MonotonicTimeSource::NowNanoseconds() - start, time.unit_nanoseconds());
  // Short waits spin, long ones sleep first; both last at least n units.
  for (int32_t n : {10, 400}) {
    const int64_t before = brantok::MonotonicTimeSource::NowNanoseconds();
    time.DelayUnits(n);
    EXPECT_GE(brantok::MonotonicTimeSource::NowNanoseconds() - before, n * time.unit_nanoseconds());
  }
  // Measured lateness: the waits still last their units, whatever it came to.
  time.MeasureWakeLateness();
  EXPECT_GE(time.wake_lateness_nanoseconds(), 0);
  EXPECT_LE(time.wake_lateness_nanoseconds(),
            brantok::MonotonicTimeSource::kLatenessCapNanoseconds);
  for (int32_t n : {1, 8, 16, 100, 4000}) {
    const int64_t before = brantok::MonotonicTimeSource::NowNanoseconds();
    time.DelayUnits(n);
    EXPECT_GE(brantok::MonotonicTimeSource::NowNanoseconds() - before, n * time.unit_nanoseconds())
        << n;
  }
  const int seconds = time.SecondsOfDay();
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 60);  // 60 only in a leap second
}

}  // namespace
