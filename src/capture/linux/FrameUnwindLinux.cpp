// The unwind-table step of the stack walk: finds the frame description entry of a pc
// through libgcc's look-up (lock-free on top of the loader's _dl_find_object), runs its
// call-frame program up to the pc and applies the row to the registers. Every byte of the
// tables and of the stack is read through WalkMemory.

#include "capture/FrameUnwind.h"

#include "capture/MemoryProbe.h"
#include "capture/linux/EhFrameLookupLinux.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace hj::capture {

// --- memory ---

bool WalkMemory::read(std::uintptr_t address, void* out, std::size_t size) {
    // A zero-size read succeeds without touching memory.
    if (size == 0) {
        return true;
    }
    // Reads larger than a window, or whose end wraps past the top of the address space, go
    // straight to safeRead and bypass the windows.
    if (size > kWindow || address + size < address) {
        return safeRead(reinterpret_cast<const void*>(address), out, size);
    }
    // A window serves a read only if the read lies wholly inside it; a cleared window (size 0)
    // never matches.
    const auto holds = [&](const Window& w) {
        return w.size != 0 && address >= w.start && address + size <= w.start + w.size;
    };
    Window* hit = nullptr;
    for (Window& w : m_windows) {
        if (holds(w)) {
            hit = &w;
            break;
        }
    }
    if (hit == nullptr) {
        // On a miss the window with the smallest age, the least recently used one, is refilled.
        Window* oldest = &m_windows[0];
        for (Window& w : m_windows) {
            if (w.age < oldest->age) {
                oldest = &w;
            }
        }
        // A window from the word on, cut at the page end when the next page is unreadable.
        constexpr std::uintptr_t kPage = 4096;
        // The window starts at the address rounded down to 8; e.g. 0x1003 gives start 0x1000 and,
        // when readable, kWindow bytes from there.
        const std::uintptr_t start = address & ~std::uintptr_t(7);
        std::size_t length = kWindow;
        // Near the top of the address space the length shrinks so that start + length cannot wrap;
        // ~start is the distance from start to the last address.
        if (start + length < start) {
            length = ~start;
        }
        // Cleared before the fill, so a failed fill leaves no stale bytes that a later read could
        // match.
        oldest->size = 0;
        if (!safeRead(reinterpret_cast<const void*>(start), oldest->bytes, length)) {
            // Falls back to the rest of start's page; e.g. start 0x1ff8 gives length 8. If that is
            // still above kWindow or unreadable, the read fails.
            length = ((start + kPage) & ~(kPage - 1)) - start;
            if (length > kWindow || !safeRead(reinterpret_cast<const void*>(start), oldest->bytes, length)) {
                return false;
            }
        }
        oldest->start = start;
        oldest->size = length;
        // A page-cut window can still miss a read that runs into the next page; then the window is
        // dropped and the bytes are read directly.
        if (!holds(*oldest)) {
            oldest->size = 0;
            return safeRead(reinterpret_cast<const void*>(address), out, size);
        }
        hit = oldest;
    }
    // Stamping the hit makes it the newest window; m_clock only grows.
    hit->age = ++m_clock;
    std::memcpy(out, hit->bytes + (address - hit->start), size);
    return true;
}

namespace {

// Register numbers from the tables index both the rows and UnwindRegisters directly, so any number
// at or above kRegs is ignored by the rules below.
constexpr int kRegs = UnwindRegisters::kCount;
// Bounds against damaged tables: bytes of call-frame program run, remembered rows,
// expression steps and stack depth.
constexpr std::size_t kMaxProgramBytes = 64 * 1024;
// remember_state nested deeper than this fails the whole program.
constexpr int kMaxRemembered = 4;
constexpr int kMaxExpressionSteps = 256;
constexpr int kMaxExpressionStack = 32;

// Sequential reads from memory, failing softly: once a read fails, every later one
// gives 0 and ok() is false.
class Cursor {
public:
    // Reads are limited to [at, end); `end` is checked on every fixed-size read.
    Cursor(WalkMemory& memory, std::uintptr_t at, std::uintptr_t end)
        : m_memory(memory), m_at(at), m_end(end) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return !m_ok || m_at >= m_end; }
    std::uintptr_t position() const { return m_at; }
    void seek(std::uintptr_t at) { m_at = at; }

