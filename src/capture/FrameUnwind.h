#pragma once

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// One step of a stack walk with the unwind tables (.eh_frame): from the registers of one
// frame to its caller's. Unlike the C++ runtime's unwinder it starts from any register
// set (a fault's context, a thread interrupted anywhere), never reads the code at a pc
// that no table knows, and reads the stack and the tables only through safe reads: a
// wild pc, a stack pointer anywhere or a damaged stack ends the step with a result,
// never with a fault.
// Thread safety: reentrant (state lives in the caller's objects). Signal safety:
// async-signal-safe: no allocation, no lock (the table of an address is found through
// the loader's lock-free look-up), system calls only for the safe reads.

// The general registers by their DWARF numbers (x86-64: 0 RAX, 1 RDX, 2 RCX, 3 RBX,
// 4 RSI, 5 RDI, 6 RBP, 7 RSP, 8-15 R8-R15) and 16, the return address: the frame's pc.
struct UnwindRegisters {
    static constexpr int kCount = 17;
    static constexpr int kRbp = 6;
    static constexpr int kRsp = 7;
    static constexpr int kRip = 16;

    std::uintptr_t values[kCount] = {};
    std::uint32_t known = 0;

    void set(int reg, std::uintptr_t value) {
        values[reg] = value;
        known |= 1u << reg;
    }
    void forget(int reg) { known &= ~(1u << reg); }
    bool has(int reg) const { return (known >> reg & 1u) != 0; }
    std::uintptr_t get(int reg) const { return values[reg]; }
    std::uintptr_t pc() const { return values[kRip]; }
    std::uintptr_t sp() const { return values[kRsp]; }
};

// Safe reads of the walked memory through a small cache of copied windows, so that a
// walk costs a few system calls per frame, not one per word.
class WalkMemory {
public:
    bool read(std::uintptr_t address, void* out, std::size_t size);
    bool readWord(std::uintptr_t address, std::uintptr_t& out) { return read(address, &out, sizeof out); }

private:
    static constexpr std::size_t kWindow = 512;
    struct Window {
        std::uintptr_t start = 0;
        std::size_t size = 0;
        unsigned age = 0;
        std::uint8_t bytes[kWindow];
    };
    Window m_windows[3];
    unsigned m_clock = 0;
};

enum class UnwindStep : std::uint8_t {
    Caller,  // `regs` now hold the caller's registers
    End,     // the tables mark this frame the outermost (a thread's or the program's start)
    NoTable, // no table knows the pc
    Broken,  // a table or the stack could not be read, or a register the rule needs is unknown
};

// The caller of the frame whose registers `regs` hold. `exact` says that the frame's pc is
// the instruction that was running (a fault, an interrupted thread), not a return address;
// on return it says the same of the caller (true after a signal frame).
UnwindStep unwindStep(UnwindRegisters& regs, bool& exact, WalkMemory& memory);

// Some module's unwind tables cover `pc`.
bool hasUnwindTable(std::uintptr_t pc);

} // namespace hj::capture
