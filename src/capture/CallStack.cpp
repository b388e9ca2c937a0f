#include "capture/CallStack.h"

#include "capture/FrameUnwind.h"
#include "capture/MemoryProbe.h"
#include "capture/ModuleSnapshot.h"
#include "capture/X86Decoder.h"

#include <algorithm>
#include <cstring>
#include <unwind.h>

namespace hj::capture {

namespace {

struct WalkState {
    RawStack* out;
    std::size_t skip;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* data) {
    auto* state = static_cast<WalkState*>(data);
    const std::uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0) {
        return _URC_END_OF_STACK;
    }
    if (state->skip > 0) {
        --state->skip;
        return _URC_NO_REASON;
    }
    return state->out->push(ip) ? _URC_NO_REASON : _URC_END_OF_STACK;
}

bool inSnapshotModule(std::uintptr_t address) {
    if (!hasModuleSnapshot()) {
        return true;
    }
    ModuleHandle handle = 0;
    char path[2];
    return snapshotModuleOf(reinterpret_cast<const void*>(address), handle, path, sizeof path);
}

} // namespace

bool followsCallInstruction(std::uintptr_t returnAddress) {
    constexpr std::size_t kWindow = 16;
    if (returnAddress < kWindow) {
        return false;
    }
    std::uint8_t bytes[kWindow];
    if (!safeRead(reinterpret_cast<const void*>(returnAddress - kWindow), bytes, kWindow)) {
        return false;
    }
    // Call forms end at the return address: E8 rel32 (5 bytes) and FF /2 through a
    // register or memory (2 to 7 bytes), each with an optional REX prefix.
    for (std::size_t length = 2; length <= 8; ++length) {
        DecodedInstruction info;
        if (!decodeInstruction(bytes + kWindow - length, length, CpuMode::Bits64, info) ||
            info.length != length) {
            continue;
        }
        if (info.map != 0) {
            continue;
        }
        if (info.opcode == 0xE8 ||
            (info.opcode == 0xFF && info.hasModrm && (info.reg() == 2 || info.reg() == 3))) {
            return true;
        }
    }
    return false;
}

void scanStack(std::uintptr_t sp, std::uintptr_t top, RawStack& out) {
    if (sp == 0 || top <= sp) {
        return;
    }
    sp &= ~static_cast<std::uintptr_t>(7);
    const std::uintptr_t end = top - sp > kMaxStackScanBytes ? sp + kMaxStackScanBytes : top;
    std::uintptr_t chunk[64];
    for (std::uintptr_t at = sp; at < end; at += sizeof chunk) {
        const std::size_t bytes = end - at < sizeof chunk ? end - at : sizeof chunk;
        if (!safeRead(reinterpret_cast<const void*>(at), chunk, bytes)) {
            return;
        }
        for (std::size_t i = 0; i < bytes / sizeof(std::uintptr_t); ++i) {
            const std::uintptr_t word = chunk[i];
            if (word > 0x10000 && inSnapshotModule(word) && followsCallInstruction(word)) {
                if (!out.push(word, frameflag::Scanned)) {
                    return;
                }
            }
        }
    }
}

__attribute__((noinline)) void walkStackHere(RawStack& out, std::size_t skip) {
    out.clear();
    // The first frame is this routine itself.
    WalkState state{&out, skip + 1};
    _Unwind_Backtrace(&collectFrame, &state);
}

namespace {
// A word that can be a return address: in a module's code, just after a call instruction.
bool isReturnAddress(std::uintptr_t word) {
    return word > 0x10000 && (hasUnwindTable(word - 1) || inSnapshotModule(word)) &&
           followsCallInstruction(word);
}

// Frames a walk keeps: the first kStackTopFrames, then the latest ones in a ring, put in
// order at the end; the frames between are counted as left out.
class FrameSink {
public:
    explicit FrameSink(RawStack& out) : m_out(out) {}

