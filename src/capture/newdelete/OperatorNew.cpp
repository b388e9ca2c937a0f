// Every form of the global operator new and delete, routed through the program's leak
// catcher (capture/ProgramLeaks.h). Linked into executables only, as an object library,
// so that the replacement is certain and the test programs keep the library's own.
#include "capture/ProgramLeaks.h"

#include <cstddef>
#include <new>

extern "C" {
// A C-linkage symbol that exists only where this object is linked, marking that the global
// operators below replace the library's own.
extern const bool hj_operator_new_replaced;
const bool hj_operator_new_replaced = true;
}

namespace {

using hj::capture::detail::programAllocate;
using hj::capture::detail::programRelease;

// Retries until the leak catcher returns memory, calling the current new handler between tries;
// the handler set by installEmergencyNewHandler gives back the reserve on its first call.
void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* p = programAllocate(size, alignment)) {
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            // With no handler installed, or once a handler has removed itself and none is left,
            // the failure becomes bad_alloc.
            throw std::bad_alloc();
        }
        handler();
    }
}

// The nothrow forms reuse the same loop and turn any exception from it or from a handler into
// null.
void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocateOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// The plain forms ask for the default new alignment, so every request reaches programAllocate with
// an explicit alignment.
constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

} // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size, kDefault);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size, kDefault);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kDefault);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kDefault);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    // The aligned forms pass the caller's alignment on as a plain size_t.
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept {
    // Every delete form ignores size and alignment and hands programRelease the pointer and this
    // operator's return address, which lies in the code that called delete.
    programRelease(p, __builtin_return_address(0));
}
void operator delete[](void* p) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete(void* p, std::size_t) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete[](void* p, std::size_t) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete(void* p, std::align_val_t) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete[](void* p, std::align_val_t) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    programRelease(p, __builtin_return_address(0));
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    programRelease(p, __builtin_return_address(0));
}
