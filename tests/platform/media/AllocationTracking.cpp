#include "AllocationTracking.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> tracking{false};
std::atomic<std::size_t> largest{0};
}  // namespace

namespace {
void* tracked(std::size_t size) noexcept {
    if (tracking.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
    return std::malloc(size ? size : 1);
}
}  // namespace

// Replaced for the whole test program, kept in a file of its own so that no caller sees
// the malloc behind it. Every plain form is replaced together: a sanitizer checks that what
// one form allocates is freed by its own partner.
void* operator new(std::size_t size) {
    if (void* p = tracked(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = tracked(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tracked(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tracked(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace orvanta::testing {

void startTrackingAllocations() {
    largest = 0;
    tracking = true;
}

std::size_t stopTrackingAllocations() {
    tracking = false;
    return largest.load();
}

}  // namespace orvanta::testing