    void add(std::uintptr_t address, std::uint8_t how) {
        if (m_out.count < kMaxStackEntries) {
            m_out.push(address, how);
            return;
        }
        m_out.addresses[m_ring] = address;
        m_out.flags[m_ring] = how;
        m_ring = m_ring + 1 == kMaxStackEntries ? kStackTopFrames : m_ring + 1;
        ++m_out.omitted;
    }
    void finish() {
        if (m_out.omitted == 0) {
            return;
        }
        std::rotate(m_out.addresses + kStackTopFrames, m_out.addresses + m_ring,
                    m_out.addresses + kMaxStackEntries);
        std::rotate(m_out.flags + kStackTopFrames, m_out.flags + m_ring, m_out.flags + kMaxStackEntries);
        m_out.omittedAt = kStackTopFrames;
    }

private:
    RawStack& m_out;
    std::size_t m_ring = kStackTopFrames;
};

// The deepest stack a thread can have is far below this many frames; the bound only keeps
// a damaged stack from looping.
constexpr std::size_t kMaxWalkSteps = std::size_t(1) << 20;

// The caller a step gave can follow the frame it came from: above it on the same stack
// (a signal frame may lead anywhere).
bool plausibleCaller(const UnwindRegisters& caller, bool callerExact, const UnwindRegisters& callee,
                     std::uintptr_t top) {
    if (!caller.has(UnwindRegisters::kRsp)) {
        return false;
    }
    if (callerExact) {
        return caller.sp() != 0;
    }
    return caller.sp() > callee.sp() && (top == 0 || caller.sp() <= top);
}

// A frame found without the tables (a return address on the stack) is taken only when
// the tables go on from it to another return address, or mark it the outermost: a stale
// word rarely passes. A zero read where its return address should be is no outermost
// frame (those say so in their tables): it is what a stale word's frame, laid over the
// wrong part of the stack, most often finds there.
bool tablesGoOnFrom(const UnwindRegisters& frame, std::uintptr_t top, WalkMemory& memory) {
    UnwindRegisters caller = frame;
    bool callerExact = false;
    const UnwindStep step = unwindStep(caller, callerExact, memory);
    return step == UnwindStep::End ||
           (step == UnwindStep::Caller && plausibleCaller(caller, callerExact, frame, top) &&
            (callerExact || isReturnAddress(caller.pc())));
}

// A frame whose pc no table knows (a call or jump to a bad address, code without tables):
// the return address at the stack pointer (pushed by the call), else the frame chain.
bool callerWithoutTable(UnwindRegisters& regs, std::uintptr_t top, WalkMemory& memory) {
    const std::uintptr_t sp = regs.sp();
    std::uintptr_t word = 0;
    if (memory.readWord(sp, word) && isReturnAddress(word)) {
        UnwindRegisters caller = regs;
        caller.set(UnwindRegisters::kRip, word);
        caller.set(UnwindRegisters::kRsp, sp + 8);
        if (tablesGoOnFrom(caller, top, memory)) {
            regs = caller;
            return true;
        }
    }
    const std::uintptr_t bp = regs.get(UnwindRegisters::kRbp);
    std::uintptr_t saved = 0;
    if (bp > sp && (bp & 7) == 0 && (top == 0 || bp < top) && memory.readWord(bp + 8, word) &&
        isReturnAddress(word) && memory.readWord(bp, saved)) {
        UnwindRegisters caller = regs;
        caller.set(UnwindRegisters::kRip, word);
        caller.set(UnwindRegisters::kRsp, bp + 16);
        caller.set(UnwindRegisters::kRbp, saved);
        if (tablesGoOnFrom(caller, top, memory)) {
            regs = caller;
            return true;
        }
    }
    return false;
}

// The raw scan from where the tables broke off: every return address it meets is kept,
// and the first from which the tables go on again hands the walk back to them.
bool scanToNextFrame(UnwindRegisters& regs, std::uintptr_t top, WalkMemory& memory, FrameSink& sink,
                     RawStack& out) {
    const std::uintptr_t from = (regs.sp() + 7) & ~std::uintptr_t(7);
    std::uintptr_t end = from + kMaxStackScanBytes;
    if (end < from) {
        end = ~std::uintptr_t(7);
    }
    if (top != 0 && top < end) {
        end = top;
    }
    for (std::uintptr_t at = from; at < end && end - at >= 8; at += 8) {
        std::uintptr_t word = 0;
        if (!memory.readWord(at, word)) {
            return false;
        }
        if (!isReturnAddress(word)) {
            continue;
        }
        out.method = 1;
        UnwindRegisters frame = regs;
        frame.set(UnwindRegisters::kRip, word);
        frame.set(UnwindRegisters::kRsp, at + 8);
        if (tablesGoOnFrom(frame, top, memory)) {
            sink.add(word, frameflag::Scanned | frameflag::Unwound);
            regs = frame;
            return true;
        }
        sink.add(word, frameflag::Scanned);
    }
    return false;
}

void walkFrom(UnwindRegisters regs, std::uintptr_t top, RawStack& out) {
    FrameSink sink(out);
    WalkMemory memory;
    sink.add(regs.pc(), frameflag::Exact | frameflag::Unwound);
    bool exact = true;
    for (std::size_t n = 0; n < kMaxWalkSteps; ++n) {
        UnwindRegisters caller = regs;
        bool callerExact = exact;
        const UnwindStep step = unwindStep(caller, callerExact, memory);
        if (step == UnwindStep::End || (step == UnwindStep::Caller && caller.pc() == 0)) {
            break;
        }
        if (step == UnwindStep::Caller && plausibleCaller(caller, callerExact, regs, top)) {
            sink.add(caller.pc(),
                     static_cast<std::uint8_t>(frameflag::Unwound | (callerExact ? frameflag::Exact : 0)));
            regs = caller;
            exact = callerExact;
            continue;
        }
        if (n == 0 && step == UnwindStep::NoTable && callerWithoutTable(regs, top, memory)) {
            sink.add(regs.pc(), frameflag::Unwound);
            exact = false;
            continue;
        }
        if (!scanToNextFrame(regs, top, memory, sink, out)) {
            break;
        }
        exact = false;
    }
    sink.finish();
}

} // namespace