    // A read past `end` or a failed memory read clears m_ok. The position still advances by
    // sizeof(T), so skips measured from it stay consistent, and every later read returns a zero
    // value.
    template <class T> T fixed() {
        T value{};
        if (m_ok && (m_at + sizeof(T) > m_end || !m_memory.read(m_at, &value, sizeof value))) {
            m_ok = false;
            value = T{};
        }
        m_at += sizeof(T);
        return value;
    }
    std::uint8_t byte() { return fixed<std::uint8_t>(); }
    std::uint64_t uleb() { return leb(false); }
    std::int64_t sleb() { return static_cast<std::int64_t>(leb(true)); }
    // A pointer in the tables' encoding (DW_EH_PE_*).
    std::uintptr_t encoded(std::uint8_t encoding, const HjEhBases& bases, std::uintptr_t func) {
        // 0xFF (omit) gives 0 and reads nothing. Otherwise the low nibble is the value's format,
        // bits 0x70 its base and bit 0x80 an indirection; base 0x50 (aligned) first rounds the
        // position up to 8.
        if (encoding == 0xFF) {
            return 0;
        }
        if ((encoding & 0x70) == 0x50) {
            m_at = (m_at + 7) & ~std::uintptr_t(7);
        }
        // The field's own address, taken after any alignment, is the base of a pc-relative value.
        const std::uintptr_t field = m_at;
        std::uint64_t value = 0;
        // absptr, udata8 and sdata8 all read 8 bytes; the 2- and 4-byte signed forms are
        // sign-extended, so sdata4 0xfffffff0 gives -16.
        switch (encoding & 0x0F) {
        case 0x00:
        case 0x04:
        case 0x0C:
            value = fixed<std::uint64_t>();
            break;
        case 0x01:
            value = uleb();
            break;
        case 0x02:
            value = fixed<std::uint16_t>();
            break;
        case 0x03:
            value = fixed<std::uint32_t>();
            break;
        case 0x09:
            value = static_cast<std::uint64_t>(sleb());
            break;
        case 0x0A:
            value = static_cast<std::uint64_t>(static_cast<std::int64_t>(fixed<std::int16_t>()));
            break;
        case 0x0B:
            value = static_cast<std::uint64_t>(static_cast<std::int64_t>(fixed<std::int32_t>()));
            break;
        default:
            m_ok = false;
            return 0;
        }
        // 0x10 adds the field's address, 0x20 the text base, 0x30 the data base, 0x40 the function
        // start; other bases add nothing. E.g. pcrel sdata4 -0x100 at field 0x5000 gives 0x4f00.
        switch (encoding & 0x70) {
        case 0x10:
            value += field;
            break;
        case 0x20:
            value += reinterpret_cast<std::uintptr_t>(bases.tbase);
            break;
        case 0x30:
            value += reinterpret_cast<std::uintptr_t>(bases.dbase);
            break;
        case 0x40:
            value += func;
            break;
        default:
            break;
        }
        // Indirect: the value is the address of a word that holds the pointer.
        if ((encoding & 0x80) != 0) {
            std::uintptr_t target = 0;
            if (!m_memory.readWord(static_cast<std::uintptr_t>(value), target)) {
                m_ok = false;
            }
            value = target;
        }
        return static_cast<std::uintptr_t>(value);
    }

private:
    // LEB128, at most ten bytes; a signed one is extended from its last byte's sign bit.
    std::uint64_t leb(bool isSigned) {
        // E.g. bytes 0xE5 0x8E 0x26 give 0x65 | 0x0E<<7 | 0x26<<14 = 624485; a signed single byte
        // 0x7F has its 0x40 bit set, so bits from 7 up are filled and the value is -1.
        std::uint64_t value = 0;
        unsigned shift = 0;
        for (int i = 0; i < 10 && m_ok; ++i) {
            const std::uint8_t b = byte();
            // Bits past the 64th are dropped instead of being shifted out of range; a number
            // longer than ten bytes fails the cursor.
            if (shift < 64) {
                value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            }
            shift += 7;
            if ((b & 0x80) == 0) {
                if (isSigned && shift < 64 && (b & 0x40) != 0) {
                    value |= ~std::uint64_t(0) << shift;
                }
                return value;
            }
        }
        m_ok = false;
        return 0;
    }

    WalkMemory& m_memory;
    std::uintptr_t m_at;
    std::uintptr_t m_end;
    bool m_ok = true;
};

// Same keeps the callee's value, Undefined drops the register, Offset loads from cfa + value,
// ValOffset is cfa + value itself, Register copies another register, Expression loads from the
// expression's result and ValExpression is that result.
enum class Rule : std::uint8_t { Same, Undefined, Offset, ValOffset, Register, Expression, ValExpression };

struct RegisterRule {
    Rule rule = Rule::Same;
    std::int64_t value = 0;  // offset, or the other register's number
    std::uintptr_t expr = 0; // expression bytes
    std::uint64_t exprLength = 0;
};

