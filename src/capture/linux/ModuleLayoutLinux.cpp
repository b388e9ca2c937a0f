/*
 * Locates a loaded ELF module's code, and the constructor and destructor tables its loader runs,
 * by reading its headers from memory. forEachProgramHeader checks the ELF header at the handle and
 * works out the load bias. It then hands every program header to a callback, and any failed
 * safeReadValue ends the walk with false. moduleCodeStart finds the first executable loadable
 * segment, and both offset conversions are relative to it. GetModuleInitTable follows PT_DYNAMIC
 * to collect DT_INIT, DT_FINI and the init and fini arrays.
 */
#include "capture/ModuleLayout.h"

#include "capture/MemoryProbe.h"

#include <elf.h>
#include <link.h>

// The ELF header of the module this code is linked into, set by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((weak, visibility("hidden")));

namespace hj::capture {

namespace {

constexpr std::size_t kMaxProgramHeaders = 512;
constexpr std::size_t kMaxDynamicEntries = 1024;

// Calls f(phdr) for each program header of the loaded module; false when the header
// cannot be read. `bias` receives the load bias.
template <class F> bool forEachProgramHeader(ModuleHandle module, std::uintptr_t& bias, F&& f) {
    ElfW(Ehdr) header;
    // Only 64-bit images with the native program-header entry size and at most 512 headers are
    // accepted.
    if (module == 0 || !safeReadValue(reinterpret_cast<const void*>(module), header) ||
        header.e_ident[EI_MAG0] != ELFMAG0 || header.e_ident[EI_MAG1] != ELFMAG1 ||
        header.e_ident[EI_MAG2] != ELFMAG2 || header.e_ident[EI_MAG3] != ELFMAG3 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum > kMaxProgramHeaders) {
        return false;
    }
    // The program-header table is read at the handle plus its file offset.
    const auto* table = reinterpret_cast<const ElfW(Phdr)*>(module + header.e_phoff);
    // The handle is where the segment holding file offset 0 was loaded.
    bias = module;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) ph;
        if (!safeReadValue(table + i, ph)) {
            return false;
        }
        // Bias example: handle 0x7f0000001000 with an offset-0 segment at p_vaddr 0x1000 gives
        // bias 0x7f0000000000; without such a segment the bias stays the handle.
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            bias = module - ph.p_vaddr;
            break;
        }
    }
    // A second pass, so the bias is final before any callback runs.
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) ph;
        if (!safeReadValue(table + i, ph)) {
            return false;
        }
        f(ph);
    }
    return true;
}

ModuleHandle runningModule() {
    return &__ehdr_start != nullptr ? reinterpret_cast<ModuleHandle>(&__ehdr_start) : 0;
}

} // namespace

// Returns the load address of the first executable PT_LOAD segment, or 0 if the headers cannot be
// read or none is found.
std::uintptr_t moduleCodeStart(ModuleHandle module) {
    std::uintptr_t bias = 0;
    std::uintptr_t start = 0;
    const bool ok = forEachProgramHeader(module, bias, [&](const ElfW(Phdr) & ph) {
        if (start == 0 && ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
            start = ph.p_vaddr;
        }
    });
    // E.g. bias 0x7f0000000000 and p_vaddr 0x1000 give 0x7f0000001000.
    return ok && start != 0 ? bias + start : 0;
}

// With that start, offset 0x20 maps to 0x7f0000001020; 0 means the module has no code start.
std::uintptr_t CodeOffsetToAddress(ModuleHandle module, std::uintptr_t offset) {
    const std::uintptr_t start = moduleCodeStart(module);
    return start == 0 ? 0 : start + offset;
}

// Addresses below the code start are rejected, and offset is left untouched on false.
bool AddressToCodeOffset(ModuleHandle module, std::uintptr_t address, std::uintptr_t& offset) {
    const std::uintptr_t start = moduleCodeStart(module);
    if (start == 0 || address < start) {
        return false;
    }
    offset = address - start;
    return true;
}

// Resets table, then fills it from the module's dynamic section; a zero module means the module
// this code is linked into.
bool GetModuleInitTable(ModuleInitTable& table, ModuleHandle module) {
    table = ModuleInitTable{};
    if (module == 0) {
        // Stays 0 when the linker provided no __ehdr_start, and the header walk then fails.
        module = runningModule();
    }
    std::uintptr_t bias = 0;
    std::uintptr_t dynamic = 0;
    if (!forEachProgramHeader(module, bias, [&](const ElfW(Phdr) & ph) {
            if (ph.p_type == PT_DYNAMIC) {
                dynamic = ph.p_vaddr;
            }
        })) {
        return false;
    }
    if (dynamic == 0) {
        return true; // a static program: nothing the loader runs
    }
    // The loader rewrites some entries to addresses in place; others stay offsets.
    const auto absolute = [&](std::uintptr_t value) -> std::uintptr_t {
        // Values at or above the handle are taken as already relocated; smaller ones are offsets,
        // e.g. 0x3df0 with bias 0x7f0000000000 becomes 0x7f0000003df0.
        return value == 0 ? 0 : value >= module ? value : bias + value;
    };
    const auto* entries = reinterpret_cast<const ElfW(Dyn)*>(bias + dynamic);
    std::size_t initBytes = 0;
    std::size_t finiBytes = 0;
    // Stops at DT_NULL or after 1024 entries, whichever comes first.
    for (std::size_t i = 0; i < kMaxDynamicEntries; ++i) {
        ElfW(Dyn) d;
        if (!safeReadValue(entries + i, d)) {
            return false;
        }
        switch (d.d_tag) {
        case DT_INIT:
            table.init = reinterpret_cast<ModuleStep>(absolute(d.d_un.d_ptr));
            break;
        case DT_FINI:
            table.fini = reinterpret_cast<ModuleStep>(absolute(d.d_un.d_ptr));
            break;
        case DT_INIT_ARRAY:
            table.initArray = reinterpret_cast<const ModuleStep*>(absolute(d.d_un.d_ptr));
            break;
        case DT_INIT_ARRAYSZ:
            initBytes = d.d_un.d_val;
            break;
        case DT_FINI_ARRAY:
            table.finiArray = reinterpret_cast<const ModuleStep*>(absolute(d.d_un.d_ptr));
            break;
        case DT_FINI_ARRAYSZ:
            finiBytes = d.d_un.d_val;
            break;
        default:
            break;
        }
        if (d.d_tag == DT_NULL) {
            break;
        }
    }
    // Byte sizes become entry counts, e.g. 24 bytes of 8-byte entries give 3; a size without its
    // array gives 0.
    table.initCount = table.initArray ? initBytes / sizeof(ModuleStep) : 0;
    table.finiCount = table.finiArray ? finiBytes / sizeof(ModuleStep) : 0;
    return true;
}

} // namespace hj::capture
