#pragma once

#include "capture/ELDebugInfoSource.h"
#include "capture/ModuleList.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// Address to module, unit, class, procedure, file and line, for the call stacks and the
// assembler listing of a report.
//
// The debug information of a module is read when something first needs its names: a
// report (before it names its stacks), the leak report, a caller of loadModules. Until
// then the process holds none of it (a map file of tens of megabytes would otherwise sit
// in memory for a report that may never come). Once read, a lookup only searches those
// tables: GetSourceInfo allocates nothing, takes no lock and never faults, so the stack of
// a crashing thread can be named from a fault handler.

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
    // Code of the capture and report layers (isLayerSourceFile): reports leave it out.
    bool layer = false;
};

// A source file of the capture and report layers, or of the program's glue that puts them
// into its event loop (the files of src/capture, src/reports and src/app/Capture*, listed at
// build time), as the debug information names it: a path that ends with one of theirs, or
// one of their bare names. Their frames never show in a report: what a report shows is where
// the program was. Signal-safe.
bool isLayerSourceFile(std::string_view file);

class DebugInfoRegistry {
public:
    static constexpr std::size_t kMaxModules = 1024;

    // The registry of this process (a leaked singleton: fault handlers may use it while
    // the process ends).
    static DebugInfoRegistry& instance();

    // Loads all the debug information of every loaded module: the map file beside it (a
    // stale or damaged one is refused), else TD32 or JCL data, else its DWARF information,
    // else its symbol table. Modules are read side by side on a few threads, the program's
    // own first. Also makes GetLocationText name procedures. Allocates; not for a fault
    // handler. Safe against concurrent lookups and loads.
    void loadModules();
    // The same for one module; false when its headers cannot be read or the registry
    // is full.
    bool loadModule(ModuleHandle handle);
    // For a report about to name these addresses (return addresses: the call before each is
    // read too): reads the debug information that names them, where it has not been read:
    // of a map or DWARF file only the compilation units that hold them, and the index of
    // the program's own. Returns at `deadline` at the latest (a module another thread is
    // reading may never be done: that thread may be the one that faulted). False when
    // something was left unread, whose addresses are then named by what is read (module,
    // procedure); it is published when done. A deadline that has passed only begins the
    // reading.
    bool loadModulesOf(const std::uintptr_t* addresses, std::size_t count,
                       std::chrono::steady_clock::time_point deadline);

    // Fills up to `capacity` entries for the address, the innermost inlined call first
    // and the procedure that holds the code last; returns how many (at least 1 when
    // capacity > 0: an unknown address gives one entry of kind Address). Where room is
    // short the innermost calls are left out: one entry names the procedure with the
    // line of the call inlined there. Signal-safe.
    std::size_t GetSourceInfo(std::uintptr_t address, SourceInfo* entries, std::size_t capacity) const;

    // The source that answers for a module (nullptr: none, or the module is not loaded).
    const ELDebugInfoSource* sourceOf(ModuleHandle handle) const;
    // The modules (file names) of which a reading left names unread because the address
    // space could not hold what it needed (mappingFits, TrapSupport.h): a report that names
    // their code is reduced.
    std::vector<std::string> modulesShortOfRoom() const;
    // When the module was linked, from its debug information (seconds since 1970); 0 when
    // it does not say or is not loaded.
    std::int64_t compiledTime(ModuleHandle handle) const;

private:
    struct Module;
    struct Batch;
    // What a load asks of one module: the addresses whose parts to read (kEverything: all).
    struct Want {
        ModuleHandle handle = 0;
        std::vector<std::uintptr_t> addresses;
    };
    static constexpr std::uintptr_t kEverything = 0;

    Module* moduleAt(std::uintptr_t address) const;
    Module* findModule(ModuleHandle handle) const;
    static std::unique_ptr<Module> readModule(ModuleHandle handle);
    // Reads the parts of these addresses; a map found damaged on the way gives way to the
    // module's next source.
    static void readParts(Module& module, const std::vector<std::uintptr_t>& addresses);
    bool publish(std::unique_ptr<Module> module);
    // Hands the wants to the modules' readers (starting up to kLoaders threads of their own
    // for modules nobody reads, fewer where the address space is short: none, and this
    // thread reads, where it holds none), and waits until all of them are done, or until
    // `deadline`; false at the deadline.
    bool loadBatch(const std::vector<Want>& wants, std::chrono::steady_clock::time_point deadline);
    // A reader thread: the batch's next module until none is left.
    static void readBatch(Batch& batch);
    // Reads what is asked of one module until nothing more is.
    void readAsked(ModuleHandle handle);

    static constexpr std::size_t kLoaders = 4;

    std::array<std::atomic<Module*>, kMaxModules> m_modules{};
    std::atomic<std::size_t> m_count{0};
    // Loading: which modules are being read (by any load), what is still asked of them,
    // and their publication.
    std::mutex m_loadLock;
    std::condition_variable m_loaded;
    std::vector<ModuleHandle> m_reading;
    std::vector<Want> m_asked;
};

} // namespace hj::capture