// How to get the frame address (register plus offset, or the expression at cfaExpr) and one rule
// per register. cfaRegister stays -1 until a def_cfa sets it, which unwindStep treats as broken.
struct Row {
    bool cfaExpression = false;
    int cfaRegister = -1;
    std::int64_t cfaOffset = 0;
    std::uintptr_t cfaExpr = 0;
    std::uint64_t cfaExprLength = 0;
    RegisterRule regs[kRegs];
};

// What the FDE reader and runProgram need from a CIE; [instructions, end) holds the CIE's initial
// program.
struct Cie {
    std::uint64_t codeAlign = 1;
    std::int64_t dataAlign = 1;
    int returnRegister = UnwindRegisters::kRip;
    std::uint8_t fdeEncoding = 0;
    bool augmented = false;
    bool signalFrame = false;
    std::uintptr_t instructions = 0;
    std::uintptr_t end = 0;
};

// Length field of an entry: its contents' end, or 0 for the terminator / damage.
bool entryBounds(Cursor& c, std::uintptr_t& end) {
    // 0xFFFFFFFF escapes to a 64-bit length. Zero is the terminator; lengths above 16 MiB count as
    // damage, and end > position rejects a wrap.
    std::uint64_t length = c.fixed<std::uint32_t>();
    if (length == 0xFFFFFFFFu) {
        length = c.fixed<std::uint64_t>();
    }
    if (!c.ok() || length == 0 || length > (std::uint64_t(1) << 24)) {
        return false;
    }
    end = c.position() + length;
    return end > c.position();
}

bool readCie(WalkMemory& memory, std::uintptr_t at, const HjEhBases& bases, Cie& cie) {
    // 16 bytes covers either length form, 4 bytes or 4 + 8 bytes.
    Cursor c(memory, at, at + 16);
    std::uintptr_t end = 0;
    if (!entryBounds(c, end)) {
        return false;
    }
    Cursor body(memory, c.position(), end);
    // In .eh_frame a CIE's id word is 0; an FDE holds a nonzero back-offset there.
    if (body.fixed<std::uint32_t>() != 0) {
        return false; // not a CIE
    }
    const std::uint8_t version = body.byte();
    char augmentation[16];
    std::size_t n = 0;
    // At most 15 augmentation characters fit with the terminator; a longer string fails.
    for (char ch = static_cast<char>(body.byte()); ch != '\0' && body.ok();
         ch = static_cast<char>(body.byte())) {
        if (n + 1 >= sizeof augmentation) {
            return false;
        }
        augmentation[n++] = ch;
    }
    augmentation[n] = '\0';
    // An "eh" augmentation carries an extra pointer-sized field, skipped as 8 bytes.
    if (std::strstr(augmentation, "eh") != nullptr) {
        body.fixed<std::uint64_t>();
    }
    cie.codeAlign = body.uleb();
    cie.dataAlign = body.sleb();
    // Version 1 stores the return register as one byte, later versions as ULEB128.
    cie.returnRegister = static_cast<int>(version == 1 ? body.byte() : body.uleb());
    // 'z' gives a length for the augmentation data, so the reader can seek to dataEnd whatever
    // letters it did or did not understand. 'R' sets the FDE pointer encoding, 'L' is read past,
    // 'P' is read with its indirect bit cleared so nothing is dereferenced, 'S' marks a signal
    // frame and 'B' has no data.
    if (augmentation[0] == 'z') {
        cie.augmented = true;
        const std::uint64_t length = body.uleb();
        const std::uintptr_t dataEnd = body.position() + length;
        for (const char* a = augmentation + 1; *a != '\0' && body.ok(); ++a) {
            if (*a == 'R') {
                cie.fdeEncoding = body.byte();
            } else if (*a == 'L') {
                body.byte();
            } else if (*a == 'P') {
                const std::uint8_t encoding = body.byte();
                body.encoded(static_cast<std::uint8_t>(encoding & 0x7F), bases, 0);
            } else if (*a == 'S') {
                cie.signalFrame = true;
            } else if (*a != 'B') {
                break; // unknown: the length lets the rest be skipped
            }
        }
        body.seek(dataEnd);
    } else if (augmentation[0] != '\0') {
        return false; // without 'z' an unknown augmentation cannot be skipped
    }
    cie.instructions = body.position();
    cie.end = end;
    // The return register must index the rows' register array.
    return body.ok() && cie.instructions <= end && cie.returnRegister >= 0 && cie.returnRegister < kRegs;
}

