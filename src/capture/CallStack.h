#pragma once

#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <ucontext.h>
#include <vector>

namespace hj::capture {

// Call stacks: capturing raw return addresses (fixed storage, from fault handlers and the
// raise hooks), then naming them (allocates, on the exception thread).
//
// Capture: walkStack* and scanStack fill a caller-owned RawStack and never allocate, take
// no lock of their own and never fault (reads go through safeRead). The walk uses the
// unwind tables (libgcc's unwinder, which finds them through the loader without its
// lock); where it breaks off early, the raw scan takes over: a stack word counts as a
// return address only when the bytes before it form a call instruction.
// Naming: symbolizeStack turns a RawStack into a StackList through DebugInfoRegistry.

inline constexpr std::size_t kMaxStackEntries = 1024;
inline constexpr std::size_t kMaxStackScanBytes = 102400;

struct RawStack {
    std::uintptr_t addresses[kMaxStackEntries];
    std::size_t count = 0;
    // Entry 0 is the faulting instruction itself (not a return address).
    bool firstIsExact = false;
    // How the stack was read: 0 unwind tables, 1 unwind tables then the raw scan.
    std::uint8_t method = 0;

    void clear() {
        count = 0;
        firstIsExact = false;
        method = 0;
    }
    bool push(std::uintptr_t address) {
        if (count >= kMaxStackEntries) {
            return false;
        }
        addresses[count++] = address;
        return true;
    }
};

// The calling thread's stack from its caller on (`skip` more frames left out). Signal-safe.
void walkStackHere(RawStack& out, std::size_t skip = 0);
// From inside a signal handler: the interrupted code's stack, starting with its faulting
// instruction (the handler's own frames are left out). Signal-safe.
void walkStackFromContext(const ucontext_t& context, std::uintptr_t stackTop, RawStack& out);
// Raw scan of [sp, min(top, sp + kMaxStackScanBytes)), appending accepted return
// addresses to `out`. Signal-safe.
void scanStack(std::uintptr_t sp, std::uintptr_t top, RawStack& out);
// The bytes just before `returnAddress` form a call instruction (direct, through a
// register, through memory, RIP-relative). Signal-safe.
bool followsCallInstruction(std::uintptr_t returnAddress);

// One named location of a call stack.
struct StackEntry {
    LocationKind kind = LocationKind::Address;
    ModuleHandle module = 0;
    pid_t threadId = 0;
    bool running = false; // the thread that raised
    bool caller = false;  // the exception address itself
    std::uintptr_t address = 0;
    std::string moduleName;
    std::string unitName;
    std::string className;
    std::string procedureName;
    std::string fileName;
    int line = 0;
    int lineOffset = 0;
    bool inlined = false;
};

// A call stack of at most kMaxStackEntries entries (more are refused).
class StackList {
public:
    bool add(StackEntry entry);
    const std::vector<StackEntry>& entries() const { return m_entries; }
    std::vector<StackEntry>& entries() { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

private:
    std::vector<StackEntry> m_entries;
};

// Bits of LocationKind to keep (1 << kind).
using KindSet = std::uint32_t;
inline constexpr KindSet kAllKinds = 0xFF;
// The kinds the call-stack options ask for: Line always; Procedure with bit 0, Split
// with bit 1 of the call-stack options.
KindSet GetCallStackThreadKinds(std::uint8_t callStackOptions);

struct StackRequest {
    pid_t threadId = 0;
    bool running = false;
    KindSet wanted = kAllKinds;
    int first = -1; // window of candidate indices (-1: no limit)
    int last = -1;
};
// Names every address (inlined calls as entries of their own, innermost first) and
// applies the clean-up rules. Allocates; not for fault handlers.
StackList symbolizeStack(const RawStack& raw, const StackRequest& request);
// The clean-up rules from entry `firstAdded` on: a named entry with the same address as
// its next named entry (or the one after) becomes kind Address; a run of the same
// location ending at a kind-Line entry with offset 0 is blanked, unless it reaches the
// first entry.
void cleanStackList(StackList& list, std::size_t firstAdded);

// "function (file:line)" lines, one per entry, for logs.
std::string formatStackText(const StackList& list);

} // namespace hj::capture
