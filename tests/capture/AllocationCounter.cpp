#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC takes the replaced operators for a mismatched pair where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (t_counting) {
        ++g_allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace hj::test {

AllocationCounter::AllocationCounter() {
    g_allocations = 0;
    t_counting = true;
}

AllocationCounter::~AllocationCounter() {
    t_counting = false;
}

long AllocationCounter::count() const {
    return g_allocations.load();
}

} // namespace hj::test
