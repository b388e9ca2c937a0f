/*
 * Installs and undoes three kinds of redirection on x86-64 Linux: inline detours, GOT cell
 * rewrites and virtual-table slot replacements. An inline detour overwrites a procedure's first
 * whole instructions with a jump to the replacement. Those instructions move, adjusted, into a
 * nearby trampoline that jumps back to the rest of the original. GOT cells are found through the
 * relocations in a loaded module's dynamic section. Every hook is recorded in one of three lists
 * that are never freed, holding what is needed to write the original bytes or pointer back. All
 * patching goes through WriteCode, and failures leave a thread-local message that hookError
 * returns.
 */
#include "capture/CodeHooks.h"

#include "capture/MemoryProbe.h"
#include "capture/X86Decoder.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace hj::capture {

namespace {

// The page size used to round WriteCode's range to whole pages, and the size of each trampoline
// mapping.
constexpr std::size_t kPage = 4096;
// Bounds both the saved bytes and the moved-instruction table. Decoding stops at the first
// boundary at or past 5 bytes, and x86 instructions are at most 15 bytes long, so at most 19 bytes
// are covered.
constexpr std::size_t kMaxCovered = 32;

// saved holds the covered original bytes that UnhookProcedure writes back. trampolineSize counts
// the bytes used in the trampoline page, islands included.
struct ProcedureHook {
    void* target = nullptr;
    std::uint8_t* trampoline = nullptr;
    std::size_t trampolineSize = 0;
    std::uint8_t saved[kMaxCovered] = {};
    std::size_t covered = 0;
};

// One record per patched cell, so a routine bound through several cells of one module gives
// several records with the same name.
struct ImportHook {
    ModuleHandle module = 0;
    std::string name;
    void** cell = nullptr;
    void* previous = nullptr;
};

struct MethodHook {
    void** vtable = nullptr;
    std::size_t slot = 0;
    void* previous = nullptr;
};

// Each list is allocated once and never destroyed, so it stays usable while other static objects
// are torn down.
std::vector<ProcedureHook>& procedures() {
    static auto* list = new std::vector<ProcedureHook>;
    return *list;
}
std::vector<ImportHook>& imports() {
    static auto* list = new std::vector<ImportHook>;
    return *list;
}
std::vector<MethodHook>& methods() {
    static auto* list = new std::vector<MethodHook>;
    return *list;
}
std::mutex& methodLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

thread_local const char* t_error = "";

// Returns nullptr so that a failing hook call can end with return fail(...).
void* fail(const char* why) {
    t_error = why;
    return nullptr;
}

bool fitsRel32(std::int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

// The protection the pages of `address` have now, from the memory map.
int currentProtection(const void* address) {
    // The map is reloaded on every call. When it cannot be loaded, read and execute is assumed, so
    // WriteCode restores that protection; -1 means no region holds the address.
    static auto* map = new MemoryMap;
    if (!map->load()) {
        return PROT_READ | PROT_EXEC;
    }
    const MemoryMap::Region* region = map->find(address);
    if (region == nullptr) {
        return -1;
    }
    return (region->readable ? PROT_READ : 0) | (region->writable ? PROT_WRITE : 0) |
           (region->executable ? PROT_EXEC : 0);
}

// A page for trampolines within a 32-bit displacement of `near`.
std::uint8_t* allocateNear(const void* near) {
    // Hints start at the 64 KiB boundary below near and step 1 MiB at a time, below first and then
    // above, up to 0x70000000 away, inside the ±2 GiB a rel32 reaches. For near 0x7f0000123456 the
    // base is 0x7f0000120000, and the first hints are 0x7f0000020000 and 0x7f0000220000.
    const auto base = reinterpret_cast<std::uintptr_t>(near) & ~static_cast<std::uintptr_t>(0xFFFF);
    constexpr std::uintptr_t kStep = 0x100000;
    for (std::uintptr_t delta = kStep; delta < 0x70000000; delta += kStep) {
        for (int sign = -1; sign <= 1; sign += 2) {
            const std::uintptr_t hint = sign < 0 ? base - delta : base + delta;
            // Skips hints that would wrap below address zero.
            if (sign < 0 && delta > base) {
                continue;
            }
            // MAP_FIXED_NOREPLACE fails rather than replace an existing mapping. A kernel that
            // does not know the flag may place the page elsewhere, which the address check below
            // rejects.
            void* p = ::mmap(reinterpret_cast<void*>(hint), kPage, PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == MAP_FAILED) {
                continue;
            }
            if (reinterpret_cast<std::uintptr_t>(p) != hint) {
                ::munmap(p, kPage);
                continue;
            }
            return static_cast<std::uint8_t*>(p);
        }
    }
    return nullptr;
}

// Writes a 5-byte E9 jump whose displacement counts from the end of the jump. It does no range
// check: the caller must know the target is reachable.
void putJump(std::uint8_t* at, const void* to) {
    const std::int64_t rel = reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(at + 5);
    at[0] = 0xE9;
    const auto rel32 = static_cast<std::int32_t>(rel);
    std::memcpy(at + 1, &rel32, 4);
}

// jmp qword [rip+0] followed by the address: reaches anywhere.
void putAbsoluteJump(std::uint8_t* at, const void* to) {
    // FF 25 with a zero displacement reads its 8-byte destination from the bytes right after the
    // instruction, 14 bytes in all.
    static constexpr std::uint8_t kJmp[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(at, kJmp, 6);
    const auto address = reinterpret_cast<std::uintptr_t>(to);
    std::memcpy(at + 6, &address, 8);
}

// Facts of a loaded module's dynamic section.
struct DynamicFacts {
    std::uintptr_t base = 0;
    const ElfW(Sym) * symbols = nullptr;
    const char* strings = nullptr;
    const ElfW(Rela) * pltRelocations = nullptr;
    std::size_t pltSize = 0;
    const ElfW(Rela) * relocations = nullptr;
    std::size_t relocationSize = 0;
};

struct FindModule {
    ModuleHandle handle;
    DynamicFacts* facts;
    bool found;
};

// A dl_iterate_phdr callback. The first PT_LOAD segment's address minus its file offset gives
// where the ELF header is mapped, and that must equal the handle. For example, p_vaddr 0 and
// p_offset 0 give dlpi_addr itself. Returning 1 stops the iteration at the matching module.
int findModule(dl_phdr_info* info, std::size_t, void* data) {
    auto* find = static_cast<FindModule*>(data);
    std::uintptr_t header = 0;
    const ElfW(Dyn)* dynamic = nullptr;
    bool firstLoad = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && firstLoad) {
            header = info->dlpi_addr + ph.p_vaddr - ph.p_offset;
            firstLoad = false;
        } else if (ph.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
        }
    }
    if (header != find->handle || dynamic == nullptr) {
        return 0;
    }
    DynamicFacts& f = *find->facts;
    f.base = info->dlpi_addr;
    // A value below the load base is taken as an unrelocated offset and has the base added; a
    // larger one is used as is.
    const auto pointer = [&](ElfW(Addr) value) {
        // The loader relocates these in place on this system; be ready for either form.
        return value < f.base ? value + f.base : value;
    };
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            f.symbols = reinterpret_cast<const ElfW(Sym)*>(pointer(d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            f.strings = reinterpret_cast<const char*>(pointer(d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            f.pltRelocations = reinterpret_cast<const ElfW(Rela)*>(pointer(d->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            f.pltSize = d->d_un.d_val;
            break;
        case DT_RELA:
            f.relocations = reinterpret_cast<const ElfW(Rela)*>(pointer(d->d_un.d_ptr));
            break;
        case DT_RELASZ:
            f.relocationSize = d->d_un.d_val;
            break;
        default:
            break;
        }
    }
    find->found = true;
    return 1;
}

// The GOT cells of `module` bound to the symbol `name`.
std::vector<void**> importCells(ModuleHandle module, std::string_view name) {
    std::vector<void**> cells;
    DynamicFacts facts;
    FindModule find{module, &facts, false};
    dl_iterate_phdr(&findModule, &find);
    if (!find.found || facts.symbols == nullptr || facts.strings == nullptr) {
        return cells;
    }
    const auto scan = [&](const ElfW(Rela) * table, std::size_t bytes) {
        if (table == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& r = table[i];
            const auto type = ELF64_R_TYPE(r.r_info);
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) {
                continue;
            }
            const ElfW(Sym)& symbol = facts.symbols[ELF64_R_SYM(r.r_info)];
            if (name == facts.strings + symbol.st_name) {
                cells.push_back(reinterpret_cast<void**>(facts.base + r.r_offset));
            }
        }
    };
    scan(facts.pltRelocations, facts.pltSize);
    scan(facts.relocations, facts.relocationSize);
    return cells;
}

} // namespace

const char* hookError() {
    return t_error;
}

bool WriteCode(void* destination, const void* source, std::size_t size) {
    // Whole pages are unprotected: destination 0x1ffe with size 5 gives start 0x1000 and end
    // 0x3000, two pages.
    const auto start = reinterpret_cast<std::uintptr_t>(destination) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(destination) + size + kPage - 1) & ~(kPage - 1);
    // Read before mprotect, so the protection can be put back afterwards.
    const int old = currentProtection(destination);
    if (old < 0) {
        t_error = "the address lies in no mapping";
        return false;
    }
    // Execute stays on during the write, so other code on the same pages can go on running.
    if (::mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        t_error = "the pages cannot be made writable";
        return false;
    }
    std::memcpy(destination, source, size);
    ::mprotect(reinterpret_cast<void*>(start), end - start, old);
    // Flushes the instruction cache for the rewritten range, so the new bytes are what executes.
    __builtin___clear_cache(static_cast<char*>(destination), static_cast<char*>(destination) + size);
    return true;
}

bool WriteJump(void* from, const void* to) {
    // Example: from 0x1000 to 0x2000 gives rel 0x2000 - 0x1005 = 0xFFB.
    const std::int64_t rel =
        reinterpret_cast<std::intptr_t>(to) - (reinterpret_cast<std::intptr_t>(from) + 5);
    if (!fitsRel32(rel)) {
        return false;
    }
    // The displacement counts from `from`, so the bytes are made here, not by putJump.
    std::uint8_t jump[5] = {0xE9};
    const auto rel32 = static_cast<std::int32_t>(rel);
    std::memcpy(jump + 1, &rel32, 4);
    return WriteCode(from, jump, 5);
}

void* HookProcedure(void* target, const void* replacement) {
    if (target == nullptr || replacement == nullptr) {
        return fail("Cannot hook a null procedure.");
    }
    // Hooking a target again returns the existing trampoline; the new replacement is ignored.
    for (const ProcedureHook& hook : procedures()) {
        if (hook.target == target) {
            return hook.trampoline;
        }
    }
    // Reads 48 bytes through safeRead, more than the longest decode needs. The call fails if they
    // are not all readable.
    std::uint8_t code[kMaxCovered + 16];
    if (!safeRead(target, code, sizeof code)) {
        return fail("The procedure's code cannot be read.");
    }
    // Whole instructions covering the 5 bytes of the jump.
    struct Moved {
        std::size_t offset;
        DecodedInstruction info;
    };
    Moved moved[kMaxCovered];
    std::size_t count = 0;
    std::size_t covered = 0;
    // Decodes until at least 5 bytes are covered. For example, push rbp (1), mov rbp,rsp (3) and
    // sub rsp,imm8 (4) give covered 8 and count 3.
    while (covered < 5) {
        DecodedInstruction info;
        if (!decodeInstruction(code + covered, sizeof code - covered, CpuMode::Bits64, info)) {
            return fail("The procedure starts with bytes that are no instruction.");
        }
        moved[count++] = {covered, info};
        covered += info.length;
    }
    std::uint8_t* trampoline = allocateNear(target);
    if (trampoline == nullptr) {
        return fail("No room for a trampoline near the procedure.");
    }
    const auto targetAddress = reinterpret_cast<std::intptr_t>(target);
    const auto trampolineAddress = reinterpret_cast<std::intptr_t>(trampoline);
    // Trampoline layout: the copied instructions at 0..covered, then a jump back to
    // target+covered, then jump islands from covered+5 on.
    std::memcpy(trampoline, code, covered);
    putJump(trampoline + covered, static_cast<std::uint8_t*>(target) + covered);
    std::size_t island = covered + 5;
    for (std::size_t i = 0; i < count; ++i) {
        const DecodedInstruction& info = moved[i].info;
        const std::size_t at = moved[i].offset;
        // The address after the instruction, in its old and new places; relative displacements
        // count from there.
        const std::intptr_t next = targetAddress + static_cast<std::intptr_t>(at + info.length);
        const std::intptr_t newNext = trampolineAddress + static_cast<std::intptr_t>(at + info.length);
        // Example: call rel32 at offset 0 with immediate 0x100 has destination target+5+0x100.
        // From the trampoline, the new displacement is target - trampoline + 0x100.
        if (info.relative && info.immSize == 4) {
            // call/jmp rel32 and jcc rel32: the same destination from the new place.
            const std::intptr_t destination = next + static_cast<std::int32_t>(info.immediate);
            const std::int64_t rel = destination - newNext;
            const auto rel32 = static_cast<std::int32_t>(rel);
            std::memcpy(trampoline + at + info.immOffset, &rel32, 4);
        } else if (info.relative && info.immSize == 1) {
            const std::intptr_t destination = next + static_cast<std::int8_t>(info.immediate);
            if (destination < targetAddress ||
                destination >= targetAddress + static_cast<std::intptr_t>(covered)) {
                // A short jump out of the moved bytes goes through a jump island.
                putJump(trampoline + island, reinterpret_cast<const void*>(destination));
                // Example: jz rel8 at offset 0 with covered 8 puts the island at 13. The new
                // displacement is 13 - 2 = 11.
                const std::intptr_t rel = trampolineAddress + static_cast<std::intptr_t>(island) - newNext;
                trampoline[at + info.immOffset] = static_cast<std::uint8_t>(static_cast<std::int8_t>(rel));
                island += 5;
            }
        } else if (info.ripRelative && info.dispSize == 4) {
            const std::int64_t disp =
                static_cast<std::int64_t>(info.displacement) + (targetAddress - trampolineAddress);
            if (!fitsRel32(disp)) {
                ::munmap(trampoline, kPage);
                return fail("A RIP-relative operand cannot reach from the trampoline.");
            }
            const auto disp32 = static_cast<std::int32_t>(disp);
            std::memcpy(trampoline + at + info.dispOffset, &disp32, 4);
        }
    }
    // The jump at the target: directly, or through an absolute jump in the trampoline page.
    const void* jumpTo = replacement;
    const std::int64_t direct = reinterpret_cast<std::intptr_t>(replacement) - (targetAddress + 5);
    if (!fitsRel32(direct)) {
        putAbsoluteJump(trampoline + island, replacement);
        jumpTo = trampoline + island;
        island += 14;
    }
    ::mprotect(trampoline, kPage, PROT_READ | PROT_EXEC);
    __builtin___clear_cache(reinterpret_cast<char*>(trampoline),
                            reinterpret_cast<char*>(trampoline + island));
    ProcedureHook hook;
    hook.target = target;
    hook.trampoline = trampoline;
    hook.trampolineSize = island;
    hook.covered = covered;
    std::memcpy(hook.saved, code, covered);
    if (!WriteJump(target, jumpTo)) {
        ::munmap(trampoline, kPage);
        return nullptr;
    }
    // Recorded only after the jump is in place, so a failed hook leaves no record.
    procedures().push_back(hook);
    return trampoline;
}

// Matches a hook by either its target or its trampoline. The walk goes from the back, so erasing
// does not shift entries still to be visited.
bool UnhookProcedure(void* address) {
    auto& list = procedures();
    bool any = false;
    for (std::size_t i = list.size(); i-- > 0;) {
        ProcedureHook& hook = list[i];
        if (hook.target != address && hook.trampoline != address) {
            continue;
        }
        WriteCode(hook.target, hook.saved, hook.covered);
        ::munmap(hook.trampoline, kPage);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        any = true;
    }
    return any;
}

void* HookImport(ModuleHandle module, std::string_view routineName, const void* replacement) {
    if (replacement == nullptr) {
        return fail("Cannot hook a null procedure.");
    }
    const std::vector<void**> cells = importCells(module, routineName);
    void* previous = nullptr;
    const std::string name(routineName);
    for (void** cell : cells) {
        void* value = *cell;
        // A cell already holding the replacement is skipped, so hooking twice never records the
        // replacement as the previous value.
        if (value == replacement) {
            continue;
        }
        // A cell still pointing into the module is an unresolved lazy stub: the routine
        // it stands for is the one the loader would bind.
        if (FindModuleOfAddress(value) == module) {
            value = ::dlsym(RTLD_DEFAULT, name.c_str());
        }
        // A cell that cannot be written is skipped. The result is the first previous value, or
        // nullptr with an error if no cell was hooked.
        if (!WriteCode(cell, &replacement, sizeof replacement)) {
            continue;
        }
        imports().push_back({module, name, cell, value});
        if (previous == nullptr) {
            previous = value;
        }
    }
    if (previous == nullptr) {
        t_error = "Cannot hook the procedure.";
    }
    return previous;
}

// Restores every record for this module and name, newest first, so a cell hooked several times
// ends with its oldest value.
bool UnhookImport(ModuleHandle module, std::string_view routineName) {
    auto& list = imports();
    bool any = false;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].module == module && list[i].name == routineName) {
            WriteCode(list[i].cell, &list[i].previous, sizeof(void*));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            any = true;
        }
    }
    return any;
}