// Runs a call-frame program from `loc` while the location stays at or below `target`.
bool runProgram(WalkMemory& memory, std::uintptr_t from, std::uintptr_t to, const Cie& cie,
                const HjEhBases& bases, std::uintptr_t func, std::uintptr_t target, const Row& initial,
                Row& row) {
    // Unsigned: a `to` below `from` wraps to a huge difference and fails as well.
    if (to - from > kMaxProgramBytes) {
        return false;
    }
    Cursor c(memory, from, to);
    // loc is the address from which the current row applies; it starts at the FDE's start address.
    std::uintptr_t loc = func;
    Row remembered[kMaxRemembered];
    int depth = 0;
    const auto regRule = [&](std::uint64_t reg) -> RegisterRule* {
        return reg < static_cast<std::uint64_t>(kRegs) ? &row.regs[reg] : nullptr;
    };
    // Stops at the first advance past target, so the row is the one in effect at target; e.g. func
    // 0x1000, target 0x1004, codeAlign 1: after advance_loc 5 loc is 0x1005, and rules after it
    // are not applied.
    while (!c.atEnd() && loc <= target) {
        const std::uint8_t op = c.byte();
        const std::uint8_t low = op & 0x3F;
        // The top two bits select the compact opcodes: 1 is advance_loc with its delta in the low
        // six bits, 2 is offset and 3 is restore with the register in the low bits; 0 falls
        // through to the full-byte opcodes.
        switch (op >> 6) {
        case 1:
            loc += low * cie.codeAlign;
            continue;
        case 2: {
            const std::int64_t offset = static_cast<std::int64_t>(c.uleb()) * cie.dataAlign;
            if (RegisterRule* r = regRule(low)) {
                *r = {Rule::Offset, offset, 0, 0};
            }
            continue;
        }
        case 3:
            if (RegisterRule* r = regRule(low)) {
                *r = initial.regs[low];
            }
            continue;
        default:
            break;
        }
        switch (op) {
        case 0x00: // nop
            break;
        case 0x01: // set_loc
            // set_loc reads an address in the FDE pointer encoding, with the function start as the
            // func-relative base.
            loc = c.encoded(cie.fdeEncoding, bases, func);
            break;
        case 0x02:
            loc += c.byte() * cie.codeAlign;
            break;
        case 0x03:
            loc += c.fixed<std::uint16_t>() * cie.codeAlign;
            break;
        case 0x04:
            loc += c.fixed<std::uint32_t>() * cie.codeAlign;
            break;
        case 0x05: { // offset_extended
            const std::uint64_t reg = c.uleb();
            const std::int64_t offset = static_cast<std::int64_t>(c.uleb()) * cie.dataAlign;
            if (RegisterRule* r = regRule(reg)) {
                *r = {Rule::Offset, offset, 0, 0};
            }
            break;
        }
        case 0x06: { // restore_extended
            const std::uint64_t reg = c.uleb();
            if (RegisterRule* r = regRule(reg)) {
                *r = initial.regs[reg];
            }
            break;
        }
        case 0x07:   // undefined
        case 0x08: { // same_value
            const std::uint64_t reg = c.uleb();
            if (RegisterRule* r = regRule(reg)) {
                *r = {op == 0x07 ? Rule::Undefined : Rule::Same, 0, 0, 0};
            }
            break;
        }
        case 0x09: { // register
            const std::uint64_t reg = c.uleb();
            const std::uint64_t other = c.uleb();
            if (RegisterRule* r = regRule(reg)) {
                *r = {Rule::Register, static_cast<std::int64_t>(other), 0, 0};
            }
            break;
        }
        case 0x0A: // remember_state
            if (depth == kMaxRemembered) {
                return false;
            }
            // A full copy of the row, rules and frame address alike, which restore_state brings
            // back; unbalanced pairs fail the row.
            remembered[depth++] = row;
            break;
        case 0x0B: // restore_state
            if (depth == 0) {
                return false;
            }
            row = remembered[--depth];
            break;
        case 0x0C: // def_cfa
            row.cfaExpression = false;
            row.cfaRegister = static_cast<int>(c.uleb());
            // def_cfa's offset is not factored, unlike the _sf forms, which multiply by dataAlign;
            // e.g. dataAlign -8 and def_cfa_offset_sf 2 give -16.
            row.cfaOffset = static_cast<std::int64_t>(c.uleb());
            break;
        case 0x0D: // def_cfa_register
            row.cfaExpression = false;
            row.cfaRegister = static_cast<int>(c.uleb());
            break;
        case 0x0E: // def_cfa_offset
            row.cfaOffset = static_cast<std::int64_t>(c.uleb());
            break;
        case 0x0F: { // def_cfa_expression
            row.cfaExpression = true;
            row.cfaExprLength = c.uleb();
            // Only the bytes' address and length are kept; the expression is evaluated in
            // unwindStep once register values are known.
            row.cfaExpr = c.position();
            c.seek(row.cfaExpr + row.cfaExprLength);
            break;
        }
        case 0x10:   // expression
        case 0x16: { // val_expression
            const std::uint64_t reg = c.uleb();
            const std::uint64_t length = c.uleb();
            const std::uintptr_t at = c.position();
            // The bytes are skipped even when the register is out of range, so the program stays
            // in step.
            c.seek(at + length);
            if (RegisterRule* r = regRule(reg)) {
                *r = {op == 0x10 ? Rule::Expression : Rule::ValExpression, 0, at, length};
            }
            break;
        }
        case 0x11: { // offset_extended_sf
            const std::uint64_t reg = c.uleb();
            const std::int64_t offset = c.sleb() * cie.dataAlign;
            if (RegisterRule* r = regRule(reg)) {
                *r = {Rule::Offset, offset, 0, 0};
            }
            break;
        }
        case 0x12: // def_cfa_sf
            row.cfaExpression = false;
            row.cfaRegister = static_cast<int>(c.uleb());
            row.cfaOffset = c.sleb() * cie.dataAlign;
            break;
        case 0x13: // def_cfa_offset_sf
            row.cfaOffset = c.sleb() * cie.dataAlign;
            break;
        case 0x14:   // val_offset
        case 0x15: { // val_offset_sf
            const std::uint64_t reg = c.uleb();
            const std::int64_t offset =
                (op == 0x14 ? static_cast<std::int64_t>(c.uleb()) : c.sleb()) * cie.dataAlign;
            if (RegisterRule* r = regRule(reg)) {
                *r = {Rule::ValOffset, offset, 0, 0};
            }
            break;
        }
        case 0x2E: // GNU_args_size
            c.uleb();
            break;
        case 0x2F: { // GNU_negative_offset_extended
            const std::uint64_t reg = c.uleb();
            // The unsigned factored offset is negated before scaling by dataAlign.
            const std::int64_t offset = -static_cast<std::int64_t>(c.uleb()) * cie.dataAlign;
            if (RegisterRule* r = regRule(reg)) {
                *r = {Rule::Offset, offset, 0, 0};
            }
            break;
        }
        default:
            // An unknown opcode fails the row, since its operand length cannot be known.
            return false;
        }
    }
    return c.ok();
}

