#pragma once

#include "capture/ModuleList.h"

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// Where a loaded module keeps its code and its start and end steps, read from its
// program headers and dynamic section in memory through safe reads.
// Thread safety: reentrant. Signal safety: async-signal-safe (no allocation, no locks);
// a bad handle gives the empty answer instead of a fault.

// Code offsets of the debug data count from the start of the module's code: the first
// executable segment (where the map file's first segment starts). The address of such
// an offset, and back; 0 / false for a handle that is no loaded module.
std::uintptr_t moduleCodeStart(ModuleHandle module);
std::uintptr_t CodeOffsetToAddress(ModuleHandle module, std::uintptr_t offset);
bool AddressToCodeOffset(ModuleHandle module, std::uintptr_t address, std::uintptr_t& offset);

// The module's start and end steps: the single init and fini routines and the arrays
// the loader runs in order at load (init) and in reverse at unload (fini).
using ModuleStep = void (*)();
struct ModuleInitTable {
    ModuleStep init = nullptr;
    ModuleStep fini = nullptr;
    const ModuleStep* initArray = nullptr;
    std::size_t initCount = 0;
    const ModuleStep* finiArray = nullptr;
    std::size_t finiCount = 0;
};
// False when the headers cannot be read. The running module (the one holding the
// capture layer) when `module` is 0.
bool GetModuleInitTable(ModuleInitTable& table, ModuleHandle module = 0);

} // namespace hj::capture
