#pragma once

#include <cstdint>
#include <string>

namespace hj::capture {

// Readers of the few ELF facts the capture layer needs: the version note (VersionNote.h)
// and a shared object's SONAME. File readers use bounded reads and reject damaged
// headers; memory readers go through safeRead and never fault on a bad handle. Neither
// is for a fault handler: they allocate.

struct VersionNoteTexts {
    std::string version;
    std::string description;
};

// From a file on disk. False when the file is no 64-bit ELF file or carries no note.
bool readFileVersionNote(const std::string& path, VersionNoteTexts& note);
// The SONAME of a shared object file; empty when it has none.
std::string readFileSoname(const std::string& path);

// From a module loaded in this process; `handle` is its load base (ModuleList.h).
bool readModuleVersionNote(std::uintptr_t handle, VersionNoteTexts& note);

// Facts of a loaded module's headers, read through safe reads.
struct ModuleHeaderFacts {
    bool readable = false;   // a 64-bit ELF header was found at the handle
    bool executable = false; // ET_EXEC, or a position-independent executable (DF_1_PIE)
    bool sharedObject = false;
};
ModuleHeaderFacts readModuleHeaderFacts(std::uintptr_t handle);

// Where a loaded module's code lies (its first executable loadable segment: code offsets
// of the debug information count from its start) and its GNU build id (lower-case hex,
// empty when it has none).
struct ModuleCodeFacts {
    std::uintptr_t codeStart = 0;
    std::uint64_t codeSize = 0;
    std::uintptr_t imageEnd = 0; // one past the last byte of its last loadable segment
    std::string buildId;
};
bool readModuleCodeFacts(std::uintptr_t handle, ModuleCodeFacts& facts);

} // namespace hj::capture
