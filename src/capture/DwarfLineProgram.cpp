/*
 * Decodes one DWARF line-number program into rows: the header is read first, fixing the unit's
 * bounds, the address size and the constants of the special opcodes, then the opcodes run a small
 * state machine of address, file and line. Each emitted row goes to Sequence, which keeps a
 * sequence's rows until end_sequence arrives and only then appends them to the caller's vector.
 */
#include "capture/DwarfLineProgram.h"

#include "capture/ByteReader.h"

namespace hj::capture {

namespace {

// Collects one sequence and hands it on reduced.
class Sequence {
public:
    // Holds a reference to the caller's vector, so that vector must outlive the Sequence.
    explicit Sequence(std::vector<LineRow>& out) : m_out(out) {}

    void row(std::uint64_t address, std::uint64_t file, std::uint32_t line) {
        if (!m_rows.empty() && m_rows.back().address == address) {
            m_rows.back() = {address, file, line, false};
        } else {
            m_rows.push_back({address, file, line, false});
        }
    }
    void end(std::uint64_t address, std::uint64_t file) {
        for (const LineRow& r : m_rows) {
            if (r.address < address) {
                m_out.push_back(r);
            }
        }
        m_out.push_back({address, file, 0, true});
        m_rows.clear();
    }

private:
    std::vector<LineRow>& m_out;
    std::vector<LineRow> m_rows;
};

} // namespace

bool decodeLineProgram(const std::uint8_t* section, std::size_t size, std::uint64_t offset,
                       std::vector<LineRow>& rows) {
    ByteReader r(section, size);
    if (!r.seek(offset)) {
        return false;
    }
    std::uint64_t length = r.u32();
    bool dwarf64 = false;
    // An initial length of 0xFFFFFFFF marks the 64-bit format; its real length follows in 8 bytes,
    // low half first.
    if (length == 0xFFFFFFFFu) {
        dwarf64 = true;
        length = std::uint64_t(r.u32()) | std::uint64_t(r.u32()) << 32;
    }
    const std::uint64_t end = r.position() + length;
    if (!r.ok() || length > r.remaining()) {
        return false;
    }
    // This reader stops at the program's own end, so no opcode can read into the next unit.
    ByteReader p(section, static_cast<std::size_t>(end));
    p.seek(r.position());
    const std::uint16_t version = p.u16();
    if (version < 2 || version > 5) {
        return false;
    }
    // Before version 5 the header gives no address size, so 8 is assumed.
    std::uint8_t addressSize = 8;
    if (version >= 5) {
        addressSize = p.u8();
        p.u8(); // segment selector size
    }
    const std::uint64_t headerLength =
        dwarf64 ? std::uint64_t(p.u32()) | std::uint64_t(p.u32()) << 32 : std::uint64_t(p.u32());
    // The header length counts from just after its own field, which gives where the opcodes start.
    const std::uint64_t program = p.position() + headerLength;
    const std::uint8_t minInstruction = p.u8();
    if (version >= 4) {
        p.u8(); // operations per instruction: 1 on x86
    }
    const bool defaultIsStmt = p.u8() != 0;
    (void)defaultIsStmt;
    const auto lineBase = static_cast<std::int8_t>(p.u8());
    const std::uint8_t lineRange = p.u8();
    const std::uint8_t opcodeBase = p.u8();
    std::uint8_t argumentCounts[256] = {};
    for (unsigned i = 1; i < opcodeBase; ++i) {
        argumentCounts[i] = p.u8();
    }
    // A lineRange of 0 would divide by zero in the special-opcode arithmetic below.
    if (!p.ok() || lineRange == 0 || opcodeBase == 0 || (addressSize != 4 && addressSize != 8) ||
        !p.seek(program)) {
        return false;
    }

    Sequence sequence(rows);
    std::uint64_t address = 0, file = 1;
    std::int64_t line = 1;
    // A line that is not positive or does not fit 32 bits is reported as 0.
    const auto lineNumber = [&line]() { return line > 0 && line <= 0xFFFFFFFF ? std::uint32_t(line) : 0u; };
    const auto reset = [&]() {
        address = 0;
        file = 1;
        line = 1;
    };
    while (p.ok() && p.remaining() > 0) {
        const std::uint8_t op = p.u8();
        // With opcodeBase 13, lineBase -5, lineRange 14 and op 75: adjusted is 62, the address
        // advances 62/14 = 4, and the line changes by -5 + 62%14 = +1.
        if (op >= opcodeBase) {
            const unsigned adjusted = op - opcodeBase;
            address += std::uint64_t(adjusted / lineRange) * minInstruction;
            line += lineBase + std::int64_t(adjusted % lineRange);
            sequence.row(address, file, lineNumber());
            continue;
        }
        switch (op) {
        case 0: { // extended
            const std::uint64_t size = uleb(p);
            const std::size_t start = p.position();
            // The size counts the sub-opcode byte plus its operands.
            if (size == 0 || size > p.remaining()) {
                return false;
            }
            const std::uint8_t sub = p.u8();
            if (sub == 1) { // end_sequence
                sequence.end(address, file);
                reset();
            } else if (sub == 2) { // set_address
                address = size - 1 == 4   ? p.u32()
                          : size - 1 == 8 ? std::uint64_t(p.u32()) | std::uint64_t(p.u32()) << 32
                                          : 0;
            }
            // Seeking past the whole operation skips any sub-opcode this code does not read.
            p.seek(start + size);
            break;
        }
        case 1: // copy
            sequence.row(address, file, lineNumber());
            break;
        case 2: // advance_pc
            address += uleb(p) * minInstruction;
            break;
        case 3: // advance_line
            line += sleb(p);
            break;
        case 4: // set_file
            file = uleb(p);
            break;
        case 9: // fixed_advance_pc
            address += p.u16();
            break;
        case 8: // const_add_pc
            // Advances the address as special opcode 255 would, without emitting a row.
            address += std::uint64_t((255 - opcodeBase) / lineRange) * minInstruction;
            break;
        default: // the others only set flags or take arguments we do not need
            // The header's argument counts let standard opcodes without a case here be skipped.
            for (unsigned i = 0; i < argumentCounts[op]; ++i) {
                uleb(p);
            }
            break;
        }
    }
    return p.ok();
}

} // namespace hj::capture
