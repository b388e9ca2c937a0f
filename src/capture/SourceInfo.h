#pragma once

#include "capture/ELDebugInfoSource.h"
#include "capture/ModuleList.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace hj::capture {

// Address to module, unit, class, procedure, file and line, for the call stacks and the
// assembler listing of a report.
//
// The debug information of every module is loaded ahead (on a background thread after
// installation, before a report if that has not finished, and for a module loaded later
// when it registers); a lookup then only searches those tables:
// GetSourceInfo allocates nothing, takes no lock and never faults, so the stack of a
// crashing thread can be named from a fault handler.

// How much is known of an address.
enum class LocationKind : std::uint8_t {
    Address = 0,   // nothing but the address
    Module = 1,    // the module that holds it
    Procedure = 2, // a procedure name that does not split
    Split = 3,     // unit / class / procedure from a name
    Line = 4,      // from debug information, with file and line
};

struct SourceInfo {
    LocationKind kind = LocationKind::Address;
    std::uintptr_t address = 0; // kind Line: the procedure's start; else the address asked for
    ModuleHandle module = 0;
    std::string_view moduleName; // the module's file name without folder
    std::string_view unitName;   // the source file of the procedure (else the module name)
    std::string_view className;
    std::string_view procedureName;
    std::string_view fileName; // source file of the line, as the debug information names it
    std::uint32_t line = 0;
    std::int32_t lineOffset = 0;
    bool inlined = false; // this procedure was inlined into the next entry's
};

class DebugInfoRegistry {
public:
    static constexpr std::size_t kMaxModules = 1024;

    // The registry of this process (a leaked singleton: fault handlers may use it while
    // the process ends).
    static DebugInfoRegistry& instance();

    // Loads the debug information of every loaded module that has none yet: the map
    // file beside it (a stale one is refused), else TD32 or JCL data, else its DWARF
    // information, else its symbol table. Also makes GetLocationText name procedures.
    // Allocates; not for a fault handler. Safe against concurrent lookups.
    void loadModules();
    // The same for one module; false when its headers cannot be read or the registry
    // is full.
    bool loadModule(ModuleHandle handle);
    // loadModules for a report: waits at most `limit` for a load under way (the loader
    // may be the thread that faulted); false when something was left unloaded, whose
    // addresses are then reported bare.
    bool loadModulesWithin(std::chrono::milliseconds limit);

    // Fills up to `capacity` entries for the address, the innermost inlined call first
    // and the procedure that holds the code last; returns how many (at least 1 when
    // capacity > 0: an unknown address gives one entry of kind Address). Where room is
    // short the innermost calls are left out: one entry names the procedure with the
    // line of the call inlined there. Signal-safe.
    std::size_t GetSourceInfo(std::uintptr_t address, SourceInfo* entries, std::size_t capacity) const;

    // The source that answers for a module (nullptr: none, or the module is not loaded).
    const ELDebugInfoSource* sourceOf(ModuleHandle handle) const;
    // When the module was linked, from its debug information (seconds since 1970); 0 when
    // it does not say or is not loaded.
    std::int64_t compiledTime(ModuleHandle handle) const;

private:
    struct Module;
    const Module* moduleAt(std::uintptr_t address) const;
    bool hasModule(ModuleHandle handle) const;
    bool loadModuleLocked(ModuleHandle handle);

    std::array<std::atomic<const Module*>, kMaxModules> m_modules{};
    std::atomic<std::size_t> m_count{0};
    std::timed_mutex m_loadLock;
};

} // namespace hj::capture
