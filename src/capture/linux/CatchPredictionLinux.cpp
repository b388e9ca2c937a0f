// The phase-one search of the raise hook: walks the frames above a throw with the unwind
// tables and reads each frame's call-site and action tables (the C++ runtime's format),
// to tell whether a handler will catch the exception, without unwinding anything.

#include "capture/RaiseHooks.h"
#include "capture/linux/EhFrameLookupLinux.h"

#include <atomic>
#include <cstring>
#include <unwind.h>

// Only the address of this personality routine is used: isCxxFrame compares it with the
// personality pointer named by a frame's CIE.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, std::uint64_t, _Unwind_Exception*,
                                                    _Unwind_Context*);

namespace hj::capture {

namespace {

// An encoding byte of 0xFF means the field is absent, so readEncoded yields 0 and consumes
// nothing.
constexpr std::uint8_t kOmit = 0xFF;

// Table fields need not be aligned, so they are copied out with memcpy rather than read through a
// cast pointer.
template <class T> T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Unsigned LEB128: seven bits per byte, low group first, until a byte without the high bit. Bits
// past 64 are dropped but their bytes are still consumed. Example: E5 8E 26 gives 0x65 + (0x0E <<
// 7) + (0x26 << 14) = 624485.
const std::uint8_t* readUleb(const std::uint8_t* p, std::uint64_t& value) {
    value = 0;
    unsigned shift = 0;
    std::uint8_t byte;
    do {
        byte = *p++;
        if (shift < 64) {
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        }
        shift += 7;
    } while ((byte & 0x80) != 0);
    return p;
}

const std::uint8_t* readSleb(const std::uint8_t* p, std::int64_t& value) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    std::uint8_t byte;
    do {
        byte = *p++;
        if (shift < 64) {
            result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        }
        shift += 7;
    } while ((byte & 0x80) != 0);
    // Bit 6 of the last byte is the sign, so the value is sign-extended above the bits read.
    // Example: the single byte 0x7F gives -1.
    if (shift < 64 && (byte & 0x40) != 0) {
        result |= ~static_cast<std::uint64_t>(0) << shift;
    }
    value = static_cast<std::int64_t>(result);
    return p;
}

// Fixed width of an encoded value, from its low three bits. It returns 0 for the LEB128 forms, so
// ttypeAt cannot index a table that uses them.
std::size_t encodedSize(std::uint8_t encoding) {
    switch (encoding & 0x07) {
    case 0x00:
        return sizeof(void*);
    case 0x02:
        return 2;
    case 0x03:
        return 4;
    case 0x04:
        return 8;
    default:
        return 0;
    }
}

// Low nibble picks the format, bits 0x70 how the value is applied, bit 0x80 an indirection. It
// returns nullptr on an unknown format. A zero value stays zero and is neither relocated nor
// dereferenced.
const std::uint8_t* readEncoded(const std::uint8_t* p, std::uint8_t encoding, std::uintptr_t base,
                                std::uintptr_t& out) {
    out = 0;
    if (encoding == kOmit) {
        return p;
    }
    const std::uint8_t* start = p;
    std::uint64_t u = 0;
    std::int64_t s = 0;
    switch (encoding & 0x0F) {
    case 0x00:
        u = load<std::uint64_t>(p);
        p += 8;
        break;
    case 0x01:
        p = readUleb(p, u);
        break;
    case 0x02:
        u = load<std::uint16_t>(p);
        p += 2;
        break;
    case 0x03:
        u = load<std::uint32_t>(p);
        p += 4;
        break;
    case 0x04:
        u = load<std::uint64_t>(p);
        p += 8;
        break;
    case 0x09:
        p = readSleb(p, s);
        u = static_cast<std::uint64_t>(s);
        break;
    case 0x0A:
        u = static_cast<std::uint64_t>(static_cast<std::int64_t>(load<std::int16_t>(p)));
        p += 2;
        break;
    case 0x0B:
        u = static_cast<std::uint64_t>(static_cast<std::int64_t>(load<std::int32_t>(p)));
        p += 4;
        break;
    case 0x0C:
        u = load<std::uint64_t>(p);
        p += 8;
        break;
    default:
        return nullptr;
    }
    std::uintptr_t value = static_cast<std::uintptr_t>(u);
    if (value != 0) {
        switch (encoding & 0x70) {
        case 0x10:
            // A pc-relative value counts from the first byte of the field itself, not from where
            // the pointer ends up.
            value += reinterpret_cast<std::uintptr_t>(start);
            break;
        case 0x40:
            value += base;
            break;
        default:
            break;
        }
        if ((encoding & 0x80) != 0) {
            value = *reinterpret_cast<const std::uintptr_t*>(value);
        }
    }
    out = value;
    return p;
}

// Whether the frame's code belongs to the C++ personality (a call site missing from its
// table then means std::terminate; for C code it means nothing to do).
bool isCxxFrame(std::uintptr_t ip) {
    // Without an FDE, or with a 64-bit-length FDE this parser does not read, the frame is assumed
    // to be C++.
    HjEhBases bases{};
    const auto* fde = static_cast<const std::uint8_t*>(_Unwind_Find_FDE(reinterpret_cast<void*>(ip), &bases));
    if (fde == nullptr || load<std::uint32_t>(fde) == 0xFFFFFFFFu) {
        return true;
    }
    // The second word of an FDE is the distance back from that word to its CIE. Skipping the CIE's
    // length and id words then reaches the version byte.
    const std::uint8_t* cie = fde + 4 - load<std::int32_t>(fde + 4);
    const std::uint8_t* p = cie + 8;
    const std::uint8_t version = *p++;
    const char* augmentation = reinterpret_cast<const char*>(p);
    p += std::strlen(augmentation) + 1;
    // Only a 'z' augmentation carries augmentation data, so without it no personality can be
    // found.
    if (augmentation[0] != 'z') {
        return false;
    }
    std::uint64_t u;
    std::int64_t s;
    // Skips code alignment, data alignment, the return-address register (one byte in version 1,
    // LEB128 otherwise) and the augmentation data length.
    p = readUleb(p, u);
    p = readSleb(p, s);
    if (version == 1) {
        ++p;
    } else {
        p = readUleb(p, u);
    }
    p = readUleb(p, u);
    // Each letter's data follows in letter order. 'L' and 'R' take one encoding byte, 'S' and 'B'
    // none. An unknown letter stops the walk, since the data after it cannot be located.
    for (const char* a = augmentation + 1; *a != '\0'; ++a) {
        if (*a == 'P') {
            const std::uint8_t encoding = *p++;
            std::uintptr_t personality = 0;
            p = readEncoded(p, encoding, 0, personality);
            return p != nullptr && personality == reinterpret_cast<std::uintptr_t>(&__gxx_personality_v0);
        }
        if (*a == 'L' || *a == 'R') {
            ++p;
        } else if (*a != 'S' && *a != 'B') {
            break;
        }
    }
    return false;
}

// A null thrown type never matches a typed handler. Otherwise an exact match is tried first, then
// the runtime's own conversion test. For a thrown pointer the object holds the pointer, so its
// value is what gets tested.
bool typeCatches(const std::type_info* catchType, const std::type_info* thrown, void* object) {
    if (thrown == nullptr) {
        return false;
    }
    if (*catchType == *thrown) {
        return true;
    }
    void* adjusted = object;
    if (thrown->__is_pointer_p() && object != nullptr) {
        adjusted = *static_cast<void**>(object);
    }
    return catchType->__do_catch(thrown, &adjusted, 1);
}

enum class FrameVerdict { Continue, Caught, Terminates };

// skip counts frames still to pass before judging. result stays value-initialised unless the walk
// stops on a verdict.
struct SearchState {
    const std::type_info* type;
    void* object;
    std::size_t skip;
    CatchPrediction result;
};

// The type table is indexed backwards from its end. Entry n sits at ttypeBase - n * size; with a
// 4-byte encoding, index 2 reads ttypeBase - 8.
const std::type_info* ttypeAt(const std::uint8_t* ttypeBase, std::uint8_t encoding, std::uint64_t index) {
    const std::size_t size = encodedSize(encoding);
    if (ttypeBase == nullptr || size == 0) {
        return nullptr;
    }
    std::uintptr_t value = 0;
    readEncoded(ttypeBase - index * size, encoding, 0, value);
    return reinterpret_cast<const std::type_info*>(value);
}

FrameVerdict judgeFrame(_Unwind_Context* context, SearchState& state) {
    const auto* lsda = static_cast<const std::uint8_t*>(_Unwind_GetLanguageSpecificData(context));
    if (lsda == nullptr) {
        return FrameVerdict::Continue;
    }
    int beforeInstruction = 0;
    std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    // A return address points past the call. Stepping back one byte puts it inside the call's
    // range, unless the context marks it as already before the instruction.
    if (beforeInstruction == 0) {
        --ip;
    }
    const std::uintptr_t regionStart = _Unwind_GetRegionStart(context);
    const std::uint8_t* p = lsda;
    // The landing-pad base must be consumed so that p reaches the type-table encoding.
    const std::uint8_t landingPadEncoding = *p++;
    std::uintptr_t landingPadBase = regionStart;
    if (landingPadEncoding != kOmit) {
        p = readEncoded(p, landingPadEncoding, regionStart, landingPadBase);
    }
    const std::uint8_t ttypeEncoding = *p++;
    const std::uint8_t* ttypeBase = nullptr;
    if (ttypeEncoding != kOmit) {
        std::uint64_t offset;
        p = readUleb(p, offset);
        // The type-table offset counts from the byte after it and gives the table's end, which
        // ttypeAt indexes back from.
        ttypeBase = p + offset;
    }
    const std::uint8_t callSiteEncoding = *p++;
    std::uint64_t callSiteLength;
    p = readUleb(p, callSiteLength);
    const std::uint8_t* callSiteEnd = p + callSiteLength;
    const std::uint8_t* actionTable = callSiteEnd;
    while (p != nullptr && p < callSiteEnd) {
        std::uintptr_t start, length, landingPad;
        std::uint64_t action;
        p = readEncoded(p, callSiteEncoding, 0, start);
        p = readEncoded(p, callSiteEncoding, 0, length);
        p = readEncoded(p, callSiteEncoding, 0, landingPad);
        p = readUleb(p, action);
        // Call sites are sorted by start, so an entry beginning past ip ends the search. ip then
        // counts as missing from the table.
        if (ip < regionStart + start) {
            break;
        }
        if (ip >= regionStart + start + length) {
            continue;
        }
        if (landingPad == 0 || action == 0) {
            return FrameVerdict::Continue; // nothing, or only clean-ups
        }
        // Action values are 1-based byte offsets into the action table.
        const std::uint8_t* a = actionTable + action - 1;
        while (true) {
            std::int64_t filter, displacement;
            // Each record holds a filter and a displacement to the next record. The displacement
            // counts from its own field, and 0 ends the chain.
            a = readSleb(a, filter);
            const std::uint8_t* displacementAt = a;
            readSleb(a, displacement);
            if (filter > 0) {
                const std::type_info* catchType =
                    ttypeAt(ttypeBase, ttypeEncoding, static_cast<std::uint64_t>(filter));
                // A null type entry is a catch-all, so it catches anything.
                if (catchType == nullptr || typeCatches(catchType, state.type, state.object)) {
                    return FrameVerdict::Caught;
                }
            } else if (filter < 0) {
                // A throw() list on the frame: the exception passes only when listed.
                const std::uint8_t* list = ttypeBase - filter - 1;
                bool listed = false;
                std::uint64_t index;
                while (true) {
                    list = readUleb(list, index);
                    if (index == 0) {
                        break;
                    }
                    const std::type_info* allowed = ttypeAt(ttypeBase, ttypeEncoding, index);
                    if (allowed != nullptr && typeCatches(allowed, state.type, state.object)) {
                        listed = true;
                    }
                }
                if (!listed) {
                    return FrameVerdict::Terminates;
                }
            }
            if (displacement == 0) {
                break;
            }
            a = displacementAt + displacement;
        }
        // Chain exhausted with no catch: this frame only cleans up, so the search goes on upward.
        return FrameVerdict::Continue;
    }
    // Not in the table: a C++ frame ends in std::terminate here (noexcept).
    return isCxxFrame(ip) ? FrameVerdict::Terminates : FrameVerdict::Continue;
}

constexpr std::size_t kMaxLastChance = 16;
// Filled from the front and never cleared, so the first zero marks the end of the registered
// starts. constinit makes the slots usable before dynamic initialisation.
constinit std::atomic<std::uintptr_t> g_lastChance[kMaxLastChance]{};

bool isLastChance(std::uintptr_t functionStart) {
    for (const auto& slot : g_lastChance) {
        const std::uintptr_t value = slot.load(std::memory_order_relaxed);
        if (value == 0) {
            return false;
        }
        if (value == functionStart) {
            return true;
        }
    }
    return false;
}

// Returning _URC_NO_REASON moves on to the next frame; _URC_NORMAL_STOP ends the walk with a
// verdict.
_Unwind_Reason_Code searchFrame(_Unwind_Context* context, void* data) {
    auto* state = static_cast<SearchState*>(data);
    if (state->skip > 0) {
        --state->skip;
        return _URC_NO_REASON;
    }
    switch (judgeFrame(context, *state)) {
    case FrameVerdict::Continue:
        return _URC_NO_REASON;
    case FrameVerdict::Terminates:
        state->result.terminates = true;
        return _URC_NORMAL_STOP;
    case FrameVerdict::Caught:
        // A catch inside a registered function counts as last-chance handling, not as being
        // caught. The region start is that frame's function start.
        if (isLastChance(_Unwind_GetRegionStart(context))) {
            state->result.handledKind = kHandledLastChance;
        } else {
            state->result.caught = true;
        }
        return _URC_NORMAL_STOP;
    }
    return _URC_NO_REASON;
}

} // namespace

void registerLastChanceHandler(const void* functionStart) {
    const auto value = reinterpret_cast<std::uintptr_t>(functionStart);
    for (auto& slot : g_lastChance) {
        std::uintptr_t expected = 0;
        // Registering the same start twice does nothing. Once all 16 slots are taken, further
        // starts are dropped.
        if (slot.load() == value || slot.compare_exchange_strong(expected, value)) {
            return;
        }
    }
}

// noinline keeps this frame on the stack. The first frame the backtrace reports is this one, so
// one extra frame is skipped beyond skipFrames.
__attribute__((noinline)) CatchPrediction predictCatch(const std::type_info* type, void* object,
                                                       std::size_t skipFrames) {
    SearchState state{type, object, skipFrames + 1, {}};
    // This only visits frames and unwinds none. If no frame gives a verdict, the result reports
    // neither caught nor terminates.
    _Unwind_Backtrace(&searchFrame, &state);
    return state.result;
}

} // namespace hj::capture
