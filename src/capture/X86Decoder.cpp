/*
 * Decodes one x86 instruction from at most 15 bytes into a DecodedInstruction: legacy prefixes and
 * REX, then a VEX/EVEX header or the 0F, 0F 38 and 0F 3A escapes, the opcode row from X86Tables,
 * then ModRM, SIB, displacement and immediates. A row is both the mnemonic and a list of operand
 * tokens ('#' plus a letter and size letter, '@h' for a group immediate) that scan reads to learn
 * whether a ModRM byte and which immediates follow. Group and x87 rows are refined once the ModRM
 * byte is read, and a 66/F3/F2 prefix that picks a row stops counting as a prefix. Truncated or
 * undecodable input goes through fail.
 */
#include "capture/X86Decoder.h"

#include "capture/X86Tables.h"

#include <algorithm>
#include <cstring>

namespace hj::capture {

namespace {

// The architectural upper bound on instruction length; bytes past it are not read even when the
// caller has more.
constexpr std::size_t kMaxLength = 15;

bool startsWith(const char* row, const char* prefix) {
    return row != nullptr && std::strncmp(row, prefix, std::strlen(prefix)) == 0;
}

// Opcodes whose operand size is 64 bits by default in 64-bit mode.
bool defaultsTo64(std::uint8_t map, std::uint8_t op) {
    // Map 0: push/pop of registers and flags, push immediate, pop r/m, near ret, enter, leave,
    // near call and jmp, short and conditional jumps and the loop/jcxz range; map 1: near
    // conditional jumps and the fs/gs push and pop.
    if (map == 0) {
        return (op >= 0x50 && op <= 0x5F) || op == 0x68 || op == 0x6A || op == 0x8F || op == 0x9C ||
               op == 0x9D || op == 0xC2 || op == 0xC3 || op == 0xC8 || op == 0xC9 || op == 0xE8 ||
               op == 0xE9 || op == 0xEB || (op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3);
    }
    return map == 1 && ((op >= 0x80 && op <= 0x8F) || op == 0xA0 || op == 0xA1 || op == 0xA8 || op == 0xA9);
}

// What the operand tokens of a row ask of the decoder.
struct Needs {
    bool modrm = false;
    bool registerOnly = false; // an "R" operand: the processor ignores mod
    char immKind[2] = {0, 0};  // 'H', 'I', 'L', 'J', 'A', 'O' or 'h' (group immediate)
    char immSize[2] = {0, 0};
    // At most two immediates are kept; further immediate tokens are ignored.
    int immCount = 0;
    // scan is called on the group text and then the row with the same Needs, so this is the size
    // letter of the first '#' token across both, and it sizes a later '@h' immediate.
    char firstSize = 0; // size letter of the first operand token
};

// A '#' must be followed by an operand letter and may be followed by a lower-case size letter:
// "#Ev" gives letter 'E', size 'v' and a ModRM byte. A null text reads as empty.
void scan(const char* text, Needs& needs) {
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '@' && p[1] == 'h') {
            if (needs.immCount < 2) {
                needs.immKind[needs.immCount] = 'h';
                needs.immSize[needs.immCount++] = needs.firstSize;
            }
            continue;
        }
        if (*p != '#' || p[1] == '\0') {
            continue;
        }
        const char letter = p[1];
        const char size = p[2] >= 'a' && p[2] <= 'z' ? p[2] : 0;
        if (needs.firstSize == 0) {
            needs.firstSize = size;
        }
        switch (letter) {
        case 'R':
            needs.registerOnly = true;
            needs.modrm = true;
            break;
        case 'E':
        case 'G':
        case 'M':
        case 'C':
        case 'D':
        case 'T':
        case 'S':
        case 'P':
        case 'Q':
        case 'N':
        case 'V':
        case 'W':
        case 'U':
            needs.modrm = true;
            break;
        case 'H':
        case 'I':
        case 'L':
        case 'J':
        case 'A':
        case 'O':
            if (needs.immCount < 2) {
                needs.immKind[needs.immCount] = letter;
                needs.immSize[needs.immCount++] = size;
            }
            break;
        default:
            break;
        }
    }
}

