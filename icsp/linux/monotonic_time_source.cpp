#include "monotonic_time_source.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace brantok {

namespace {

constexpr int64_t kLatenessStepNanoseconds = 200;

void SpinUntil(int64_t deadline_ns) {
  while (MonotonicTimeSource::NowNanoseconds() < deadline_ns) {
  }
}

timespec ToTimespec(int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return t;
}

// Timer slack (50 us by default) would make every short sleep wake that much
// late. Per thread.
void UseMinimalTimerSlack() {
  thread_local bool done = false;
  if (!done) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    done = true;
  }
}

// Sleeps until `wake_ns`; returns how late it woke.
int64_t SleepUntil(int64_t wake_ns) {
  const timespec wake = ToTimespec(wake_ns);
  // Interrupted sleeps resume towards the same absolute time.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
  return MonotonicTimeSource::NowNanoseconds() - wake_ns;
}

}  // namespace

int64_t MonotonicTimeSource::NowNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void MonotonicTimeSource::DelayUnit() {
  SpinUntil(NowNanoseconds() + unit_ns_);
}

void MonotonicTimeSource::DelayUnits(int32_t n) {
  if (n <= 0) return;
  const int64_t length = unit_ns_ * n;
  const int64_t deadline = NowNanoseconds() + length;
  int64_t& lateness = lateness_ns_[length >= kLongSleepNanoseconds ? 1 : 0];
  const int64_t room = lateness + kSpinMarginNanoseconds;
  if (length - room >= kShortestSleepNanoseconds) {
    UseMinimalTimerSlack();
    Observe(lateness, SleepUntil(deadline - room));
  }
  SpinUntil(deadline);
}

void MonotonicTimeSource::Observe(int64_t& estimate_ns, int64_t lateness_ns) {
  // A step up for a wake-up above the estimate, a ninth of it down for one
  // below: the estimate settles where nine in ten wake-ups stay below it,
  // however far the others stray (a preempted sleep moves it one step).
  if (lateness_ns > estimate_ns) {
    estimate_ns = std::min(estimate_ns + 9 * kLatenessStepNanoseconds, kLatenessCapNanoseconds);
  } else {
    estimate_ns = std::max<int64_t>(estimate_ns - kLatenessStepNanoseconds, 0);
  }
}

void MonotonicTimeSource::MeasureWakeLateness() {
  UseMinimalTimerSlack();
  constexpr int kSleeps = 300;
  constexpr int64_t kSleepNanoseconds = 20'000;
  std::vector<int64_t> late;
  late.reserve(kSleeps);
  for (int i = 0; i < kSleeps; ++i)
    late.push_back(SleepUntil(NowNanoseconds() + kSleepNanoseconds));
  std::sort(late.begin(), late.end());
  lateness_ns_[0] = std::clamp<int64_t>(late[late.size() * 9 / 10], 0, kLatenessCapNanoseconds);
}

int MonotonicTimeSource::SecondsOfDay() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return static_cast<int>(now % 60);
  return local.tm_sec;
}

}  // namespace brantok