void walkStackFromContext(const ucontext_t& context, std::uintptr_t stackTop, RawStack& out) {
    out.clear();
    out.firstIsExact = true;
    static constexpr int kGregs[UnwindRegisters::kCount] = {
        REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
        REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    UnwindRegisters regs;
    for (int reg = 0; reg < UnwindRegisters::kCount; ++reg) {
        regs.set(reg, static_cast<std::uintptr_t>(context.uc_mcontext.gregs[kGregs[reg]]));
    }
    walkFrom(regs, stackTop, out);
}

bool StackList::add(StackEntry entry) {
    if (m_entries.size() >= kMaxStackEntries) {
        return false;
    }
    m_entries.push_back(std::move(entry));
    return true;
}

KindSet GetCallStackThreadKinds(std::uint8_t callStackOptions) {
    KindSet kinds = 1u << static_cast<unsigned>(LocationKind::Line);
    if ((callStackOptions & 0x01) != 0) {
        kinds |= 1u << static_cast<unsigned>(LocationKind::Procedure);
    }
    if ((callStackOptions & 0x02) != 0) {
        kinds |= 1u << static_cast<unsigned>(LocationKind::Split);
    }
    return kinds;
}

namespace {

// A recursion is folded when one sequence of at most this many frames repeats at least
// kMinFoldedRepeats times over at least kMinFoldedFrames frames (or when the walk had to
// leave frames out).
constexpr std::size_t kMaxRepeatPeriod = 64;
constexpr std::size_t kMinFoldedFrames = 32;
constexpr std::size_t kMinFoldedRepeats = 4;

// A folded stack: raw frames [0, topEnd) and [bottomStart, count) are named; the `hidden`
// frames between (with those the walk left out) are `period`-frame repetitions, or, with
// period 0, frames that were not kept.
struct Fold {
    std::size_t topEnd = 0;
    std::size_t bottomStart = 0;
    std::size_t period = 0;
    std::uint64_t hidden = 0;
};

bool findFold(const RawStack& raw, Fold& fold) {
    const std::uintptr_t* a = raw.addresses;
    const std::size_t n = raw.count;
    std::size_t best = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t period = 0;
    if (raw.omitted > 0) {
        // The frames left out lie inside the repetition: it runs up to the gap from the top
        // part and on from the gap in the bottom part.
        const std::size_t gap = raw.omittedAt;
        for (std::size_t p = 1; p <= kMaxRepeatPeriod && 2 * p <= gap && gap + 2 * p <= n; ++p) {
            std::size_t s = gap - p;
            while (s > 0 && a[s - 1] == a[s - 1 + p]) {
                --s;
            }
            std::size_t e = gap;
            while (e + p < n && a[e] == a[e + p]) {
                ++e;
            }
            e += p;
            if (gap - s < 2 * p || e - gap < 2 * p || (gap - s) + (e - gap) <= best) {
                continue;
            }
            best = (gap - s) + (e - gap);
            start = s;
            end = e;
            period = p;
        }
        if (period == 0) {
            fold = {raw.omittedAt, raw.omittedAt, 0, raw.omitted};
            return true;
        }
        fold.topEnd = start + period;
        fold.bottomStart = end - period;
        fold.hidden = (gap - fold.topEnd) + raw.omitted + (fold.bottomStart - gap);
    } else {
        for (std::size_t p = 1; p <= kMaxRepeatPeriod && 2 * p < n; ++p) {
            for (std::size_t i = 0; i + p < n;) {
                if (a[i] != a[i + p]) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j + p < n && a[j] == a[j + p]) {
                    ++j;
                }
                const std::size_t length = j + p - i;
                if (length > best && length >= kMinFoldedFrames && length >= kMinFoldedRepeats * p) {
                    best = length;
                    start = i;
                    end = j + p;
                    period = p;
                }
                i = j + 1;
            }
        }
        if (period == 0) {
            return false;
        }
        fold.topEnd = start + period;
        fold.bottomStart = end - period;
        fold.hidden = fold.bottomStart - fold.topEnd;
    }
    // Whole repetitions only: what is left over is shown with the top frames.
    const std::size_t rest = static_cast<std::size_t>(fold.hidden % period);
    fold.topEnd += rest;
    fold.hidden -= rest;
    fold.period = period;
    return true;
}

} // namespace