// has() is the only bound check, so every peek, byte and value must follow a successful has() for
// the same count. value is little-endian: bytes 34 12 with size 2 give 0x1234.
class Reader {
public:
    Reader(const std::uint8_t* code, std::size_t limit) : m_code(code), m_limit(limit) {}
    bool has(std::size_t count) const { return m_at + count <= m_limit; }
    std::uint8_t peek(std::size_t ahead = 0) const { return m_code[m_at + ahead]; }
    std::uint8_t byte() { return m_code[m_at++]; }
    std::uint64_t value(std::size_t size) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) {
            v |= std::uint64_t(m_code[m_at + i]) << (8 * i);
        }
        m_at += size;
        return v;
    }
    std::size_t at() const { return m_at; }

private:
    const std::uint8_t* m_code;
    std::size_t m_limit;
    std::size_t m_at = 0;
};

// Clears every decoded field but the mode, leaves valid false and reports a length of one byte, so
// a failure never describes a half-decoded instruction.
bool fail(DecodedInstruction& d) {
    const CpuMode mode = d.mode;
    d = DecodedInstruction();
    d.mode = mode;
    d.length = 1;
    return false;
}

// Example: 0xFE with size 1 gives -2; size 8 or any unlisted size is taken as it is.
std::int64_t signExtend(std::uint64_t v, std::size_t size) {
    switch (size) {
    case 1:
        return static_cast<std::int8_t>(v);
    case 2:
        return static_cast<std::int16_t>(v);
    case 4:
        return static_cast<std::int32_t>(v);
    default:
        return static_cast<std::int64_t>(v);
    }
}

// Rows of 0F 01 and 0F AE with a register operand that the ModRM byte names whole.
const char* registerFormRow(char group, std::uint8_t modrm, bool f3) {
    // For group 'g' the whole ModRM byte picks the row, except reg 4 and 6, which stay register
    // forms of smsw and lmsw. Otherwise an F3 with reg 0 to 3 picks an fs/gs base move, and reg 5
    // to 7 pick the fences; everything else is unknown.
    if (group == 'g') {
        switch (modrm) {
        case 0xC8:
            return "monitor";
        case 0xC9:
            return "mwait";
        case 0xCA:
            return "clac";
        case 0xCB:
            return "stac";
        case 0xD0:
            return "xgetbv";
        case 0xD1:
            return "xsetbv";
        case 0xD5:
            return "xend";
        case 0xD6:
            return "xtest";
        case 0xEE:
            return "rdpkru";
        case 0xEF:
            return "wrpkru";
        case 0xF8:
            return "swapgs";
        case 0xF9:
            return "rdtscp";
        default:
            return (modrm & 0x38) == 0x20 ? "smsw    #Ev " : (modrm & 0x38) == 0x30 ? "lmsw    #Ew " : "???";
        }
    }
    const std::uint8_t reg = (modrm >> 3) & 7;
    if (f3 && reg < 4) {
        static constexpr const char* kBase[] = {"rdfsbase #Ry ", "rdgsbase #Ry ", "wrfsbase #Ry ",
                                                "wrgsbase #Ry "};
        return kBase[reg];
    }
    static constexpr const char* kFences[] = {"???", "???",    "???",    "???",
                                              "???", "lfence", "mfence", "sfence"};
    return kFences[reg];
}

} // namespace

