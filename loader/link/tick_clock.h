// The 100 ms tick clock that every time-out of quilmet is counted in.
//
// Thread-safety: one thread advances the counter (the window's timer), another
// resets and reads it (the running job); every access is a single atomic op.
#pragma once

#include <atomic>
#include <cstdint>

namespace quilmet {

class TickClock {
 public:
  static constexpr int32_t kMax = 2147483647;

  // Adds one unless the counter already holds kMax; it never wraps.
  void Advance() {
    int32_t value = counter_.load(std::memory_order_relaxed);
    while (value < kMax &&
           !counter_.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) {
    }
  }
  void Set(int32_t value) { counter_.store(value, std::memory_order_relaxed); }
  int32_t Get() const { return counter_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> counter_{0};
};

// The process-wide clock that the window's timer drives.
TickClock& ProcessTickClock();

void AdvanceTickCounter();
void SetTickCounter(int32_t value);
int32_t GetTickCounter();

}  // namespace quilmet
