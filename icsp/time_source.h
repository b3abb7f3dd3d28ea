// Time as brantok's waits see it: a short blocking delay of constant length
// (the delay unit) and the seconds field of the time of day.
#pragma once

#include <cstdint>

namespace brantok {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // One delay unit.
  virtual void DelayUnit() = 0;
  // n delay units one after the other (n > 0). Backends may sleep for most of a
  // long wait as long as it lasts n units.
  virtual void DelayUnits(int32_t n) {
    for (int32_t i = 0; i < n; ++i) DelayUnit();
  }
  // The seconds field (0..59) of the time of day.
  virtual int SecondsOfDay() = 0;
};

}  // namespace brantok
