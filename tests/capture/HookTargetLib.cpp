// A small shared object for the hook and catch-prediction tests: routines to hook in
// place, an import to hook in its GOT, and frames a throw passes through or is caught in.
#include <cstdlib>
#include <stdexcept>

#define HJ_TARGET_EXPORT extern "C" __attribute__((visibility("default")))

HJ_TARGET_EXPORT int hooktarget_add(int a, int b) {
    return a + b;
}

// Imports strtol: its GOT cell is what the import hook replaces.
HJ_TARGET_EXPORT long hooktarget_parse(const char* text) {
    return std::strtol(text, nullptr, 10) + 1;
}

// A frame without a handler of its own.
volatile int g_calls = 0;

HJ_TARGET_EXPORT void hooktarget_call(void (*fn)()) {
    fn();
    g_calls = g_calls + 1;
}

// A handler inside the library.
HJ_TARGET_EXPORT int hooktarget_catch(void (*fn)()) {
    try {
        fn();
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}
