// Watches array allocations of the test binary, so a test can tell how much a
// reader reserved for a file (the binary's array new and delete[] are replaced).
#pragma once

#include <cstddef>

namespace quilmet::testing {

// Forgets the sizes seen so far.
void ResetLargestArrayAllocation();
// The largest array allocation, in bytes, since the last reset.
size_t LargestArrayAllocation();

}  // namespace quilmet::testing
