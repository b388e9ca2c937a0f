#pragma once

#include "capture/X86Decoder.h"

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// Instruction lengths for the code hooks (which move whole instructions) and for the
// report's listing (which finds instruction starts): the decoder of X86Decoder.h, the
// same one the disassembler uses.
// Thread safety: reentrant. Signal safety: safe (safe reads, no allocation, no locks).

// The code of this process: 32-bit tables on a 32-bit build, the 64-bit mode here.
inline constexpr CpuMode kNativeMode = sizeof(void*) == 8 ? CpuMode::Bits64 : CpuMode::Bits32;

// Decodes the instruction at `address` of this process. True with `info` filled when
// the opcode is known; false otherwise (info.length then says how far the bytes go, 1
// for a byte that cannot start an instruction or cannot be read: callers step one byte).
bool GetInstructionLength(const void* address, DecodedInstruction& info, CpuMode mode = kNativeMode);
// The same over bytes already copied.
bool GetInstructionLength(const std::uint8_t* code, std::size_t available, DecodedInstruction& info,
                          CpuMode mode = kNativeMode);

// Walks whole instructions from `address` and returns the offset after the first
// return (C2, C3, CA or CB after its prefixes); 0 for maxSize 0, 1 when no return lies
// within maxSize (or the code cannot be read). An unknown opcode counts one byte.
std::size_t GetProcedureSize(const void* address, std::size_t maxSize, CpuMode mode = kNativeMode);

} // namespace hj::capture
