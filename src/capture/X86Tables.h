#pragma once

#include <array>
#include <cstdint>

// The opcode tables of the x86 decoder (X86Decoder.h explains the row format). Internal
// to the decoder and the disassembler.

namespace hj::capture::x86 {

// Rows by 66/F3/F2 prefix: none, 66, F3, F2 (nullptr: that prefix does not select a
// row; a 66 then sizes the operands).
using PrefixRows = std::array<const char*, 4>;

extern const char* const kOneByte[256];
extern const char* const kTwoByte[256];
// 64-bit mode: rows that differ from kOneByte (nullptr: cannot start an instruction).
const char* const* oneByte64(std::uint8_t opcode); // nullptr when the 32-bit row holds

const PrefixRows& twoBytePrefixRows(std::uint8_t opcode);
const PrefixRows& threeByte38(std::uint8_t opcode);
const PrefixRows& threeByte3A(std::uint8_t opcode);
// VEX-only instructions of the maps 0F 38 and 0F 3A (nullptr: none).
const char* vexOnlyRow(std::uint8_t map, std::uint8_t opcode, int prefix);

// Group rows by ModRM reg; `letter` 'a'...'q'.
const char* groupRow(char letter, std::uint8_t reg);

// Floating-point escapes D8-DF: memory rows by reg, register rows by reg and rm.
const char* fpuMemoryRow(std::uint8_t escape, std::uint8_t reg);
const char* fpuRegisterRow(std::uint8_t escape, std::uint8_t reg, std::uint8_t rm);

} // namespace hj::capture::x86