// The constant operators (DW_OP_const1u .. DW_OP_consts): false for any other.
bool readConstant(std::uint8_t op, Cursor& c, std::uint64_t& value) {
    // Ops 0x08..0x0F come in pairs by size, the odd one signed; e.g. 0x0D (const4s) has size 1 <<
    // 2 = 4, and bytes FE FF FF FF become -2 after sign extension.
    if (op >= 0x08 && op <= 0x0F) {
        // const1u, const1s, const2u ... const8s: 1, 2, 4 or 8 bytes, little-endian.
        const unsigned size = 1u << ((op - 0x08) / 2);
        value = 0;
        for (unsigned i = 0; i < size; ++i) {
            value |= static_cast<std::uint64_t>(c.byte()) << (8 * i);
        }
        if ((op & 1) != 0 && size < 8 && (value >> (8 * size - 1) & 1) != 0) {
            value |= ~std::uint64_t(0) << (8 * size);
        }
        return true;
    }
    if (op == 0x10) {
        value = c.uleb();
        return true;
    }
    if (op == 0x11) {
        value = static_cast<std::uint64_t>(c.sleb());
        return true;
    }
    return false;
}

// A DWARF expression of the tables (the forms compilers and the C library use: register
// plus offset, loads, constants, arithmetic, comparisons, branches).
bool evaluate(WalkMemory& memory, std::uintptr_t at, std::uint64_t length, const UnwindRegisters& regs,
              bool pushCfa, std::uintptr_t cfa, std::uintptr_t& result) {
    // Expressions over 1024 bytes are refused. For register rules the frame address is pushed
    // first, so the expression starts with it on the stack.
    if (length > 1024) {
        return false;
    }
    std::uint64_t stack[kMaxExpressionStack];
    int top = 0;
    if (pushCfa) {
        stack[top++] = cfa;
    }
    Cursor c(memory, at, at + length);
    const auto push = [&](std::uint64_t v) {
        if (top == kMaxExpressionStack) {
            return false;
        }
        stack[top++] = v;
        return true;
    };
    // The step cap also bounds loops built from bra and skip.
    for (int steps = 0; !c.atEnd(); ++steps) {
        if (steps == kMaxExpressionSteps) {
            return false;
        }
        const std::uint8_t op = c.byte();
        if (op >= 0x30 && op <= 0x4F) { // lit0-31
            if (!push(op - 0x30u)) {
                return false;
            }
            continue;
        }
        // Pushes the register's value plus the signed offset; a register out of range or not
        // present fails, since its value is unknown.
        if ((op >= 0x70 && op <= 0x8F) || op == 0x92) { // breg0-31, bregx
            const std::uint64_t reg = op == 0x92 ? c.uleb() : op - 0x70u;
            const std::int64_t offset = c.sleb();
            if (reg >= static_cast<std::uint64_t>(kRegs) || !regs.has(static_cast<int>(reg)) ||
                !push(regs.get(static_cast<int>(reg)) + static_cast<std::uint64_t>(offset))) {
                return false;
            }
            continue;
        }
        // Binary operators take two operands.
        const bool binary = (op >= 0x1A && op <= 0x1E) || op == 0x21 || op == 0x22 ||
                            (op >= 0x24 && op <= 0x27) || (op >= 0x29 && op <= 0x2E);
        if (binary) {
            if (top < 2) {
                return false;
            }
            // b is the top and a the one below, and the result replaces a; e.g. stack [10, 3] with
            // minus leaves [7].
            const std::uint64_t b = stack[--top];
            const std::uint64_t a = stack[top - 1];
            std::uint64_t& r = stack[top - 1];
            switch (op) {
            case 0x1A:
                r = a & b;
                break;
            case 0x1B:
                if (b == 0) {
                    return false;
                }
                r = static_cast<std::uint64_t>(static_cast<std::int64_t>(a) / static_cast<std::int64_t>(b));
                break;
            case 0x1C:
                r = a - b;
                break;
            case 0x1D:
                if (b == 0) {
                    return false;
                }
                r = a % b;
                break;
            case 0x1E:
                r = a * b;
                break;
            case 0x21:
                r = a | b;
                break;
            case 0x22:
                r = a + b;
                break;
            case 0x24:
                // Shift counts of 64 or more, which C++ leaves undefined, give 0 for shl and shr,
                // and shra caps them at 63 so only the sign remains.
                r = b < 64 ? a << b : 0;
                break;
            case 0x25:
                r = b < 64 ? a >> b : 0;
                break;
            case 0x26:
                r = static_cast<std::uint64_t>(static_cast<std::int64_t>(a) >> (b < 64 ? b : 63));
                break;
            case 0x27:
                r = a ^ b;
                break;
            case 0x29:
                // Comparisons push 1 or 0; ge, gt, le and lt compare as signed.
                r = a == b;
                break;
            case 0x2A:
                r = static_cast<std::int64_t>(a) >= static_cast<std::int64_t>(b);
                break;
            case 0x2B:
                r = static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b);
                break;
            case 0x2C:
                r = static_cast<std::int64_t>(a) <= static_cast<std::int64_t>(b);
                break;
            case 0x2D:
                r = static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b);
                break;
            case 0x2E:
                r = a != b;
                break;
            default:
                break;
            }
            continue;
        }
        if (std::uint64_t constant = 0; readConstant(op, c, constant)) {
            if (!push(constant)) {
                return false;
            }
            continue;
        }
        switch (op) {
        case 0x06:   // deref
        case 0x94: { // deref_size
            const std::size_t size = op == 0x94 ? c.byte() : 8;
            std::uint64_t value = 0;
            // deref reads 8 bytes; deref_size reads 1 to 8 bytes into the low bytes of a zeroed
            // value, little-endian as on x86-64.
            if (top == 0 || size == 0 || size > 8 || !memory.read(stack[top - 1], &value, size)) {
                return false;
            }
            stack[top - 1] = value;
            break;
        }
        case 0x12: // dup
            if (top == 0 || !push(stack[top - 1])) {
                return false;
            }
            break;
        case 0x13: // drop
            if (top == 0) {
                return false;
            }
            --top;
            break;
        case 0x14: // over
            if (top < 2 || !push(stack[top - 2])) {
                return false;
            }
            break;
        case 0x15: { // pick
            const std::uint8_t index = c.byte();
            // Index 0 duplicates the top; the index must name an entry already on the stack.
            if (index >= top || !push(stack[top - 1 - index])) {
                return false;
            }
            break;
        }
        case 0x16: // swap
            if (top < 2) {
                return false;
            }
            std::swap(stack[top - 1], stack[top - 2]);
            break;
        case 0x17: { // rot
            if (top < 3) {
                return false;
            }
            const std::uint64_t t = stack[top - 1];
            stack[top - 1] = stack[top - 2];
            stack[top - 2] = stack[top - 3];
            stack[top - 3] = t;
            break;
        }
        case 0x19: // abs
            if (top == 0) {
                return false;
            }
            if (static_cast<std::int64_t>(stack[top - 1]) < 0) {
                // Negation in two's complement: invert and add one.
                stack[top - 1] = ~stack[top - 1] + 1;
            }
            break;
        case 0x1F: // neg
            if (top == 0) {
                return false;
            }
            stack[top - 1] = ~stack[top - 1] + 1;
            break;
        case 0x20: // not
            if (top == 0) {
                return false;
            }
            stack[top - 1] = ~stack[top - 1];
            break;
        case 0x23: // plus_uconst
            if (top == 0) {
                return false;
            }
            stack[top - 1] += c.uleb();
            break;
        case 0x28:   // bra
        case 0x2F: { // skip
            // The offset counts from just after its own two bytes; the target must stay inside the
            // expression, and landing exactly on its end ends evaluation.
            const std::int16_t offset = c.fixed<std::int16_t>();
            bool jump = true;
            if (op == 0x28) {
                if (top == 0) {
                    return false;
                }
                jump = stack[--top] != 0;
            }
            if (jump) {
                const std::uintptr_t to =
                    c.position() + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset));
                if (to < at || to > at + length) {
                    return false;
                }
                c.seek(to);
            }
            break;
        }
        case 0x96: // nop
            break;
        default:
            return false;
        }
        if (!c.ok()) {
            return false;
        }
    }
    if (!c.ok() || top == 0) {
        return false;
    }
    // The result is the top of the stack; entries beneath it are ignored.
    result = static_cast<std::uintptr_t>(stack[top - 1]);
    return true;
}

