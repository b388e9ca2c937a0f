#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// Loaded modules of this process. A module handle is the address of the module's ELF
// header in memory (its load base); 0 stands for none.
// Thread safety: reentrant. Signal safety: none of these is async-signal-safe (they use
// the dynamic loader's list, which takes its lock, and allocate).
using ModuleHandle = std::uintptr_t;

struct LoadedModule {
    ModuleHandle handle = 0;
    std::string path; // full path; the program's own is the one it was started from
};

// Every loaded module that has a file (the kernel's vDSO is left out), program first.
std::vector<LoadedModule> enumerateModules();

// The module holding `address`, 0 when none.
ModuleHandle FindModuleOfAddress(const void* address);
// File name of a loaded module, empty when `handle` is none.
std::string GetModuleName(ModuleHandle handle);
bool IsValidModule(ModuleHandle handle);
// The module that holds the capture layer's code (the program itself when the layer is
// linked statically), and its file name.
ModuleHandle currentModuleHandle();
std::string GetCurrentModuleName();
ModuleHandle mainModuleHandle();
// The loaded module whose path or file name equals `name`; 0 for an empty or unknown name.
ModuleHandle moduleHandleOfName(std::string_view name);

// What a module is. A "package" is a shared object of this program: one that carries the
// program's version note (VersionNote.h).
enum class ModuleKind : std::uint8_t { Unreadable = 0, Program = 1, Package = 2, Library = 3 };
ModuleKind GetModuleKind(ModuleHandle handle);
// True for a shared object. When the headers cannot be read: whether the module holding
// the capture layer is one.
bool IsModuleLibrary(ModuleHandle handle);

} // namespace hj::capture
