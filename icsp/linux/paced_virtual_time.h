// Virtual time that also passes in real time, speed times faster: the demo's
// simulated chip sees exact, repeatable timing while the user watches the run
// at a human pace.
#pragma once

#include <cstdint>

#include "pic16f87x/virtual_time.h"

namespace brantok {

class PacedVirtualTime : public sim::VirtualTimeSource {
 public:
  // Real time waits are made only when virtual time is this far ahead.
  static constexpr int64_t kSleepAboveNanoseconds = 2'000'000;
  // Lateness beyond this is not made up.
  static constexpr int64_t kCatchUpBelowNanoseconds = 50'000'000;

  PacedVirtualTime(sim::VirtualClock& clock, double speed, int64_t start_second_of_day);

  void DelayUnit() override;
  void DelayUnits(int32_t n) override;
  int SecondsOfDay() override;

 private:
  void Pace();

  sim::VirtualClock& clock_;
  double speed_;
  int64_t real_start_ns_;
  int64_t virtual_start_ns_;
};

}  // namespace brantok
