#include "pic16f87x/virtual_time.h"

namespace sim {

void VirtualTimeSource::DelayUnit() {
  clock_.Advance(unit_ns_);
  ++units_spent_;
}

void VirtualTimeSource::DelayUnits(int32_t n) {
  if (n <= 0) return;
  clock_.Advance(unit_ns_ * n);
  units_spent_ += n;
}

int VirtualTimeSource::SecondsOfDay() {
  clock_.Advance(kTimeOfDayReadNanoseconds);
  ++seconds_reads_;
  return static_cast<int>(((start_ns_ + clock_.NowNanoseconds()) / 1'000'000'000) % 60);
}

}  // namespace sim
