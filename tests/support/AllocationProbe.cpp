#include "tests/support/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // it pairs our malloc and free across inlining
#endif

namespace {
std::atomic<size_t> gLargestAllocation{0};
}

void* operator new(size_t n)
{
    size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace testsupport {

void resetLargestAllocation() { gLargestAllocation = 0; }
size_t largestAllocation() { return gLargestAllocation.load(); }

}  // namespace testsupport
