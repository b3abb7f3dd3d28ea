#include "link/tick_clock.h"

namespace quilmet {

TickClock& ProcessTickClock() {
  static TickClock clock;
  return clock;
}

void AdvanceTickCounter() {
  ProcessTickClock().Advance();
}
void SetTickCounter(int32_t value) {
  ProcessTickClock().Set(value);
}
int32_t GetTickCounter() {
  return ProcessTickClock().Get();
}

}  // namespace quilmet
