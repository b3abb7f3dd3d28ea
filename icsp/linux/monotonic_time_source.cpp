#include "monotonic_time_source.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace brantok {

namespace {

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
// late; the minimum keeps the wake-up within the spun tail. Per thread.
void UseMinimalTimerSlack() {
  thread_local bool done = false;
  if (!done) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    done = true;
  }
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
  const int64_t deadline = NowNanoseconds() + unit_ns_ * n;
  if (unit_ns_ * n > kSleepAboveNanoseconds) {
    UseMinimalTimerSlack();
    const timespec wake = ToTimespec(deadline - kSpinNanoseconds);
    // Interrupted sleeps resume towards the same absolute time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  SpinUntil(deadline);
}

int MonotonicTimeSource::SecondsOfDay() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return static_cast<int>(now % 60);
  return local.tm_sec;
}

}  // namespace brantok
