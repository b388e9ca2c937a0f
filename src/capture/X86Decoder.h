#pragma once

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// The x86 instruction decoder that the disassembler (DisAsm.h) and the instruction-length
// routines (InstructionLength.h) share: prefixes, opcode maps (one-byte, 0F, 0F 38, 0F 3A,
// the groups, the floating-point escapes, VEX and EVEX), ModRM, SIB, displacement and
// immediates, for 32-bit code and for the 64-bit mode (REX, r8-r15, RIP-relative
// operands, 64-bit immediates).
//
// The opcode tables are rows of text: the mnemonic padded to eight characters, then the
// operands separated by ", ". "#" with an operand letter and a size letter stands for an
// operand the decoder fills in; "@" tokens stand for things it resolves itself:
//   operand letters  E r/m (register or memory), G reg-field register, M memory only,
//                    R register only (r/m), C control, D debug, T test register,
//                    S segment register, P MMX register (reg), Q MMX r/m, N MMX (r/m
//                    register), V xmm register (reg), W xmm r/m, U xmm (r/m register),
//                    H and I immediates, L immediate of the full operand size (64 bits
//                    with REX.W), J relative target, A far pointer, O memory offset
//   size letters     b w d q, v (operand size), z (16 or 32), y (32 or 64), p (far
//                    pointer), t (10 bytes), x (16 bytes), s (descriptor), a (pair)
//   row tokens       @c2 the 0F map, @t8 and @ta the 0F 38 and 0F 3A maps, @ga...@gr
//                    groups (ModRM reg picks the row; the row's operands follow the
//                    token), @ca...@ch the escapes D8...DF, @m rows chosen by the
//                    66/F3/F2 prefix, @pe @pc @ps @pd @pf @pg segment overrides, @so
//                    and @sa operand- and address-size prefixes, @rx REX, @vx VEX, @ex EVEX
//   in a row         @eax...@edi a register by operand size, @r0...@r7 a register
//                    named in the opcode (REX.B adds 8), @b0...@b7 its byte form,
//                    @o2 @o4 @o8 the mnemonic for that operand size, @h an immediate
//                    of the first operand's size (group rows), @st the register st(i)
// Decoding never reads past `available` bytes and never more than 15.
// Thread safety: pure functions over constant tables. Signal safety: safe (no
// allocation, no locks).

enum class CpuMode : std::uint8_t { Bits32, Bits64 };

struct DecodedInstruction {
    // Whether the bytes form an instruction: a byte that cannot start one (or bytes that
    // run out) is not; then length is 1. `known` is false for an opcode without a table
    // entry (its length is still counted).
    bool valid = false;
    bool known = false;
    std::uint8_t length = 0;

    CpuMode mode = CpuMode::Bits32;
    std::uint8_t prefixCount = 0;
    bool lock = false, rep = false, repne = false; // F0, F3, F2 (unless taken as part of the opcode)
    std::uint8_t segment = 0;                      // override: 1 es, 2 cs, 3 ss, 4 ds, 5 fs, 6 gs
    std::uint8_t rex = 0;                          // the REX byte, 0 when none
    std::uint8_t operandSize = 4;                  // 2, 4 or 8
    std::uint8_t addressSize = 4;                  // 2, 4 or 8

    // Opcode: map 0 one-byte, 1 0F, 2 0F 38, 3 0F 3A; `opcode` its last byte.
    std::uint8_t map = 0;
    std::uint8_t opcode = 0;
    std::uint8_t opcodeOffset = 0; // where the opcode byte lies

    // VEX or EVEX: the register in vvvv (0-31), vector length (0 128, 1 256, 2 512).
    bool vex = false, evex = false;
    std::uint8_t vexRegister = 0;
    std::uint8_t vectorLength = 0;
    bool vexW = false;
    // EVEX: 16 when R' (for the ModRM reg field) or X (for a ModRM register operand)
    // names one of the vector registers 16-31; 0 otherwise.
    std::uint8_t vectorRegHigh = 0, vectorRmHigh = 0;

    bool hasModrm = false, hasSib = false;
    // ModRM r/m names a register whatever its mod field says (moves to and from control,
    // debug and test registers): no SIB and no displacement follow.
    bool rmAlwaysRegister = false;
    std::uint8_t modrm = 0, sib = 0;
    std::uint8_t modrmOffset = 0;
    std::uint8_t dispSize = 0, dispOffset = 0;
    std::int64_t displacement = 0;
    bool ripRelative = false; // 64-bit mode, [rip+disp32]

    std::uint8_t immSize = 0, immOffset = 0;
    std::uint64_t immediate = 0;
    std::uint8_t imm2Size = 0; // enter: its second immediate; far pointer: the selector
    std::uint64_t immediate2 = 0;
    bool relative = false; // the immediate is a displacement to the next instruction (J)

    const char* row = nullptr;      // the table row (after groups and prefixes)
    const char* groupRow = nullptr; // for "@g" rows: the operands shared by the group

    std::uint8_t mod() const { return modrm >> 6; }
    std::uint8_t reg() const { return (modrm >> 3) & 7; }
    std::uint8_t rm() const { return modrm & 7; }
    // The target of a relative branch (address of the instruction given).
    std::uint64_t branchTarget(std::uint64_t address) const;
};

// Decodes one instruction. Returns `out.valid`.
bool decodeInstruction(const std::uint8_t* code, std::size_t available, CpuMode mode,
                       DecodedInstruction& out);

// Opcode sets of the one-byte map.
bool isPrefixByte(std::uint8_t byte);                   // 26 2E 36 3E 64 65 66 67 F0 F2 F3
bool isShortJump(std::uint8_t opcode);                  // 70-7F, E0-E3, EB
bool isNearBranch(std::uint8_t opcode);                 // E8, E9
bool isNearConditionalJump(std::uint8_t opcodeAfter0F); // 0F 80-8F
bool isProcedureEnd(std::uint8_t opcode);               // C2, C3, CA, CB (the returns)

} // namespace hj::capture
