/*
 * Replaces malloc, calloc, realloc, memalign, aligned_alloc and posix_memalign with forwarders to
 * the C library's __libc_ entry points, each of which first calls refuse(). While counting is on,
 * refuse() adds one to a process-wide total; while failing is on, it sets errno to ENOMEM and the
 * forwarder returns null, or ENOMEM for posix_memalign. free always forwards, so blocks obtained
 * before failing started can still be released. When HJ_ASAN is defined the replacements are
 * compiled out, the switches change only flags nothing reads, and allocationSwitchWorks() returns
 * false. Unlike AllocationCounter, counting here covers every thread.
 */
#include "AllocationSwitch.h"
#include "capture/Sanitizer.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

std::atomic<bool> g_fail{false};
std::atomic<bool> g_count{false};
std::atomic<long> g_allocations{0};

// Plain globals only: malloc runs before thread-local storage is ready.
[[maybe_unused]] bool refuse() {
    // Relaxed loads suffice: each flag is read on its own and orders no other memory.
    if (g_count.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (g_fail.load(std::memory_order_relaxed)) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

} // namespace

#if !defined(HJ_ASAN)

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    return refuse() ? nullptr : __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    return refuse() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    return refuse() ? nullptr : __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // A refused request returns ENOMEM without touching out, the same as a failed __libc_memalign.
    if (refuse()) {
        return ENOMEM;
    }
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
void free(void* p) {
    __libc_free(p);
}
}

#endif

namespace hj::test {

void failAllocations(bool fail) {
    g_fail.store(fail);
}

void countAllocations(bool count) {
    // The total is cleared before counting is switched on, so allocationCount() starts at zero for
    // each counted stretch.
    g_allocations.store(0);
    g_count.store(count);
}

long allocationCount() {
    return g_allocations.load();
}

bool allocationSwitchWorks() {
#if defined(HJ_ASAN)
    return false;
#else
    return true;
#endif
}

} // namespace hj::test
