#include "capture/CallStack.h"

#include "capture/MemoryProbe.h"
#include "capture/ModuleSnapshot.h"
#include "capture/X86Decoder.h"

#include <cstring>
#include <unwind.h>

namespace hj::capture {

namespace {

struct WalkState {
    RawStack* out;
    std::size_t skip;
    std::uintptr_t lastCfa;
    // Signal form: frames before the interrupted one are the handler's own.
    std::uintptr_t faultIp;
    bool started;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* data) {
    auto* state = static_cast<WalkState*>(data);
    int beforeInstruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (ip == 0) {
        return _URC_END_OF_STACK;
    }
    state->lastCfa = _Unwind_GetCFA(context);
    if (!state->started) {
        if (state->faultIp == 0 || (ip == state->faultIp && beforeInstruction != 0)) {
            state->started = true;
        } else {
            return _URC_NO_REASON;
        }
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
                if (!out.push(word)) {
                    return;
                }
            }
        }
    }
}

__attribute__((noinline)) void walkStackHere(RawStack& out, std::size_t skip) {
    out.clear();
    // The first frame is this routine itself.
    WalkState state{&out, skip + 1, 0, 0, true};
    _Unwind_Backtrace(&collectFrame, &state);
}

void walkStackFromContext(const ucontext_t& context, std::uintptr_t stackTop, RawStack& out) {
    out.clear();
    out.firstIsExact = true;
    const auto ip = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
    const auto sp = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
    WalkState state{&out, 0, 0, ip, false};
    _Unwind_Backtrace(&collectFrame, &state);
    if (out.count >= 2) {
        return;
    }
    // The tables gave nothing past the fault (a jump to a bad address, code without
    // tables): the fault, then the raw scan.
    out.clear();
    out.firstIsExact = true;
    out.method = 1;
    out.push(ip);
    scanStack(sp, stackTop, out);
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

StackList symbolizeStack(const RawStack& raw, const StackRequest& request) {
    StackList list;
    const DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    int index = -1;
    for (std::size_t i = 0; i < raw.count; ++i) {
        const bool exact = i == 0 && raw.firstIsExact;
        const std::uintptr_t address = raw.addresses[i];
        // A return address is named by the call just before it.
        const std::uintptr_t lookup = exact ? address : address - 1;
        SourceInfo infos[8];
        const std::size_t n = registry.GetSourceInfo(lookup, infos, std::size(infos));
        for (std::size_t k = 0; k < n; ++k) {
            ++index;
            const SourceInfo& info = infos[k];
            const auto kind = static_cast<unsigned>(info.kind);
            if (kind >= 8 || (request.wanted & (1u << kind)) == 0) {
                continue;
            }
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
            entry.unitName = info.unitName;
            entry.className = info.className;
            entry.procedureName = info.procedureName;
            entry.fileName = info.fileName;
            entry.line = static_cast<int>(info.line);
            entry.lineOffset = info.lineOffset;
            entry.inlined = info.inlined;
            if (!list.add(std::move(entry))) {
                cleanStackList(list, 0);
                return list;
            }
        }
    }
    cleanStackList(list, 0);
    return list;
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
    // The same address named twice in a row (a frame seen by the walk and by the scan).
    for (std::size_t i = v.size() - 1; i-- > firstAdded;) {
        if (!isNamed(v[i]) || v[i].inlined) {
            continue;
        }
        const std::size_t n1 = nextNamed(v, i);
        if (n1 < v.size() && (v[n1].address == v[i].address ||
                              (nextNamed(v, n1) < v.size() && v[nextNamed(v, n1)].address == v[i].address))) {
            v[i].kind = LocationKind::Address;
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
            v[j].kind = LocationKind::Address;
        }
    }
}

std::string formatStackText(const StackList& list) {
    std::string text;
    char address[32];
    for (const StackEntry& e : list.entries()) {
        if (e.kind == LocationKind::Address) {
            continue;
        }
        std::snprintf(address, sizeof address, "%016llX", static_cast<unsigned long long>(e.address));
        text += address;
        text += "  ";
        text += e.moduleName;
        text += "  ";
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