namespace {

// A module whose debug information is not loaded (yet): its name and base from the
// snapshot of the module list, which needs no loader lock.
void moduleFromSnapshot(std::uintptr_t address, StackEntry& entry) {
    char path[4096];
    ModuleHandle handle = 0;
    if (!snapshotModuleOf(reinterpret_cast<const void*>(address), handle, path, sizeof path) || handle == 0) {
        return;
    }
    const char* slash = std::strrchr(path, '/');
    entry.module = handle;
    entry.moduleName = slash != nullptr ? slash + 1 : path;
    entry.kind = LocationKind::Module;
}

} // namespace

StackList symbolizeStack(const RawStack& raw, const StackRequest& request) {
    StackList list;
    DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    if (request.readNamesBy != std::chrono::steady_clock::time_point{}) {
        registry.loadModulesOf(raw.addresses, raw.count, request.readNamesBy);
    }
    Fold fold;
    const bool folded = findFold(raw, fold);
    std::size_t periodRowsFrom = 0;
    int index = -1;
    for (std::size_t i = 0; i < raw.count; ++i) {
        if (folded && i == fold.topEnd) {
            StackEntry gap;
            gap.threadId = request.threadId;
            gap.running = request.running;
            gap.unwound = true;
            gap.repeats = fold.period != 0 ? fold.hidden / fold.period : fold.hidden;
            gap.repeatRows = fold.period != 0 ? static_cast<std::uint32_t>(list.size() - periodRowsFrom) : 0;
            if (!list.add(std::move(gap))) {
                break;
            }
            i = fold.bottomStart;
            if (i >= raw.count) {
                break;
            }
        }
        if (folded && fold.period != 0 && i + fold.period == fold.topEnd) {
            periodRowsFrom = list.size();
        }
        const bool exact = raw.exactAt(i);
        const std::uintptr_t address = raw.addresses[i];
        // A return address is named by the call just before it.
        const std::uintptr_t lookup = exact ? address : address - 1;
        SourceInfo infos[8];
        const std::size_t n = registry.GetSourceInfo(lookup, infos, std::size(infos));
        for (std::size_t k = 0; k < n; ++k) {
            ++index;
            const SourceInfo& info = infos[k];
            // The layer's own frames are no part of where the program was; the faulting
            // instruction itself stays wherever it lies.
            if (info.layer && !(i == 0 && exact)) {
                continue;
            }
            const auto kind = static_cast<unsigned>(info.kind);
            if ((request.first >= 0 && index < request.first) ||
                (request.last >= 0 && index > request.last)) {
                continue;
            }
            StackEntry entry;
            entry.kind = info.kind;
            entry.module = info.module;
            entry.threadId = request.threadId;
            entry.running = request.running;
            entry.caller = i == 0;
            entry.address = address;
            entry.moduleName = info.moduleName;
            if (entry.module == 0) {
                moduleFromSnapshot(address, entry);
            }
            entry.unwound = (raw.flags[i] & frameflag::Unwound) != 0;
            if (kind < 8 && (request.wanted & (1u << kind)) != 0) {
                entry.unitName = info.unitName;
                entry.className = info.className;
                entry.procedureName = info.procedureName;
                entry.fileName = info.fileName;
                entry.line = static_cast<int>(info.line);
                entry.lineOffset = info.lineOffset;
                entry.inlined = info.inlined;
            } else {
                // Names of a kind not asked for: the frame stays, with its module only (once,
                // for the procedure that holds the code).
                if (k + 1 < n) {
                    continue;
                }
                entry.kind = entry.module != 0 ? LocationKind::Module : LocationKind::Address;
            }
            if (!list.add(std::move(entry))) {
                cleanStackList(list, 0);
                return list;
            }
        }
    }
    cleanStackList(list, 0);
    return list;
}