// The last rows worked out, by pc: a recursion repeats one row thousands of times.
struct CachedRow {
    // pc together with exact is the lookup key, and used marks a filled slot.
    std::uintptr_t pc = 0;
    bool exact = false;
    bool used = false;
    bool signalFrame = false;
    int returnRegister = UnwindRegisters::kRip;
    Row row;
};

bool findRow(WalkMemory& memory, std::uintptr_t pc, bool exact, Row& row, int& returnRegister,
             bool& signalFrame, bool& noTable) {
    // noTable tells "no FDE covers the pc" apart from an entry that was found but could not be
    // read or run.
    noTable = false;
    // A return address belongs to the call just before it.
    const std::uintptr_t target = exact ? pc : pc - 1;
    // E.g. a return address 0x4010 gives target 0x400f, so a call that is the function's last
    // instruction still finds its own FDE and row.
    HjEhBases bases{};
    const void* found = _Unwind_Find_FDE(reinterpret_cast<void*>(target), &bases);
    if (found == nullptr) {
        noTable = true;
        return false;
    }
    const auto fde = reinterpret_cast<std::uintptr_t>(found);
    Cursor c(memory, fde, fde + 16);
    std::uintptr_t end = 0;
    if (!entryBounds(c, end)) {
        return false;
    }
    // The CIE pointer is an offset back from this field's own address; zero would mean a CIE, and
    // a value above the address would point below zero.
    const std::uintptr_t ciePointerField = c.position();
    const std::uint32_t ciePointer = c.fixed<std::uint32_t>();
    if (!c.ok() || ciePointer == 0 || ciePointer > ciePointerField) {
        return false;
    }
    Cie cie;
    if (!readCie(memory, ciePointerField - ciePointer, bases, cie)) {
        return false;
    }
    Cursor body(memory, c.position(), end);
    // The range uses only the format nibble, with no base or indirection, because it is a length
    // and not an address.
    const std::uintptr_t start = body.encoded(cie.fdeEncoding, bases, 0);
    const std::uintptr_t range = body.encoded(static_cast<std::uint8_t>(cie.fdeEncoding & 0x0F), bases, 0);
    if (cie.augmented) {
        // The FDE's augmentation data is skipped by its length.
        const std::uint64_t length = body.uleb();
        body.seek(body.position() + length);
    }
    // The target must lie in [start, start + range).
    if (!body.ok() || target < start || target - start >= range) {
        return false;
    }
    Row initial;
    // The CIE program runs to its end to give the initial rules, which the FDE program then starts
    // from and restore ops return to.
    if (!runProgram(memory, cie.instructions, cie.end, cie, bases, start, ~std::uintptr_t(0), Row(),
                    initial)) {
        return false;
    }
    row = initial;
    if (!runProgram(memory, body.position(), end, cie, bases, start, target, initial, row)) {
        return false;
    }
    returnRegister = cie.returnRegister;
    signalFrame = cie.signalFrame;
    return true;
}

} // namespace

