#include "largest_array_allocation.h"

#include <atomic>
#include <new>

namespace {
std::atomic<size_t> largest{0};

void Note(size_t size) {
  size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
}  // namespace

namespace quilmet::testing {
void ResetLargestArrayAllocation() {
  largest.store(0);
}
size_t LargestArrayAllocation() {
  return largest.load();
}
}  // namespace quilmet::testing

// Array forms go through the scalar ones, so allocation and release stay paired
// as the sanitizers expect.
void* operator new[](std::size_t size) {
  Note(size);
  return ::operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  Note(size);
  return ::operator new(size, tag);
}
void operator delete[](void* p) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  ::operator delete(p);
}
