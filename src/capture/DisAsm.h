#pragma once

#include "capture/X86Decoder.h"

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// The disassembler of the report's assembler section: one x86 instruction to one line
// of Intel-syntax text, in 32-bit code or in the 64-bit mode of the live process.
//
// A line is the mnemonic padded to eight characters, then the operands separated by
// ", ": registers by name ("eax", "r8d", "xmm1", "st(5)", control, debug and test
// registers as "C0", "D7", "T6", MMX registers as "MM0"); memory as "[" base "+" index
// "*" scale and a displacement "+$hh" or "-$hh" "]", with "byte ptr " ... "tbyte ptr "
// in front where no register operand implies the size, and a segment override as
// "fs:"; a bare address as "[$hhhhhhhh]" ("[rip+$hhhhhhhh]" when RIP-relative);
// immediates as "$" and their hex digits; branch targets as absolute "$" addresses.
// Prefixes "lock", "rep", "repne" come before the mnemonic. An opcode without a table
// entry gives "???"; a byte that cannot start an instruction (or bytes that run out)
// gives "DB      $hh" with length 1. When the naming callback names a branch target or
// a memory address, "  // " and its text follow the operands.
//
// Thread safety: const members may be used from several threads. Signal safety:
// DisassembleLine allocates nothing and takes no lock (the callback must not either).
class DisAsm {
public:
    // Writes a text for `address` into `out` (NUL-terminated, at most `capacity` bytes);
    // false when it has none.
    using AddressNamer = bool (*)(void* context, std::uint64_t address, char* out, std::size_t capacity);

    explicit DisAsm(CpuMode mode = CpuMode::Bits64) : m_mode(mode) {}
    CpuMode mode() const { return m_mode; }
    void setAddressNamer(AddressNamer namer, void* context) {
        m_namer = namer;
        m_context = context;
    }

    // Decodes the instruction at the start of `code` (`available` bytes) as if it lay at
    // `address`; writes the line into `text` (NUL-terminated, cut to `capacity`) and
    // returns the instruction's length (at least 1).
    std::size_t DisassembleLine(const std::uint8_t* code, std::size_t available, std::uint64_t address,
                                char* text, std::size_t capacity) const;
    // The same for code of this process: reads the bytes through safe reads, so an
    // unreadable address gives a "DB" line instead of a fault.
    std::size_t DisassembleLine(std::uintptr_t address, char* text, std::size_t capacity) const;

    // A line long enough for any instruction and a naming text of 80 characters.
    static constexpr std::size_t kLineCapacity = 256;

private:
    CpuMode m_mode;
    AddressNamer m_namer = nullptr;
    void* m_context = nullptr;
};

} // namespace hj::capture
