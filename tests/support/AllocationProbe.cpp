/*
 * Replaces the global operator new and delete so that every allocation the program makes through
 * them goes to malloc and is measured. The counters are relaxed atomics shared with the
 * testsupport readers: the largest single request, the total bytes requested, and the bytes held
 * with their running peak. Held bytes are malloc_usable_size values, so they can exceed the
 * requested sizes. Every delete form goes through release, which subtracts the same usable size
 * before freeing. A reset only zeroes the counters, so freeing a block made before the reset
 * drives gHeld below zero.
 */
#include "tests/support/AllocationProbe.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // it pairs our malloc and free across inlining
#endif

namespace {
std::atomic<size_t> gLargest{0};
std::atomic<size_t> gAllocated{0};
std::atomic<ptrdiff_t> gHeld{0};  // since the reset; frees of older blocks make it negative
std::atomic<ptrdiff_t> gPeak{0};
// Zero means no threshold; any other value is the smallest request that is refused.
std::atomic<size_t> gFailFrom{0};

void release(void* p) noexcept
{
    if (!p) return;
    gHeld -= ptrdiff_t(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(size_t n)
{
    const size_t failFrom = gFailFrom.load(std::memory_order_relaxed);
    // The refusal comes before the largest size is recorded, so a refused request never shows in
    // largestAllocation.
    if (failFrom != 0 && n >= failFrom) throw std::bad_alloc();
    size_t seen = gLargest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads `seen`, so the loop ends once our size is stored or
    // another thread has stored a larger one.
    while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
    }
    // malloc(0) may return null, so asking for 1 byte keeps new(0) from throwing.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t usable = malloc_usable_size(p);
    gAllocated.fetch_add(n, std::memory_order_relaxed);
    // fetch_add returns the old total, so adding usable again gives the total with this block:
    // held 100 and usable 24 give 124.
    const ptrdiff_t held = gHeld.fetch_add(ptrdiff_t(usable), std::memory_order_relaxed) + ptrdiff_t(usable);
    ptrdiff_t peak = gPeak.load(std::memory_order_relaxed);
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
    return p;
}
void* operator new[](size_t n) { return ::operator new(n); }
// The nothrow forms too, so that every block the program frees came from here.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        // The threshold's bad_alloc and a failed malloc both end up as nullptr here.
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return ::operator new(n, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace testsupport {

// Leaves the byte counts and the peak as they are.
void resetLargestAllocation() { gLargest = 0; }

void resetAllocationCounts()
{
    gLargest = 0;
    gAllocated = 0;
    gHeld = 0;
    gPeak = 0;
}
size_t largestAllocation() { return gLargest.load(); }
size_t allocatedBytes() { return gAllocated.load(); }
size_t peakHeldBytes() { return size_t(std::max<ptrdiff_t>(0, gPeak.load())); }
void failAllocationsFrom(size_t bytes) { gFailFrom = bytes; }

}  // namespace testsupport
