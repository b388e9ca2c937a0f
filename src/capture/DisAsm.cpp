/*
 * Renders one x86 instruction as Intel-style text in a caller's bounded buffer, without
 * allocating. DisassembleLine reads up to 15 code bytes, letting safeRead skip unreadable memory,
 * and hands them to decodeInstruction. Formatter then turns the decoded table row into text: a
 * mnemonic with its variant chosen by operand or address size, followed by operand tokens, each
 * rendered from ModRM, SIB, REX, VEX and the immediates. While rendering, the first branch target
 * or absolute memory address seen is recorded. The AddressNamer callback is then asked to turn
 * that address into a trailing "  // name" comment. Bytes that do not decode show as a one-byte
 * "DB" line, so a caller stepping through code always advances.
 */
#include "capture/DisAsm.h"

#include "capture/MemoryProbe.h"

#include <cstring>
#include <string_view>

namespace hj::capture {

namespace {

// Indexed by the register number 0-15, with the REX extension bit already added.
constexpr const char* kReg64[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                  "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
constexpr const char* kReg32[] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                  "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
constexpr const char* kReg16[] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                                  "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
// Without REX, 8-bit numbers 4-7 mean ah, ch, dh and bh; kReg8Rex gives spl, bpl, sil and dil
// instead.
constexpr const char* kReg8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr const char* kReg8Rex[] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                                    "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
// Indexed by a 3-bit segment number; 6 and 7 name no segment register.
constexpr const char* kSegments[] = {"es", "cs", "ss", "ds", "fs", "gs", "???", "???"};
// Comparison predicates for immediate values 0-7, used by predicateMnemonic.
constexpr const char* kPredicates[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};

// A bounded text being written; it stays NUL-terminated.
class Out {
public:
    Out(char* text, std::size_t capacity) : m_text(text), m_capacity(capacity) {
        if (capacity > 0) {
            text[0] = '\0';
        }
    }
    void add(char c) {
        // Characters past capacity - 1 are dropped, so the text is cut rather than overrun and
        // stays terminated. With capacity 0, nothing at all is written.
        if (m_length + 1 < m_capacity) {
            m_text[m_length++] = c;
            m_text[m_length] = '\0';
        }
    }
    void add(std::string_view s) {
        for (char c : s) {
            add(c);
        }
    }
    // Writes exactly `digits` upper-case digits, most significant first, keeping leading zeros:
    // 0x1F with 4 digits gives "001F", and higher bits are cut off.
    void hex(std::uint64_t value, int digits) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int i = digits - 1; i >= 0; --i) {
            add(kHex[(value >> (4 * i)) & 15]);
        }
    }
    void number(unsigned value) {
        if (value >= 10) {
            number(value / 10);
        }
        add(static_cast<char>('0' + value % 10));
    }
    std::size_t length() const { return m_length; }
    const char* text() const { return m_text; }

private:
    char* m_text;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

// Sizes other than 1, 2 and 8, including 0, give the 32-bit name. For size 1 without REX, numbers
// 8-15 still take kReg8Rex, because kReg8 has only 8 entries.
const char* gpr(unsigned index, unsigned size, bool rex) {
    index &= 15;
    switch (size) {
    case 1:
        return rex ? kReg8Rex[index] : index < 8 ? kReg8[index] : kReg8Rex[index];
    case 2:
        return kReg16[index];
    case 8:
        return kReg64[index];
    default:
        return kReg32[index];
    }
}

// Unknown sizes give an empty word, so the operand shows no size at all.
const char* sizeWord(unsigned bytes) {
    switch (bytes) {
    case 1:
        return "byte ptr ";
    case 2:
        return "word ptr ";
    case 4:
        return "dword ptr ";
    case 6:
        return "fword ptr ";
    case 8:
        return "qword ptr ";
    case 10:
        return "tbyte ptr ";
    case 16:
        return "xmmword ptr ";
    case 32:
        return "ymmword ptr ";
    case 64:
        return "zmmword ptr ";
    default:
        return "";
    }
}

// One rendered operand.
struct Operand {
    // Operand text is cut at 95 characters; reg and size let write decide whether a memory
    // operand's size is already implied by a register.
    char text[96];
    bool memory = false;
    bool reg = false;
    unsigned size = 0; // bytes; 0 unknown
};

class Formatter {
public:
    Formatter(const DecodedInstruction& d, std::uint64_t address, DisAsm::AddressNamer namer, void* context)
        : m_d(d), m_address(address), m_namer(namer), m_context(context) {}

