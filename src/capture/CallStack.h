#pragma once

#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"

#include <chrono>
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
// no lock of their own and never fault (reads go through safe reads).
// walkStackFromContext walks from the interrupted registers with the unwind tables
// (FrameUnwind.h); a pc that no table knows (a jump or call to a bad address) takes its
// caller from the return address at the stack pointer or from the frame chain; where the
// tables break off, the raw scan takes over (a stack word counts as a return address only
// when the bytes before it form a call instruction) and hands back to the tables at the
// first word from which they go on. A stack deeper than the list keeps its top and its
// bottom frames and counts those left out between them.
// walkStackHere (a throw, a terminate) uses the C++ runtime's unwinder from its own frame.
// Naming: symbolizeStack turns a RawStack into a StackList through DebugInfoRegistry.

inline constexpr std::size_t kMaxStackEntries = 1024;
inline constexpr std::size_t kMaxStackScanBytes = 102400;
// A deeper stack keeps this many frames of its top; the rest of the list holds its bottom.
inline constexpr std::size_t kStackTopFrames = 512;

// How a frame of a RawStack was found.
namespace frameflag {
inline constexpr std::uint8_t Exact = 1;   // the running instruction, not a return address
inline constexpr std::uint8_t Unwound = 2; // the unwind tables, the return address at the
                                           // stack pointer or the frame chain: certain
inline constexpr std::uint8_t Scanned = 4; // the raw scan: may be a stale word
} // namespace frameflag

struct RawStack {
    std::uintptr_t addresses[kMaxStackEntries];
    std::uint8_t flags[kMaxStackEntries];
    std::size_t count = 0;
    // Entry 0 is the faulting instruction itself (not a return address).
    bool firstIsExact = false;
    // How the stack was read: 0 unwind tables, 1 the raw scan took part.
    std::uint8_t method = 0;
    // Frames of a deeper stack left out before entry `omittedAt` (0: none).
    std::size_t omitted = 0;
    std::size_t omittedAt = 0;

    void clear() {
        count = 0;
        firstIsExact = false;
        method = 0;
        omitted = 0;
        omittedAt = 0;
    }
    bool push(std::uintptr_t address, std::uint8_t how = frameflag::Unwound) {
        if (count >= kMaxStackEntries) {
            return false;
        }
        flags[count] = how;
        addresses[count++] = address;
        return true;
    }
    bool exactAt(std::size_t i) const {
        return (i == 0 && firstIsExact) || (flags[i] & frameflag::Exact) != 0;
    }
};

// The calling thread's stack from its caller on (`skip` more frames left out). Signal-safe.
void walkStackHere(RawStack& out, std::size_t skip = 0);
// From inside a signal handler: the interrupted code's stack, starting with its faulting
// instruction (the handler's own frames are left out). `stackTop`: the end of the
// thread's stack (0: unknown). Any register contents are safe. Signal-safe.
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
    // Found by the unwind tables (certain), not by the raw scan.
    bool unwound = false;
    // Blanked by the clean-up: a stale word of the raw scan, left out of reports.
    bool stale = false;
    // A row standing for frames left out of a deep stack: the `repeatRows` entries above
    // it repeat `repeats` more times; with repeatRows 0, `repeats` frames are left out.
    std::uint64_t repeats = 0;
    std::uint32_t repeatRows = 0;

    bool isGap() const { return repeats != 0; }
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
    // Set: the debug information of the stack's modules that has not been read is read
    // first, waiting at most until then. Unset: named with what is read already.
    std::chrono::steady_clock::time_point readNamesBy{};
};
// Names every address (inlined calls as entries of their own, innermost first) and
// applies the clean-up rules to the frames of the raw scan. A recursion is shown as its
// top frames, one gap entry saying how often a sequence of frames repeats, and its bottom
// frames. Allocates; not for fault handlers.
StackList symbolizeStack(const RawStack& raw, const StackRequest& request);
// The clean-up rules from entry `firstAdded` on, for entries the raw scan found (the
// unwind tables' are certain): a named entry with the same address as its next named
// entry (or the one after) becomes kind Address and stale; a run of the same location
// ending at a kind-Line entry with offset 0 is blanked, unless it reaches the first entry.
void cleanStackList(StackList& list, std::size_t firstAdded);

// The text of a gap entry: "<the frame above repeats 15882 more times>", "<the 3 frames
// above repeat 9 more times>", "<700 frames left out>" (rows 0).
std::string gapText(std::uint64_t repeats, std::uint32_t rows);

// "function (file:line)" lines, one per entry, for logs; an unnamed frame as its module
// and offset.
std::string formatStackText(const StackList& list);

} // namespace hj::capture
