// Calibration of the delay unit and the waits derived from it.
#include "timing.h"

#include <gtest/gtest.h>

#include "icsp_fakes.h"

namespace brantok_test {
namespace {

TEST(DeriveTiming, RoundsToNearestWithHalvesToEvenAndAtLeastOne) {
  struct Case {
    int32_t count, time1, time2, time3;
  };
  const Case cases[] = {
      {2000, 1, 16, 20},        // 0.04 rounds to 0, raised to 1
      {2100, 1, 17, 21},        // 16.8 -> 17
      {2200, 1, 18, 22},        // 17.6 -> 18
      {200, 1, 2, 2},           // 1.6 -> 2
      {125000, 2, 1000, 1250},  // 2.5 goes to the even 2
      {75000, 2, 600, 750},     // 1.5 goes to the even 2
      {62500, 1, 500, 625},     // 1.25 -> 1
      {1875, 1, 15, 19},        // 15.0 and 18.75
      {0, 1, 1, 1},
      {-500, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const brantok::Timing t = brantok::DeriveTiming(c.count);
    EXPECT_EQ(t.Time1, c.time1) << c.count;
    EXPECT_EQ(t.Time2, c.time2) << c.count;
    EXPECT_EQ(t.Time3, c.time3) << c.count;
  }
}

TEST(ScaledWait, HalfwayCasesOfBothParities) {
  // 187500 x 8000 / 1e6 = 1500 exactly; 62500 x 20 / 1e6 = 1.25; 3 x 500000 / 1e6 = 1.5
  EXPECT_EQ(brantok::ScaledWait(187500, 8000), 1500);
  EXPECT_EQ(brantok::ScaledWait(3, 500000), 2);  // 1.5 -> 2
  EXPECT_EQ(brantok::ScaledWait(5, 500000), 2);  // 2.5 -> 2
  EXPECT_EQ(brantok::ScaledWait(7, 500000), 4);  // 3.5 -> 4
  EXPECT_EQ(brantok::ScaledWait(1, 500001), 1);  // just above a half of 1 -> 1
}

TEST(WaitUnits, MakesExactlyTheGivenNumberOfUnits) {
  struct Case {
    int32_t n;
    int64_t units;
  };
  for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{1, 1}, Case{37, 37}}) {
    Recorder rec;
    brantok::WaitUnits(rec, c.n);
    EXPECT_EQ(rec.units, c.units) << c.n;
  }
}

// A delay unit of 1 ms: the first interval runs 11 batches of 100 (the batch
// that first reads the next second still runs), the second 10 more.
TEST(CalibrateDelay, CountsTwoWholeSecondsAfterTheFirstChange) {
  CalibrationClock clock(1000, 250'000);
  EXPECT_EQ(brantok::CalibrateDelay(clock), 2100);
}

TEST(CalibrateDelay, StartJustBeforeASecondsChangeIsAbsorbedBySynchronising) {
  CalibrationClock early(1000, 999'990);
  CalibrationClock mid(1000, 500'000);
  const int32_t from_early = brantok::CalibrateDelay(early);
  EXPECT_EQ(from_early, brantok::CalibrateDelay(mid));
  EXPECT_EQ(from_early % 100, 0);
  // The count covers at least two seconds from the first change (at 1 s).
  EXPECT_GE(early.now_us(), 3'000'000);
  EXPECT_LT(early.now_us(), 3'000'000 + 2 * 100'100);
}

TEST(CalibrateDelay, LongDelayUnitStillEndsAfterThreeBatches) {
  // A unit of a whole second: every batch outlasts a second. The first batch
  // reads the second it synchronised to, the next two each read a new one.
  CalibrationClock clock(1'000'000, 0);
  const int32_t count = brantok::CalibrateDelay(clock);
  EXPECT_EQ(count, 300);
  const brantok::Timing t = brantok::DeriveTiming(count);
  EXPECT_EQ(t.Time1, 1);
  EXPECT_EQ(t.Time2, 2);
  EXPECT_EQ(t.Time3, 3);
}

TEST(CalibrateDelay, FastUnitScalesTheWaitsToRealTime) {
  CalibrationClock clock(5, 100'000);  // 5 us per unit
  const int32_t count = brantok::CalibrateDelay(clock);
  // Two seconds of units, plus one or two batches, less the time of the readings.
  EXPECT_GT(count * 5, 1'950'000);
  EXPECT_LE(count * 5, 2'001'000);
  const brantok::Timing t = brantok::DeriveTiming(count);
  EXPECT_EQ(t.Time1, 8);  // about 40 us in units of 5 us
}

}  // namespace
}  // namespace brantok_test