void* HookVirtualMethod(void** vtable, std::size_t slot, const void* replacement) {
    // The slot itself, not only the table start, must lie in a loaded module.
    if (vtable == nullptr || FindModuleOfAddress(vtable + slot) == 0) {
        return fail("The method table lies in no loaded module.");
    }
    std::lock_guard lock(methodLock());
    for (const MethodHook& hook : methods()) {
        // The recorded previous value is reused only while the slot still holds this replacement;
        // otherwise the slot is hooked again and its current value recorded.
        if (hook.vtable == vtable && hook.slot == slot && vtable[slot] == replacement) {
            return hook.previous;
        }
    }
    void* previous = vtable[slot];
    if (!WriteCode(vtable + slot, &replacement, sizeof replacement)) {
        return nullptr;
    }
    methods().push_back({vtable, slot, previous});
    return previous;
}

// Removes only the newest record for the slot, so nested hooks are undone one call at a time.
bool UnhookVirtualMethod(void** vtable, std::size_t slot) {
    std::lock_guard lock(methodLock());
    auto& list = methods();
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].vtable == vtable && list[i].slot == slot) {
            WriteCode(vtable + slot, &list[i].previous, sizeof(void*));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Imports first, then methods under the lock, then procedures from the newest; each list is
// restored newest first.
void restoreAllHooks() {
    for (auto it = imports().rbegin(); it != imports().rend(); ++it) {
        WriteCode(it->cell, &it->previous, sizeof(void*));
    }
    imports().clear();
    {
        std::lock_guard lock(methodLock());
        for (auto it = methods().rbegin(); it != methods().rend(); ++it) {
            WriteCode(it->vtable + it->slot, &it->previous, sizeof(void*));
        }
        methods().clear();
    }
    while (!procedures().empty()) {
        UnhookProcedure(procedures().back().target);
    }
}

// The total of all three lists, read under the method lock.
std::size_t hookCount() {
    std::lock_guard lock(methodLock());
    return procedures().size() + imports().size() + methods().size();
}

} // namespace hj::capture
