/*
 * Replaces every plain global operator new and delete with forwarders to malloc and free, so that
 * allocations through new can be counted on the threads that ask for it. An AllocationCounter's
 * constructor resets the shared atomic total and turns on counting for the constructing thread
 * only; its destructor turns it off again, and count() reads the total. The total is shared by all
 * threads, so another thread counting at the same time adds to it, and a second counter's
 * constructor resets it.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC takes the replaced operators for a mismatched pair where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Thread-local, so only allocations made on a thread that currently holds a counter are counted.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
} // namespace

namespace {

void* allocate(std::size_t size) noexcept {
    if (t_counting) {
        ++g_allocations;
    }
    // A zero-byte request becomes one byte, so that a null result always means malloc failed and
    // allocateOrThrow throws only on real exhaustion.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

// Every plain form is replaced, so that each allocation pairs with its release.
void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
// The nothrow forms call allocate directly, so a failed malloc gives null here instead of
// std::bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace hj::test {

AllocationCounter::AllocationCounter() {
    // Reset before counting starts, so allocations made before the counter existed never show in
    // count().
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
