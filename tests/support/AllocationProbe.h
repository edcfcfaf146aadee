#pragma once
// The largest single allocation since the last reset, seen by replacing the
// global operator new. It serves the reader tests that show absurd headers are
// refused before any buffer of their size is allocated (the bitmap tests);
// only formats_tests links it.
#include <cstddef>

namespace testsupport {

void resetLargestAllocation();
size_t largestAllocation();

}  // namespace testsupport