std::string gapText(std::uint64_t repeats, std::uint32_t rows) {
    const std::string count = std::to_string(repeats);
    if (rows == 0) {
        return "<" + count + (repeats == 1 ? " frame" : " frames") + " left out>";
    }
    if (rows == 1) {
        return "<the frame above repeats " + count + (repeats == 1 ? " more time>" : " more times>");
    }
    return "<the " + std::to_string(rows) + " frames above repeat " + count +
           (repeats == 1 ? " more time>" : " more times>");
}

namespace {

bool isNamed(const StackEntry& e) {
    return e.kind == LocationKind::Procedure || e.kind == LocationKind::Split || e.kind == LocationKind::Line;
}

bool sameLocation(const StackEntry& a, const StackEntry& b) {
    return a.unitName == b.unitName && a.className == b.className && a.procedureName == b.procedureName &&
           a.threadId == b.threadId && a.running == b.running;
}

// Index of the next named entry after `i` in the same module, or size.
std::size_t nextNamed(const std::vector<StackEntry>& v, std::size_t i) {
    for (std::size_t k = i + 1; k < v.size(); ++k) {
        if (isNamed(v[k]) && v[k].module == v[i].module) {
            return k;
        }
    }
    return v.size();
}

} // namespace

void cleanStackList(StackList& list, std::size_t firstAdded) {
    auto& v = list.entries();
    if (v.size() < 2 || firstAdded >= v.size()) {
        return;
    }
    // Only words of the raw scan can be stale; the tables' frames are certain.
    const auto blank = [](StackEntry& e) {
        if (!e.unwound && !e.isGap()) {
            e.kind = LocationKind::Address;
            e.stale = true;
        }
    };
    // The same address named twice in a row (a frame seen by the walk and by the scan).
    for (std::size_t i = v.size() - 1; i-- > firstAdded;) {
        if (!isNamed(v[i]) || v[i].inlined || v[i].unwound) {
            continue;
        }
        const std::size_t n1 = nextNamed(v, i);
        if (n1 < v.size() && (v[n1].address == v[i].address ||
                              (nextNamed(v, n1) < v.size() && v[nextNamed(v, n1)].address == v[i].address))) {
            blank(v[i]);
        }
    }
    // A run of one location that ends at its procedure's first line is a stale frame.
    for (std::size_t i = v.size() - 1; i > firstAdded; --i) {
        if (v[i].kind != LocationKind::Line || v[i].lineOffset != 0) {
            continue;
        }
        std::size_t k = i;
        while (k > firstAdded && sameLocation(v[k - 1], v[i])) {
            --k;
        }
        if (k == i || k == 0) {
            continue;
        }
        for (std::size_t j = k; j <= i; ++j) {
            blank(v[j]);
        }
    }
}

std::string formatStackText(const StackList& list) {
    std::string text;
    char number[32];
    for (const StackEntry& e : list.entries()) {
        if (e.stale) {
            continue;
        }
        if (e.isGap()) {
            text += gapText(e.repeats, e.repeatRows) + "\n";
            continue;
        }
        std::snprintf(number, sizeof number, "%016llX", static_cast<unsigned long long>(e.address));
        text += number;
        text += "  ";
        text += e.moduleName;
        text += "  ";
        if (e.kind <= LocationKind::Module) {
            if (e.module != 0) {
                std::snprintf(number, sizeof number, "+0x%llx",
                              static_cast<unsigned long long>(e.address - e.module));
                text += number;
            }
            text += "\n";
            continue;
        }
        if (!e.className.empty()) {
            text += e.className + "::";
        }
        text += e.procedureName.empty() ? std::string("?") : e.procedureName;
        if (!e.fileName.empty() && e.line > 0) {
            text += " (" + e.fileName + ":" + std::to_string(e.line) + ")";
        }
        if (e.inlined) {
            text += " [inlined]";
        }
        text += "\n";
    }
    return text;
}

} // namespace hj::capture