// Legacy prefixes only; REX is handled apart because it exists only in 64-bit code and counts only
// right before the opcode.
bool isPrefixByte(std::uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 ||
           b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

bool isShortJump(std::uint8_t op) {
    return (op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || op == 0xEB;
}

bool isNearBranch(std::uint8_t op) {
    return op == 0xE8 || op == 0xE9;
}

bool isNearConditionalJump(std::uint8_t op) {
    return op >= 0x80 && op <= 0x8F;
}

// Near and far returns, with and without a stack adjustment.
bool isProcedureEnd(std::uint8_t op) {
    return op == 0xC2 || op == 0xC3 || op == 0xCA || op == 0xCB;
}

// Counted from the end of the instruction: at 0x1000, EB FE (length 2, immediate 0xFE, size 1)
// gives 0x1000 + 2 - 2 = 0x1000. In 32-bit mode the sum wraps to 32 bits.
std::uint64_t DecodedInstruction::branchTarget(std::uint64_t address) const {
    const std::uint64_t target =
        address + length + static_cast<std::uint64_t>(signExtend(immediate, immSize));
    return mode == CpuMode::Bits32 ? target & 0xFFFFFFFFu : target;
}

bool decodeInstruction(const std::uint8_t* code, std::size_t available, CpuMode mode, DecodedInstruction& d) {
    d = DecodedInstruction();
    d.mode = mode;
    const bool is64 = mode == CpuMode::Bits64;
    // The limit is the smaller of the caller's bytes and 15, so no read goes past either.
    Reader r(code, std::min(available, kMaxLength));

    // Prefixes; a REX counts only right before the opcode.
    bool opsizePrefix = false, adsizePrefix = false;
    std::uint8_t lastRepeat = 0;
    for (;;) {
        if (!r.has(1)) {
            return fail(d);
        }
        const std::uint8_t b = r.peek();
        if (isPrefixByte(b)) {
            r.byte();
            // A legacy prefix after a REX cancels it, so only a REX directly before the opcode
            // survives. Later segment prefixes overwrite earlier ones, and the last F2 or F3 is
            // the one kept.
            d.rex = 0;
            switch (b) {
            case 0x26:
                d.segment = 1;
                break;
            case 0x2E:
                d.segment = 2;
                break;
            case 0x36:
                d.segment = 3;
                break;
            case 0x3E:
                d.segment = 4;
                break;
            case 0x64:
                d.segment = 5;
                break;
            case 0x65:
                d.segment = 6;
                break;
            case 0x66:
                opsizePrefix = true;
                break;
            case 0x67:
                adsizePrefix = true;
                break;
            case 0xF0:
                d.lock = true;
                break;
            default:
                lastRepeat = b;
                break;
            }
            continue;
        }
        // Only in 64-bit code are 40 to 4F REX bytes; in 32-bit code they are opcodes.
        if (is64 && (b & 0xF0) == 0x40) {
            d.rex = r.byte();
            continue;
        }
        break;
    }
    // Counts every byte before the opcode, REX included.
    d.prefixCount = static_cast<std::uint8_t>(r.at());
    // 67 narrows the default address size: 8 becomes 4 in 64-bit code, and 4 becomes 2 otherwise.
    d.addressSize = is64 ? (adsizePrefix ? 4 : 8) : (adsizePrefix ? 2 : 4);

    const char* row = nullptr;
    const x86::PrefixRows* prefixRows = nullptr;
    // The loop's last pass checked has(1), so this byte exists.
    std::uint8_t op = r.byte();
    int vexPrefix = -1; // VEX/EVEX: the implied prefix (0 none, 1 66, 2 F3, 3 F2)

    // VEX and EVEX (in 32-bit code only where the next byte could not be a ModRM memory
    // operand of les, lds or bound).
    if ((op == 0xC4 || op == 0xC5 || op == 0x62) && r.has(1) && (is64 || (r.peek() & 0xC0) == 0xC0)) {
        // The two-byte C5 form always means map 1; C4 and 62 carry the map in their first payload
        // byte.
        std::uint8_t mapSelect = 1;
        if (op == 0xC5) {
            const std::uint8_t b1 = r.byte();
            // VEX stores R, X, B and the extra register inverted. They are turned into a REX value
            // with the 0x40 marker, so later steps read one REX for every encoding. Example: C5 F8
            // gives rex 0x40, vexRegister 0, vectorLength 0 and no implied prefix.
            d.rex = static_cast<std::uint8_t>(0x40 | ((b1 & 0x80) ? 0 : 4));
            d.vexRegister = (~b1 >> 3) & 15;
            d.vectorLength = (b1 >> 2) & 1;
            vexPrefix = b1 & 3;
            d.vex = true;
        } else if (op == 0xC4) {
            if (!r.has(2)) {
                return fail(d);
            }
            const std::uint8_t b1 = r.byte(), b2 = r.byte();
            d.rex = static_cast<std::uint8_t>(0x40 | ((b1 & 0x80) ? 0 : 4) | ((b1 & 0x40) ? 0 : 2) |
                                              ((b1 & 0x20) ? 0 : 1) | ((b2 & 0x80) ? 8 : 0));
            mapSelect = b1 & 0x1F;
            d.vexW = (b2 & 0x80) != 0;
            d.vexRegister = (~b2 >> 3) & 15;
            d.vectorLength = (b2 >> 2) & 1;
            vexPrefix = b2 & 3;
            d.vex = true;
        } else {
            if (!r.has(3)) {
                return fail(d);
            }
            const std::uint8_t p0 = r.byte(), p1 = r.byte(), p2 = r.byte();
            d.rex = static_cast<std::uint8_t>(0x40 | ((p0 & 0x80) ? 0 : 4) | ((p0 & 0x40) ? 0 : 2) |
                                              ((p0 & 0x20) ? 0 : 1) | ((p1 & 0x80) ? 8 : 0));
            mapSelect = p0 & 3;
            d.vexW = (p1 & 0x80) != 0;
            // EVEX adds V' as bit 4 of the extra register (0 to 31) and takes L'L as two bits of
            // vector length. R' and X extend the ModRM reg and rm vector registers by 16.
            d.vexRegister = static_cast<std::uint8_t>(((~p1 >> 3) & 15) | ((p2 & 0x08) ? 0 : 16));
            d.vectorLength = (p2 >> 5) & 3;
            vexPrefix = p1 & 3;
            d.evex = true;
            d.vectorRegHigh = (p0 & 0x10) ? 0 : 16;
            d.vectorRmHigh = (p0 & 0x40) ? 0 : 16;
        }
        if (!is64) {
            // Only W and the 0x40 marker are kept.
            d.rex &= 0x48; // R, X, B do not exist in 32-bit code
            d.vexRegister &= 7;
            d.vectorRegHigh = 0;
            d.vectorRmHigh = 0;
        }
        // Only maps 1 to 3 are decoded; any other map select, or no opcode byte after the header,
        // fails.
        if (mapSelect < 1 || mapSelect > 3 || !r.has(1)) {
            return fail(d);
        }
        d.map = mapSelect;
        op = r.byte();
        if (d.map == 1) {
            const char* plain = x86::kTwoByte[op];
            // Under VEX, map 1 rows come only from prefix-selected "@m" entries or vexOnlyRow.
            // Opcode 77 is vzeroupper or vzeroall, chosen by L.
            prefixRows = std::strcmp(plain, "@m") == 0 ? &x86::twoBytePrefixRows(op) : nullptr;
            if (op == 0x77) {
                row = d.vectorLength != 0 ? "zeroall" : "zeroupper";
            }
        } else {
            prefixRows = d.map == 2 ? &x86::threeByte38(op) : &x86::threeByte3A(op);
        }
        if (row == nullptr) {
            row = prefixRows != nullptr ? (*prefixRows)[std::size_t(vexPrefix)] : nullptr;
            if (row == nullptr) {
                row = x86::vexOnlyRow(d.map, op, vexPrefix);
            }
            // Under VEX only '@g' and '@o' references may stay; any other '@' reference, or no row
            // at all, becomes unknown.
            if (row == nullptr || (row[0] == '@' && row[1] != 'g' && row[1] != 'o')) {
                row = "???";
            }
        }
    } else if (op == 0x0F) {
        if (!r.has(1)) {
            return fail(d);
        }
        op = r.byte();
        d.map = 1;
        // 0F 38 and 0F 3A select maps 2 and 3, with the opcode in the next byte; their rows are
        // always picked by prefix.
        if (op == 0x38 || op == 0x3A) {
            if (!r.has(1)) {
                return fail(d);
            }
            d.map = op == 0x38 ? 2 : 3;
            op = r.byte();
            prefixRows = d.map == 2 ? &x86::threeByte38(op) : &x86::threeByte3A(op);
        } else {
            row = x86::kTwoByte[op];
            if (std::strcmp(row, "@m") == 0) {
                prefixRows = &x86::twoBytePrefixRows(op);
            }
        }
    } else {
        // In 64-bit code oneByte64 may give a row of its own in place of kOneByte's; a null row
        // from either means no instruction starts here.
        const char* const* override64 = is64 ? x86::oneByte64(op) : nullptr;
        row = override64 != nullptr ? *override64 : x86::kOneByte[op];
        if (row == nullptr) {
            return fail(d); // cannot start an instruction here
        }
    }
    d.opcode = op;
    // In every branch above, the opcode is the last byte read so far.
    d.opcodeOffset = static_cast<std::uint8_t>(r.at() - 1);

    // Rows picked by the 66/F3/F2 prefix; the one that picks is no prefix any more.
    bool pickedByF3 = false;
    // Skipped under VEX/EVEX, whose implied prefix already chose the row. F3 is tried first, then
    // F2, then 66. The prefix that picks is cleared, so it no longer sets rep, repne or a 16-bit
    // operand size: with 66 and rows[1] set, that row is taken and the operand size below stays 4.
    if (prefixRows != nullptr && vexPrefix < 0) {
        const x86::PrefixRows& rows = *prefixRows;
        if (lastRepeat == 0xF3 && rows[2] != nullptr) {
            row = rows[2];
            lastRepeat = 0;
            pickedByF3 = true;
        } else if (lastRepeat == 0xF2 && rows[3] != nullptr) {
            row = rows[3];
            lastRepeat = 0;
        } else if (opsizePrefix && rows[1] != nullptr) {
            row = rows[1];
            opsizePrefix = false;
        } else {
            // With no fitting prefix row, the plain row is used, or unknown when the table has
            // none.
            row = rows[0] != nullptr ? rows[0] : "???";
        }
    }
    d.rep = lastRepeat == 0xF3;
    d.repne = lastRepeat == 0xF2;

    // Operand size.
    if (d.vex || d.evex) {
        // Precedence: VEX/EVEX W, then REX.W, then the 64-bit defaults (which only 66 narrows to
        // 2), then control and debug register moves; otherwise 66 gives 2 and no prefix gives 4.
        d.operandSize = is64 && d.vexW ? 8 : 4;
    } else if (is64 && (d.rex & 8) != 0) {
        d.operandSize = 8;
    } else if (is64 && defaultsTo64(d.map, op)) {
        d.operandSize = opsizePrefix ? 2 : 8;
    } else if (is64 && d.map == 1 && op >= 0x20 && op <= 0x23) {
        d.operandSize = 8; // moves to and from control and debug registers
    } else {
        d.operandSize = opsizePrefix ? 2 : 4;
    }

    // Reads the ModRM byte at most once, however many steps ask for it, and records its offset.
    const auto readModrm = [&]() {
        if (d.hasModrm) {
            return true;
        }
        if (!r.has(1)) {
            return false;
        }
        d.hasModrm = true;
        d.modrmOffset = static_cast<std::uint8_t>(r.at());
        d.modrm = r.byte();
        return true;
    };

    // Special rows of the one-byte map.
    if (d.map == 0 && op == 0x90 && !d.vex && !d.evex) {
        // F3 90 is pause, and 90 with REX.B exchanges with a register instead of doing nothing.
        if (d.rep) {
            row = "pause";
            d.rep = false;
        } else if ((d.rex & 1) != 0) {
            row = "xchg    @r0, @eax";
        }
    }

    // Groups, floating-point escapes.
    if (startsWith(row, "@g")) {
        // A group row is "@g" plus a group letter, then operand text that groupRow keeps for
        // members without operands of their own; the ModRM reg field picks the member.
        const char letter = row[2];
        d.groupRow = row + 3;
        if (!readModrm()) {
            return fail(d);
        }
        // Register forms of groups 'g' and 'o' use the whole ModRM byte; for 'o' the F3 is
        // consumed.
        if (d.mod() == 3 && (letter == 'g' || letter == 'o')) {
            row = registerFormRow(letter, d.modrm, d.rep);
            if (letter == 'o' && d.rep) {
                d.rep = false;
            }
            d.groupRow = nullptr;
        } else if (letter == 'i' && d.mod() == 3) {
            // Register forms of group 'i' are rdrand and rdseed only; with REX.W, its memory form
            // reg 1 is cmpxchg16b.
            row = d.reg() == 6 ? "rdrand  #Rv " : d.reg() == 7 ? "rdseed  #Rv " : "???";
        } else if (letter == 'i' && d.reg() == 1 && (d.rex & 8) != 0) {
            row = "cmpxchg16b #Mx ";
        } else if (letter == 'o' && (d.rex & 8) != 0 && d.reg() <= 1) {
            // With REX.W, reg 0 and 1 of group 'o' become the 64-bit fxsave and fxrstor.
            row = d.reg() == 0 ? "fxsave64 #M " : "fxrstor64 #M ";
        } else {
            row = x86::groupRow(letter, d.reg());
        }
        // call, jmp and push through FF, and pop through 8F, take 64-bit operands.
        const bool stackOrBranch = (letter == 'e' && (d.reg() == 2 || d.reg() == 4 || d.reg() == 6)) ||
                                   (letter == 'j' && d.reg() == 0);
        if (is64 && stackOrBranch && (d.rex & 8) == 0) {
            // REX.W would already have given 8, so here only 66 narrows the size to 2.
            d.operandSize = opsizePrefix ? 2 : 8;
        }
        if (std::strchr(row, ' ') != nullptr) {
            d.groupRow = nullptr; // a row with operands of its own
        }
    } else if (startsWith(row, "@c") && row[2] >= 'a' && row[2] <= 'h') {
        if (!readModrm()) {
            return fail(d);
        }
        // The letter a to h gives escape 0 to 7. Register forms are picked by reg and rm, and
        // memory forms by reg alone.
        const std::uint8_t escape = static_cast<std::uint8_t>(row[2] - 'a');
        row =
            d.mod() == 3 ? x86::fpuRegisterRow(escape, d.reg(), d.rm()) : x86::fpuMemoryRow(escape, d.reg());
    }

    // ModRM, SIB and displacement.
    Needs needs;
    // Group text first, so its first size letter is the one an '@h' immediate takes.
    scan(d.groupRow, needs);
    scan(row, needs);
    // Maps 2 and 3 and every VEX/EVEX instruction carry a ModRM byte whatever their row says,
    // except map 1 opcode 77.
    const bool alwaysModrm = d.map >= 2 || ((d.vex || d.evex) && !(d.map == 1 && op == 0x77));
    if ((needs.modrm || alwaysModrm) && !readModrm()) {
        return fail(d);
    }
    // An 'R' operand is a register whatever mod holds, so no SIB or displacement is read for it
    // below.
    d.rmAlwaysRegister = needs.registerOnly;
    // Mod 3 forms of 0F 12 and 0F 16 with no picking prefix are movhlps and movlhps; row[4] == 'p'
    // matches the "movlps" and "movhps" rows.
    if (d.map == 1 && (op == 0x12 || op == 0x16) && d.hasModrm && d.mod() == 3 && !opsizePrefix &&
        lastRepeat == 0 && !pickedByF3 && std::strncmp(row, "mov", 3) == 0 && row[4] == 'p') {
        row = op == 0x12 ? "movhlps #Vx , #Ux " : "movlhps #Vx , #Ux "; // register forms of movlps, movhps
    }
    // F3 0F 1E with ModRM FA or FB is endbr64 or endbr32.
    if (d.map == 1 && op == 0x1E && pickedByF3 && (d.modrm == 0xFA || d.modrm == 0xFB)) {
        row = d.modrm == 0xFA ? "endbr64" : "endbr32";
    }
    if (d.hasModrm && d.mod() != 3 && !d.rmAlwaysRegister) {
        // 16-bit addressing has no SIB: mod 1 takes 1 byte, mod 2 takes 2, and mod 0 with rm 6
        // takes a bare 2-byte displacement.
        if (d.addressSize == 2) {
            if (d.mod() == 1) {
                d.dispSize = 1;
            } else if (d.mod() == 2 || d.rm() == 6) {
                d.dispSize = 2;
            }
        } else {
            // rm 4 always brings a SIB byte. Mod 0 with rm 5 is a 4-byte displacement that is
            // RIP-relative in 64-bit code; mod 0 with SIB base 5 also takes 4 bytes.
            if (d.rm() == 4) {
                if (!r.has(1)) {
                    return fail(d);
                }
                d.hasSib = true;
                d.sib = r.byte();
            }
            if (d.mod() == 1) {
                d.dispSize = 1;
            } else if (d.mod() == 2) {
                d.dispSize = 4;
            } else if (d.rm() == 5) {
                d.dispSize = 4;
                d.ripRelative = is64;
            } else if (d.hasSib && (d.sib & 7) == 5) {
                d.dispSize = 4;
            }
        }
        if (d.dispSize > 0) {
            if (!r.has(d.dispSize)) {
                return fail(d);
            }
            d.dispOffset = static_cast<std::uint8_t>(r.at());
            // Stored sign-extended: F0 with size 1 becomes -16.
            d.displacement = signExtend(r.value(d.dispSize), d.dispSize);
        }
    }

    // Immediates.
    if (d.map == 3 && std::strcmp(row, "???") == 0) {
        // An unknown map 3 opcode is still measured with one immediate byte.
        needs.immKind[0] = 'I';
        needs.immSize[0] = 'b';
        needs.immCount = 1;
    }
    for (int i = 0; i < needs.immCount; ++i) {
        std::size_t size = 0;
        std::size_t second = 0;
        const char s = needs.immSize[i];
        switch (needs.immKind[i]) {
        case 'J':
            // Size 'b' reads 1 byte; otherwise 4, or 2 only outside 64-bit code with a 16-bit
            // operand. relative marks it for branchTarget.
            size = s == 'b' ? 1 : (is64 || d.operandSize != 2 ? 4 : 2);
            d.relative = true;
            break;
        case 'L':
            // Full operand size, so with REX.W this reads 8 bytes.
            size = d.operandSize;
            break;
        case 'A':
            // A far pointer: an offset of 2 or 4 bytes followed by a 2-byte selector in
            // immediate2; 64-bit code has none.
            if (is64) {
                return fail(d);
            }
            size = d.operandSize == 2 ? 2 : 4;
            second = 2;
            break;
        case 'O':
            // A memory offset as wide as the address, 8 bytes in 64-bit code without 67.
            size = d.addressSize;
            break;
        default: // H, I, h
            // An explicit size letter fixes the width; otherwise 16-bit operands take 2 bytes and
            // all others 4, so a 64-bit operand still takes a 4-byte immediate.
            size = s == 'b' ? 1 : s == 'w' ? 2 : s == 'd' ? 4 : s == 'q' ? 8 : (d.operandSize == 2 ? 2 : 4);
            break;
        }
        if (!r.has(size + second)) {
            return fail(d);
        }
        // Only the first immediate records its offset; a second keeps just its size and value in
        // immediate2.
        if (i == 0) {
            d.immOffset = static_cast<std::uint8_t>(r.at());
            d.immSize = static_cast<std::uint8_t>(size);
            d.immediate = r.value(size);
            if (second != 0) {
                d.imm2Size = static_cast<std::uint8_t>(second);
                d.immediate2 = r.value(second);
            }
        } else {
            d.imm2Size = static_cast<std::uint8_t>(size);
            d.immediate2 = r.value(size);
        }
    }

    d.row = row;
    if (std::strcmp(row, "???") == 0) {
        d.groupRow = nullptr; // nothing to show of its operands
    }
    // Valid even when unknown, because the length is still measured; known tells whether the row
    // names an instruction.
    d.valid = true;
    d.known = std::strcmp(row, "???") != 0;
    // Every byte read, prefixes included, at most 15.
    d.length = static_cast<std::uint8_t>(r.at());
    return true;
}

} // namespace hj::capture
