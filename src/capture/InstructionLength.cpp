/*
 * Finds instruction lengths and procedure ends in this process's code. readCode copies up to 15
 * bytes with safe reads, and decodeInstruction decodes them. GetProcedureSize steps through whole
 * instructions, or single bytes where the decoder gives no length, until a return opcode.
 */
#include "capture/InstructionLength.h"

#include "capture/MemoryProbe.h"

namespace hj::capture {

namespace {

// Copies up to 15 bytes of code; fewer where the readable memory ends.
std::size_t readCode(const void* address, std::uint8_t (&code)[15]) {
    // One read for all 15 bytes; only when that fails is the code read byte by byte.
    if (safeRead(address, code, sizeof code)) {
        return sizeof code;
    }
    std::size_t n = 0;
    // For example, code 6 bytes before the end of readable memory yields 6 bytes, and the decoder
    // is told only 6 are available.
    while (n < sizeof code && safeRead(static_cast<const std::uint8_t*>(address) + n, code + n, 1)) {
        ++n;
    }
    return n;
}

} // namespace

bool GetInstructionLength(const std::uint8_t* code, std::size_t available, DecodedInstruction& info,
                          CpuMode mode) {
    // The decoder may accept bytes whose opcode it does not know, so both results are required.
    return decodeInstruction(code, available, mode, info) && info.known;
}

bool GetInstructionLength(const void* address, DecodedInstruction& info, CpuMode mode) {
    std::uint8_t code[15];
    const std::size_t available = readCode(address, code);
    return GetInstructionLength(code, available, info, mode);
}

std::size_t GetProcedureSize(const void* address, std::size_t maxSize, CpuMode mode) {
    if (maxSize == 0) {
        return 0;
    }
    const auto* start = static_cast<const std::uint8_t*>(address);
    std::size_t offset = 0;
    while (offset < maxSize) {
        DecodedInstruction info;
        std::uint8_t code[15];
        const std::size_t available = readCode(start + offset, code);
        if (available == 0) {
            return 1;
        }
        const bool known = GetInstructionLength(code, available, info, mode);
        // A valid but unknown instruction still moves by its decoded length; otherwise the walk
        // moves one byte.
        offset += known || info.valid ? info.length : 1;
        // Only legacy-map opcodes without VEX or EVEX count, because those bytes in another map
        // are different instructions. A return that starts inside maxSize but ends past it gives
        // 1.
        if (known && info.map == 0 && !info.vex && !info.evex && isProcedureEnd(info.opcode)) {
            return offset <= maxSize ? offset : 1;
        }
    }
    return 1;
}

} // namespace hj::capture
