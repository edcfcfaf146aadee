#pragma once
// What the program allocates through operator new, seen by replacing it: the
// largest single allocation, the bytes handed out and the most held at once
// since the last reset, and allocations made to fail from a size on. The
// reader tests use it to show that absurd headers are refused before any
// buffer of their size exists and that playback stays within its bounds; the
// GUI tests to count what a repaint costs and to run out of memory on purpose.
// Allocations Qt makes with malloc are not seen.
#include <cstddef>

namespace testsupport {

void resetLargestAllocation();
size_t largestAllocation();
void resetAllocationCounts();  // all of them
size_t allocatedBytes();
size_t peakHeldBytes();  // above what was held at the reset

// From now on allocations of `bytes` or more throw std::bad_alloc; 0 lets
// every one through again.
void failAllocationsFrom(size_t bytes);

}  // namespace testsupport