    void write(Out& out) {
        const char* row = m_d.row;
        // Points into the row just past the mnemonic's spaces, or to "" when the row has no
        // operands.
        const char* operands = operandText(row);
        // Mnemonic.
        char mnemonic[48];
        Out m(mnemonic, sizeof mnemonic);
        if (m_d.lock) {
            m.add("lock ");
        }
        if (m_d.rep) {
            m.add("rep ");
        }
        if (m_d.repne) {
            m.add("repne ");
        }
        bool addImmediate = false;
        mnemonicOf(row, m, addImmediate);

        // Operands: the group's shared ones or the row's own.
        const char* list = m_d.groupRow != nullptr ? m_d.groupRow : operands;
        std::size_t count = 0;
        forEachOperand(list, [&](std::string_view token) {
            if (count < kMaxOperands) {
                render(token, m_operands[count++]);
            }
        });
        // A mnemonic ending in "@h" asks for the immediate as an extra last operand, provided a
        // slot is left.
        if (addImmediate && count < kMaxOperands) {
            Operand& o = m_operands[count++];
            Out t(o.text, sizeof o.text);
            immediate(t, m_d.immediate, m_d.immSize);
        }
        count = vexOperands(count, std::string_view(mnemonic, m.length()));
        // cmpps and the like with a predicate below 8 take its name instead.
        if (m_d.map == 1 && m_d.opcode == 0xC2 && m_d.immSize == 1 && m_d.immediate < 8 && count > 0) {
            predicateMnemonic(mnemonic, m);
            --count;
        }

        out.add(std::string_view(mnemonic, m.length()));
        if (count > 0) {
            // Pads the mnemonic to 8 columns; a mnemonic of 8 or more characters gets a single
            // space. "mov" is followed by 5 spaces.
            for (std::size_t n = m.length(); n < 8; ++n) {
                out.add(' ');
            }
            if (m.length() >= 8) {
                out.add(' ');
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            Operand& o = m_operands[i];
            if (o.memory) {
                // A size word unless a register of that size says it.
                bool implied = o.size == 0;
                for (std::size_t k = 0; k < count && !implied; ++k) {
                    implied = k != i && m_operands[k].reg && m_operands[k].size == o.size;
                }
                if (!implied) {
                    out.add(sizeWord(o.size));
                }
            }
            out.add(o.text);
            if (i + 1 < count) {
                out.add(", ");
            }
        }
        // Only the first address recorded by name() is offered to the namer, and its answer is
        // terminated at the last byte before use.
        if (m_named && m_namer != nullptr) {
            char name[96];
            name[0] = '\0';
            if (m_namer(m_context, m_namedAddress, name, sizeof name) && name[0] != '\0') {
                name[sizeof name - 1] = '\0';
                out.add("  // ");
                out.add(name);
            }
        }
    }

private:
    static constexpr std::size_t kMaxOperands = 5;

    // The text after the mnemonic (empty when none).
    static const char* operandText(const char* row) {
        const char* space = std::strchr(row, ' ');
        if (space == nullptr) {
            return "";
        }
        while (*space == ' ') {
            ++space;
        }
        return space;
    }

    // Splits on commas and trims spaces; empty tokens are skipped, so "a,,b" gives two operands.
    template <class F> static void forEachOperand(const char* list, F&& f) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            std::string_view token = rest.substr(0, comma);
            while (!token.empty() && token.front() == ' ') {
                token.remove_prefix(1);
            }
            while (!token.empty() && token.back() == ' ') {
                token.remove_suffix(1);
            }
            if (!token.empty()) {
                f(token);
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }

    // The mnemonic of a row: variants by operand ("@o") or address size ("@a"), a
    // "v" under VEX, "@h" asking for the group's immediate.
    void mnemonicOf(const char* row, Out& m, bool& addImmediate) const {
        std::string_view text(row);
        text = text.substr(0, text.find(' '));
        // A leading '=' keeps the name as written; otherwise VEX and EVEX encodings get a 'v'
        // prefix.
        if (!text.empty() && text.front() == '=') {
            text.remove_prefix(1);
        } else if (m_d.vex || m_d.evex) {
            m.add('v');
        }
        // A variant row such as "@o2cwd@o4cdq@o8cqo" is read 3 characters at a time for each
        // marker. With operand size 8 it gives "cqo". When no size matches, the size-4 name is
        // used, or nothing if there is none.
        if (text.size() > 1 && text.front() == '@' && (text[1] == 'o' || text[1] == 'a')) {
            const unsigned wanted = text[1] == 'o' ? m_d.operandSize : m_d.addressSize;
            std::string_view chosen, fallback;
            while (text.size() > 3 && text.front() == '@') {
                const unsigned size = static_cast<unsigned>(text[2] - '0');
                text.remove_prefix(3);
                const std::size_t next = text.find('@');
                const std::string_view name = text.substr(0, next);
                if (size == wanted) {
                    chosen = name;
                }
                if (size == 4) {
                    fallback = name;
                }
                text = next == std::string_view::npos ? std::string_view() : text.substr(next);
            }
            m.add(chosen.empty() ? fallback : chosen);
            return;
        }
        if (text.size() > 2 && text.substr(text.size() - 2) == "@h") {
            text.remove_suffix(2);
            addImmediate = true;
        }
        m.add(text);
    }

    void predicateMnemonic(char* mnemonic, Out& m) const {
        // "cmpps" -> "cmp" + predicate + "ps" (with the "v" kept).
        char suffix[3] = {mnemonic[m.length() - 2], mnemonic[m.length() - 1], '\0'};
        const bool v = mnemonic[0] == 'v';
        // The capacity 48 matches the mnemonic buffer in write.
        m = Out(mnemonic, 48);
        if (v) {
            m.add('v');
        }
        m.add("cmp");
        m.add(kPredicates[m_d.immediate & 7]);
        m.add(suffix);
    }

    unsigned sizeOf(char s, char kind) const {
        switch (s) {
        case 'b':
            return 1;
        case 'w':
            return 2;
        case 'd':
            return 4;
        case 'q':
            return 8;
        case 't':
            return 10;
        case 'x':
            // Vector length 0, 1 or other selects xmm (16 bytes), ymm (32) or zmm (64).
            return m_d.vectorLength == 0 ? 16 : m_d.vectorLength == 1 ? 32 : 64;
        case 'v':
            return m_d.operandSize;
        case 'z':
            return m_d.operandSize == 2 ? 2 : 4;
        // Control, debug and 'R' operands are 8 bytes in 64-bit mode; otherwise 8 only for operand
        // size 8, else 4.
        case 'y':
            return (kind == 'C' || kind == 'D' || kind == 'R') && m_d.mode == CpuMode::Bits64 ? 8
                   : m_d.operandSize == 8                                                     ? 8
                                                                                              : 4;
        case 'p':
            // Far pointer: a 2- or 4-byte offset plus the 2-byte selector, so operand size 2 gives
            // 4, 8 gives 10, and otherwise 6.
            return m_d.operandSize == 2 ? 4 : m_d.operandSize == 8 ? 10 : 6;
        case 'a':
            return m_d.operandSize * 2;
        default:
            return 0;
        }
    }

    // Bits in REX order: 1 extends rm or base, 2 extends the SIB index, 4 extends reg.
    bool rexBit(unsigned bit) const { return (m_d.rex & bit) != 0; }

    void vectorRegister(Out& t, unsigned index) const {
        t.add(m_d.vectorLength == 0 ? "xmm" : m_d.vectorLength == 1 ? "ymm" : "zmm");
        t.number(index);
    }

    void immediate(Out& t, std::uint64_t value, unsigned size) const {
        t.add('$');
        // Size 0 still prints 2 digits, so an immediate is never empty.
        t.hex(value, static_cast<int>(size == 0 ? 2 : size * 2));
    }

    void render(std::string_view token, Operand& o) {
        Out t(o.text, sizeof o.text);
        // "#" tokens are a kind letter plus an optional size letter, for example "#Ev" is an rm
        // operand of operand size.
        if (token.size() >= 2 && token[0] == '#') {
            const char kind = token[1];
            const char sizeLetter = token.size() > 2 ? token[2] : 0;
            const unsigned size = sizeOf(sizeLetter, kind);
            const unsigned rmIndex = m_d.rm() + (rexBit(1) ? 8 : 0);
            const unsigned regIndex = m_d.reg() + (rexBit(4) ? 8 : 0);
            switch (kind) {
            case 'E':
            case 'M':
            case 'R':
                // Register form when mod is 3, or when the row says rm always names a register.
                if (m_d.mod() == 3 || m_d.rmAlwaysRegister) {
                    o.reg = true;
                    o.size = size;
                    t.add(gpr(rmIndex, size, m_d.rex != 0));
                } else {
                    memory(t, o, size);
                }
                return;
            case 'G':
                o.reg = true;
                o.size = size;
                t.add(gpr(regIndex, size, m_d.rex != 0));
                return;
            case 'B':
                o.reg = true;
                o.size = size;
                if (sizeLetter == 'x') {
                    vectorRegister(t, m_d.vexRegister);
                } else {
                    // The vvvv register as a general register; true asks for the REX names, so 4-7
                    // come out as spl..dil rather than ah..bh.
                    t.add(gpr(m_d.vexRegister, size, true));
                }
                return;
            case 'C':
            case 'D':
            case 'T':
                // Printed as the kind letter and number, for example "C3"; these operands carry no
                // size.
                t.add(kind);
                t.number(regIndex);
                return;
            case 'S':
                t.add(kSegments[m_d.reg()]);
                o.reg = true;
                o.size = 2;
                return;
            case 'P':
                t.add("MM");
                // MMX registers use the 3-bit fields without REX.
                t.number(m_d.reg());
                o.reg = true;
                o.size = 8;
                return;
            case 'N':
            case 'Q':
                if (m_d.mod() == 3) {
                    t.add("MM");
                    t.number(m_d.rm());
                    o.reg = true;
                    o.size = 8;
                } else {
                    memory(t, o, size);
                }
                return;
            case 'V':
                vectorRegister(t, regIndex + m_d.vectorRegHigh);
                o.reg = true;
                o.size = sizeOf('x', kind);
                return;
            case 'U':
            case 'W':
                if (m_d.mod() == 3) {
                    vectorRegister(t, rmIndex + m_d.vectorRmHigh);
                    o.reg = true;
                    o.size = sizeOf('x', kind);
                } else {
                    memory(t, o, size);
                }
                return;
            case 'H':
            case 'I':
            case 'L':
                // The first immediate operand shows immediate, and any later one shows immediate2,
                // as for enter.
                if (m_immediatesShown++ == 0) {
                    immediate(t, m_d.immediate, m_d.immSize);
                } else {
                    immediate(t, m_d.immediate2, m_d.imm2Size);
                }
                return;
            case 'J': {
                const std::uint64_t target = m_d.branchTarget(m_address);
                t.add('$');
                // The target is shown in full address width (16 digits in 64-bit mode, otherwise
                // 8) and recorded for naming.
                t.hex(target, m_d.mode == CpuMode::Bits64 ? 16 : 8);
                name(target);
                return;
            }
            case 'A':
                t.add('$');
                t.hex(m_d.immediate2, 4);
                t.add(":$");
                // Far address: selector from immediate2, then the offset.
                t.hex(m_d.immediate, m_d.immSize * 2);
                return;
            case 'O':
                o.memory = true;
                o.size = size;
                segmentPrefix(t);
                t.add("[$");
                t.hex(m_d.immediate, m_d.immSize * 2);
                t.add(']');
                name(m_d.immediate);
                return;
            default:
                t.add("???");
                return;
            }
        }
        // Fixed by operand size and never REX-extended: "@eax" at operand size 2 gives "ax". A
        // 4-character "@e" token not in the list renders as empty text.
        if (token.size() == 4 && token[0] == '@' && token[1] == 'e') {
            // @eax ... @edi: by operand size, never extended by REX.
            static constexpr std::string_view kNames[] = {"@eax", "@ecx", "@edx", "@ebx",
                                                          "@esp", "@ebp", "@esi", "@edi"};
            for (unsigned i = 0; i < 8; ++i) {
                if (token == kNames[i]) {
                    t.add(gpr(i, m_d.operandSize, false));
                    o.reg = true;
                    o.size = m_d.operandSize;
                }
            }
            return;
        }
        if (token.size() == 3 && token[0] == '@' && (token[1] == 'r' || token[1] == 'b')) {
            // Register number from the token's digit plus REX.B: "@r3" with REX.B at operand size
            // 8 gives r11.
            const unsigned index = static_cast<unsigned>(token[2] - '0') + (rexBit(1) ? 8 : 0);
            const unsigned size = token[1] == 'b' ? 1 : m_d.operandSize;
            t.add(gpr(index, size, m_d.rex != 0));
            o.reg = true;
            o.size = size;
            return;
        }
        if (token == "@st") {
            t.add("st(");
            t.number(m_d.rm());
            t.add(')');
            return;
        }
        t.add(token);
        // Fixed registers ("al", "cl", "dx") imply a size as well.
        if (token == "al" || token == "cl") {
            o.reg = true;
            o.size = 1;
        } else if (token == "dx" || token == "ax") {
            o.reg = true;
            o.size = 2;
        }
    }

    void segmentPrefix(Out& t) const {
        if (m_d.segment != 0) {
            // segment is 1-based, with 0 meaning no override prefix.
            t.add(kSegments[m_d.segment - 1]);
            t.add(':');
        }
    }

    void displacement(Out& t, bool first) const {
        const std::int64_t disp = m_d.displacement;
        const int digits = m_d.dispSize * 2;
        // With no register before it, the displacement prints as an unsigned address. After a
        // register it is signed: -8 with dispSize 1 gives "-$08".
        if (first) {
            t.add('$');
            t.hex(static_cast<std::uint64_t>(disp), digits);
        } else if (disp < 0) {
            t.add("-$");
            t.hex(static_cast<std::uint64_t>(-disp), digits);
        } else {
            t.add("+$");
            t.hex(static_cast<std::uint64_t>(disp), digits);
        }
    }

    void memory(Out& t, Operand& o, unsigned size) {
        o.memory = true;
        o.size = size;
        segmentPrefix(t);
        t.add('[');
        if (m_d.addressSize == 2) {
            static constexpr const char* kBases[] = {"bx+si", "bx+di", "bp+si", "bp+di",
                                                     "si",    "di",    "bp",    "bx"};
            // 16-bit mod 0 with rm 6 has no base: the displacement alone is the address.
            const bool noBase = m_d.mod() == 0 && m_d.rm() == 6;
            if (!noBase) {
                t.add(kBases[m_d.rm()]);
            }
            if (m_d.dispSize > 0) {
                displacement(t, noBase);
            }
            t.add(']');
            return;
        }
        const unsigned width = m_d.addressSize;
        if (m_d.ripRelative) {
            t.add(width == 8 ? "rip" : "eip");
            displacement(t, false);
            t.add(']');
            // RIP-relative operands count from the end of the instruction, so the recorded address
            // is address + length + displacement.
            name(m_address + m_d.length + static_cast<std::uint64_t>(m_d.displacement));
            return;
        }
        bool any = false;
        unsigned base = m_d.rm();
        if (m_d.hasSib) {
            base = m_d.sib & 7;
            const unsigned index = ((m_d.sib >> 3) & 7) + (rexBit(2) ? 8 : 0);
            // With a SIB byte, base 5 under mod 0 means no base register, and index 4 means no
            // index.
            const bool noBase = base == 5 && m_d.mod() == 0;
            if (!noBase) {
                t.add(gpr(base + (rexBit(1) ? 8 : 0), width, false));
                any = true;
            }
            if (index != 4) {
                if (any) {
                    t.add('+');
                }
                t.add(gpr(index, width, false));
                if ((m_d.sib >> 6) != 0) {
                    t.add('*');
                    // Scale is 1 << ss, so ss 3 prints "*8"; ss 0 prints no scale.
                    t.add(static_cast<char>('0' + (1 << (m_d.sib >> 6))));
                }
                any = true;
            }
        } else if (!(m_d.mod() == 0 && base == 5)) {
            t.add(gpr(base + (rexBit(1) ? 8 : 0), width, false));
            any = true;
        }
        if (m_d.dispSize > 0) {
            displacement(t, !any);
            if (!any) {
                // An absolute displacement is recorded for naming, kept to 32 bits in 32-bit mode.
                name(static_cast<std::uint64_t>(m_d.displacement) &
                     (m_d.mode == CpuMode::Bits32 ? 0xFFFFFFFFull : ~0ull));
            }
        }
        t.add(']');
    }

    // VEX: the register in vvvv as the second operand of the instructions that take a
    // second source (all but moves, conversions of one operand, tests and extracts).
    std::size_t vexOperands(std::size_t count, std::string_view mnemonic) {
        // Skipped when the row already places vvvv through a "#B" token, or for map 0 or fewer
        // than two operands.
        if (!(m_d.vex || m_d.evex) || count < 2 || m_d.map == 0 || hasVexToken()) {
            return count;
        }
        static constexpr std::string_view kSingleSource[] = {
            "vmovaps",    "vmovapd",     "vmovups",   "vmovupd",   "vmovdqa",   "vmovdqu",    "vmovd",
            "vmovq",      "vmovmsk",     "vpmovmskb", "vptest",    "vpshufd",   "vpshufhw",   "vpshuflw",
            "vcvtdq2",    "vcvtps2",     "vcvtpd2",   "vcvttps2",  "vcvttpd2",  "vcvtss2si",  "vcvtsd2si",
            "vcvttss2si", "vcvttsd2si",  "vucomis",   "vcomis",    "vpextr",    "vextractps", "vpmovsx",
            "vpmovzx",    "vphminposuw", "vroundps",  "vroundpd",  "vlddqu",    "vsqrtps",    "vsqrtpd",
            "vrsqrtps",   "vrcpps",      "vpabs",     "vpcmpestr", "vpcmpistr", "vmovntdq",   "vmovntp",
            "vmovsldup",  "vmovshdup",   "vmovddup",  "vmovntdqa"};
        for (std::string_view single : kSingleSource) {
            // Matched by prefix, so "vcvtps2" covers every conversion that starts with it.
            if (mnemonic.substr(0, single.size()) == single) {
                return count;
            }
        }
        // movss/movsd take two sources only between registers, the half moves only
        // when they load.
        const bool scalarMove = mnemonic == "vmovss" || mnemonic == "vmovsd";
        const bool halfMove = mnemonic.substr(0, 6) == "vmovlp" || mnemonic.substr(0, 6) == "vmovhp";
        if ((scalarMove && (m_operands[0].memory || m_operands[1].memory)) ||
            (halfMove && m_operands[0].memory)) {
            return count;
        }
        // With every slot in use there is no room to insert, and the operands stay as they are.
        if (count >= kMaxOperands) {
            return count;
        }
        // Shifts operands 1.. up by one and puts vvvv second: "vaddps xmm1, xmm3" with vvvv 2
        // becomes "vaddps xmm1, xmm2, xmm3".
        for (std::size_t i = count; i > 1; --i) {
            m_operands[i] = m_operands[i - 1];
        }
        Operand& o = m_operands[1];
        o = Operand();
        Out t(o.text, sizeof o.text);
        vectorRegister(t, m_d.vexRegister);
        o.reg = true;
        o.size = sizeOf('x', 'V');
        return count + 1;
    }

    // Searches the row's own text only, not groupRow.
    bool hasVexToken() const { return std::strstr(m_d.row, "#B") != nullptr; }

    // Keeps the first address only, so a later operand cannot replace the address that gets named.
    void name(std::uint64_t address) {
        if (!m_named) {
            m_named = true;
            m_namedAddress = address;
        }
    }

    const DecodedInstruction& m_d;
    std::uint64_t m_address;
    DisAsm::AddressNamer m_namer;
    void* m_context;
    Operand m_operands[kMaxOperands];
    unsigned m_immediatesShown = 0;
    bool m_named = false;
    std::uint64_t m_namedAddress = 0;
};

} // namespace

std::size_t DisAsm::DisassembleLine(const std::uint8_t* code, std::size_t available, std::uint64_t address,
                                    char* text, std::size_t capacity) const {
    Out out(text, capacity);
    DecodedInstruction d;
    // An undecodable instruction shows as its first byte, or $00 when none is available; 1 is
    // returned so the caller moves past it.
    if (!decodeInstruction(code, available, m_mode, d)) {
        out.add("DB      $");
        out.hex(available > 0 ? code[0] : 0, 2);
        return 1;
    }
    Formatter(d, address, m_namer, m_context).write(out);
    return d.length;
}

std::size_t DisAsm::DisassembleLine(std::uintptr_t address, char* text, std::size_t capacity) const {
    std::uint8_t code[15];
    std::size_t available = 0;
    // 15 bytes is the longest x86 instruction. When the whole read fails, bytes are taken one at a
    // time up to the first unreadable one.
    if (safeRead(reinterpret_cast<const void*>(address), code, sizeof code)) {
        available = sizeof code;
    } else {
        // The code may end at a page boundary: take what can be read.
        while (available < sizeof code &&
               safeRead(reinterpret_cast<const void*>(address + available), code + available, 1)) {
            ++available;
        }
    }
    if (available == 0) {
        Out out(text, capacity);
        out.add("DB      ??");
        return 1;
    }
    return DisassembleLine(code, available, address, text, capacity);
}

} // namespace hj::capture
