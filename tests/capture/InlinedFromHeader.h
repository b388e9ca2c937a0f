#pragma once

// A routine that is always inlined, from a header of its own: its code lies in the
// compilation unit that calls it, its line in this file.

namespace probe {

extern void* volatile g_headerSink;
__attribute__((noinline)) void* headerReturnAddress();

__attribute__((always_inline)) inline void* inlinedFromHeader() {
    void* p = headerReturnAddress(); // kHeaderCallLine
    g_headerSink = p;
    return p;
}
constexpr unsigned kHeaderCallLine = __LINE__ - 4;

} // namespace probe
