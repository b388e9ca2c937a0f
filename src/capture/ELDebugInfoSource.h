#pragma once

#include "capture/ModuleList.h"
#include "capture/SymbolTables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hj::capture {

// Debug-information sources of a module: the files that the build tools leave beside it,
// read into lookup tables once, then asked for the unit, procedure, file and line of an
// address. Kinds, in the order the factory tries them: the text map file
// ("<module>.map"), TD32 data ("<module>.tds"), JCL binary data ("<module>.jdbg"), and
// the module's own DWARF information.
//
// Opening reads and parses (it allocates; do it at installation or module
// registration). After a source is open its lookups are allocation-free, lock-free and
// safe to call from any thread or a fault handler; they never read the module's memory.

// The module a source describes.
struct DebugModule {
    std::string path;             // its file
    std::uintptr_t codeStart = 0; // where its code segment starts in memory
    std::uint64_t codeSize = 0;   // 0: unknown
    std::string buildId;          // lower-case hex; empty when unknown

    // The facts of a module loaded in this process. False when its headers cannot be read.
    static bool ofLoaded(ModuleHandle handle, DebugModule& module);
};

// "<file name>" with its extension replaced by `extension` (".map"), or added when the
// file name has none ("Brevanta" -> "Brevanta.map").
std::string debugFileName(std::string_view modulePath, std::string_view extension);

// The separate debug file of a module with this build id, where the system's debug
// packages install it: "/usr/lib/debug/.build-id/ab/cdef....debug"; empty without an id.
std::string separateDebugFileName(std::string_view buildId);

class ELDebugInfoSource;

// The answer of one lookup; texts live as long as the source.
struct ELLocationInfo {
    std::uintptr_t address = 0;
    std::string_view unitName;
    std::string_view procedureName;
    std::int32_t lineOffset = 0; // line minus the line at the procedure's start
    std::int32_t lineNumber = 0;
    std::string_view sourceName;
    const ELDebugInfoSource* source = nullptr;
};

class ELDebugInfoSource {
public:
    enum class Kind { Map, TD32, Jedy, Dwarf };

    explicit ELDebugInfoSource(DebugModule module) : m_module(std::move(module)) {}
    virtual ~ELDebugInfoSource() = default;
    ELDebugInfoSource(const ELDebugInfoSource&) = delete;
    ELDebugInfoSource& operator=(const ELDebugInfoSource&) = delete;

    // Reads the source. False with a message when it is missing, unreadable or does not
    // belong to the module (a map or DWARF file of another build).
    virtual bool open(std::string& error) = 0;
    virtual Kind kind() const = 0;
    bool available() const { return m_available; }

    // address - code start; false for an address before the code (the headers).
    bool addressToCodeOffset(std::uintptr_t address, std::uint64_t& offset) const;

    // Location of an address: innermost inlined call first, the procedure last; the
    // number of frames filled (0: not known here).
    std::size_t locate(std::uintptr_t address, SourceFrame* frames, std::size_t capacity) const;
    // The procedure-level answer (the last frame of locate); false when unknown.
    bool locationInfo(std::uintptr_t address, ELLocationInfo& info) const;

    const DebugModule& module() const { return m_module; }
    const SymbolTables& tables() const { return m_tables; }
    // When the module was linked, as its map records it (seconds since 1970); 0: unknown.
    std::int64_t compiled() const { return m_compiled; }

protected:
    // Reads a whole file of at most `maxSize` bytes.
    static bool readFile(const std::string& path, std::size_t maxSize, std::string& data, std::string& error);
    // Reads "<module><extension>" and parses it into the tables.
    using BinaryParser = bool (*)(const std::uint8_t* data, std::size_t size, std::uint64_t codeSize,
                                  SymbolTables& tables, std::string& error);
    bool openBinary(std::string_view extension, BinaryParser parse, std::string& error);

    DebugModule m_module;
    SymbolTables m_tables;
    bool m_available = false;
    std::int64_t m_compiled = 0;
};

class ELDebugInfoMap final : public ELDebugInfoSource {
public:
    using ELDebugInfoSource::ELDebugInfoSource;
    // Refuses a map that names a build id other than the module's ("stale map"), and one of
    // our build step that is damaged (cut short, or rows that do not read): the factory
    // then reads the module's own DWARF information.
    bool open(std::string& error) override;
    Kind kind() const override { return Kind::Map; }
};

class ELDebugInfoTD32 final : public ELDebugInfoSource {
public:
    using ELDebugInfoSource::ELDebugInfoSource;
    bool open(std::string& error) override;
    Kind kind() const override { return Kind::TD32; }
};

class ELDebugInfoJedy final : public ELDebugInfoSource {
public:
    using ELDebugInfoSource::ELDebugInfoSource;
    bool open(std::string& error) override;
    Kind kind() const override { return Kind::Jedy; }
};

// The module's own DWARF information (libdw), for modules that come without a map, else
// that of its separate debug file (separateDebugFileName). Refuses a file whose build id
// differs from the loaded module's.
class ELDebugInfoDwarf final : public ELDebugInfoSource {
public:
    using ELDebugInfoSource::ELDebugInfoSource;
    bool open(std::string& error) override;
    Kind kind() const override { return Kind::Dwarf; }
};

// Tries the map file, TD32 data, JCL data and DWARF in that order; the first that opens
// and is available becomes `source`. Nothing happens when `source` is already set; it
// stays empty when none is available.
void CreateDebugInfoSource(const DebugModule& module, std::unique_ptr<ELDebugInfoSource>& source);

} // namespace hj::capture