// Unlike findRow, the pc is looked up as given, with no minus one.
bool hasUnwindTable(std::uintptr_t pc) {
    HjEhBases bases{};
    return pc != 0 && _Unwind_Find_FDE(reinterpret_cast<void*>(pc), &bases) != nullptr;
}

// exact tells whether the pc is the interrupted instruction itself rather than a return address.
// On success regs becomes the caller's registers and exact says whether the frame just left was a
// signal frame, whose saved pc is exact.
UnwindStep unwindStep(UnwindRegisters& regs, bool& exact, WalkMemory& memory) {
    if (!regs.has(UnwindRegisters::kRip) || regs.pc() == 0) {
        return UnwindStep::NoTable;
    }
    // Per thread, so that a walk in a signal handler never shares it with the
    // interrupted walk.
    static constinit thread_local CachedRow cache[4];
    static constinit thread_local unsigned next = 0;
    const CachedRow* hit = nullptr;
    // Four slots keyed by pc and exact, refilled in turn through `next`, not by how recently a
    // slot was used.
    for (const CachedRow& c : cache) {
        if (c.used && c.pc == regs.pc() && c.exact == exact) {
            hit = &c;
            break;
        }
    }
    CachedRow fresh;
    if (hit == nullptr) {
        bool noTable = false;
        if (!findRow(memory, regs.pc(), exact, fresh.row, fresh.returnRegister, fresh.signalFrame, noTable)) {
            return noTable ? UnwindStep::NoTable : UnwindStep::Broken;
        }
        fresh.pc = regs.pc();
        fresh.exact = exact;
        fresh.used = true;
        cache[next++ % std::size(cache)] = fresh;
        // From here on the row is read from the local copy, the same data just stored into the
        // cache.
        hit = &fresh;
    }
    const Row& row = hit->row;

    std::uintptr_t cfa = 0;
    if (row.cfaExpression) {
        if (!evaluate(memory, row.cfaExpr, row.cfaExprLength, regs, false, 0, cfa)) {
            return UnwindStep::Broken;
        }
    } else {
        // The frame address needs a defined, present register; a row with no def_cfa still has -1
        // here.
        if (row.cfaRegister < 0 || row.cfaRegister >= kRegs || !regs.has(row.cfaRegister)) {
            return UnwindStep::Broken;
        }
        cfa = regs.get(row.cfaRegister) + static_cast<std::uintptr_t>(row.cfaOffset);
    }
    // An Undefined return address marks the outermost frame, so the walk ends there.
    const Rule returnRule = row.regs[hit->returnRegister].rule;
    if (returnRule == Rule::Undefined) {
        return UnwindStep::End;
    }
    if (returnRule == Rule::Same) {
        return UnwindStep::Broken; // no rule for the return address: the walk would stand still
    }

    UnwindRegisters caller;
    // The caller is built afresh: registers with an Undefined rule, or a Register rule naming one
    // that is absent, stay unset.
    for (int reg = 0; reg < kRegs; ++reg) {
        const RegisterRule& r = row.regs[reg];
        std::uintptr_t value = 0;
        switch (r.rule) {
        case Rule::Same:
            if (regs.has(reg)) {
                caller.set(reg, regs.get(reg));
            }
            continue;
        case Rule::Undefined:
            continue;
        case Rule::Offset:
            // E.g. frame address 0x7ffc1000 and offset -8 read the word at 0x7ffc0ff8.
            if (!memory.readWord(cfa + static_cast<std::uintptr_t>(r.value), value)) {
                return UnwindStep::Broken;
            }
            break;
        case Rule::ValOffset:
            value = cfa + static_cast<std::uintptr_t>(r.value);
            break;
        case Rule::Register:
            if (r.value < 0 || r.value >= kRegs || !regs.has(static_cast<int>(r.value))) {
                continue;
            }
            value = regs.get(static_cast<int>(r.value));
            break;
        case Rule::Expression:
        case Rule::ValExpression:
            if (!evaluate(memory, r.expr, r.exprLength, regs, true, cfa, value) ||
                (r.rule == Rule::Expression && !memory.readWord(value, value))) {
                return UnwindStep::Broken;
            }
            break;
        }
        caller.set(reg, value);
    }
    // The caller's stack pointer is the frame address unless a rule says otherwise.
    if (row.regs[UnwindRegisters::kRsp].rule == Rule::Same) {
        caller.set(UnwindRegisters::kRsp, cfa);
    }
    // When the return column is not rip, its recovered value becomes the caller's rip.
    if (hit->returnRegister != UnwindRegisters::kRip) {
        if (!caller.has(hit->returnRegister)) {
            return UnwindStep::Broken;
        }
        caller.set(UnwindRegisters::kRip, caller.get(hit->returnRegister));
    }
    if (!caller.has(UnwindRegisters::kRip)) {
        return UnwindStep::Broken;
    }
    // regs changes only here; every failure returns earlier and leaves it as it was.
    regs = caller;
    exact = hit->signalFrame;
    return UnwindStep::Caller;
}

} // namespace hj::capture
