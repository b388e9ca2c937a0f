#pragma once

#include "capture/DwarfTables.h"
#include "capture/ELMapScanner.h"
#include "capture/ModuleList.h"
#include "capture/SymbolTables.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// Debug-information sources of a module: the files that the build tools leave beside it,
// read into lookup tables once, then asked for the unit, procedure, file and line of an
// address. Kinds, in the order the factory tries them: the text map file
// ("<module>.map"), TD32 data ("<module>.tds"), JCL binary data ("<module>.jdbg"), and
// the module's own DWARF information.
//
// A source is read whole (open: the tables of every address, for tools and tests) or in
// parts (openIndex, then readFor: what a report needs of a map or DWARF file of tens of
// megabytes is the line numbers and inlined calls of the few compilation units its stacks
// pass through). Reading allocates and takes time: never in a fault handler. Lookups are
// allocation-free, lock-free and safe to call from any thread or a fault handler, also
// while parts are being read; they never read the module's memory.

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
class DwarfUnits;

// A file as it was when read: which file, its size and when it was last changed.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t changed = 0; // nanoseconds since 1970
    bool operator==(const FileStamp&) const = default;
};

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
    enum class Kind { Map, TD32, Jedy, Dwarf, Symbols };

    explicit ELDebugInfoSource(DebugModule module) : m_module(std::move(module)) {}
    virtual ~ELDebugInfoSource();
    ELDebugInfoSource(const ELDebugInfoSource&) = delete;
    ELDebugInfoSource& operator=(const ELDebugInfoSource&) = delete;

    // Reads the whole source. False with a message when it is missing, unreadable or does
    // not belong to the module (a map or DWARF file of another build).
    virtual bool open(std::string& error) = 0;
    // Reads what tells which part (compilation unit) holds an address, and the names that
    // cost little; the parts follow with readFor. A source that has no parts is read whole.
    // False as open is.
    virtual bool openIndex(std::string& error) { return open(error); }
    // Reads the parts that hold these addresses and are not read yet (one reader at a
    // time; lookups go on meanwhile and see a part once it is whole). False when the
    // source proves damaged or changed on disk: it then reads nothing more and keeps
    // answering with what it has.
    bool readFor(const std::uintptr_t* addresses, std::size_t count, std::string& error);
    // Reads every part not read yet.
    bool readAll(std::string& error);
    // Whether the part that holds this address is still to be read. Lock-free.
    bool needs(std::uintptr_t address) const;
    // How many parts (compilation units) it has (0: read whole), and how many of them have
    // been read. Lock-free.
    std::size_t partCount() const { return m_partCount; }
    std::size_t partsRead() const;
    bool damaged() const { return m_damaged.load(std::memory_order_acquire); }
    // Lets go of what an index keeps open for the reading of the first parts.
    virtual void release() {}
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
    // The tables read by open (everything), or by openIndex (what the index holds).
    const SymbolTables& tables() const { return m_tables; }
    // When the module was linked, as its map records it (seconds since 1970); 0: unknown.
    std::int64_t compiled() const { return m_compiled; }

protected:
    // A code range (code offsets) of part `part`.
    struct PartRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t part = 0;
    };
    // Set by openIndex of a source read in parts: the parts' code ranges and their count.
    // `unread` answers for the code of a part not read yet (empty: m_tables does).
    void setParts(std::vector<PartRange> ranges, std::size_t count, SymbolTables unread = SymbolTables());
    // Adds these parts to `tables` (finished by the caller). False with a message when the
    // source proves damaged or changed.
    virtual bool readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables, std::string& error);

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

private:
    static constexpr std::uint32_t kNoPart = 0xFFFFFFFFu;
    std::uint32_t partOf(std::uint64_t offset) const;
    bool readNew(std::vector<std::uint32_t> parts, std::string& error);

    std::vector<PartRange> m_partRanges; // sorted by start
    std::size_t m_partCount = 0;
    // By part: the tables that hold it once read (published whole, then never changed).
    std::unique_ptr<std::atomic<const SymbolTables*>[]> m_partTables;
    SymbolTables m_unread;
    std::mutex m_readLock;
    std::vector<std::unique_ptr<SymbolTables>> m_pieces; // one per reading, freed with the source
    std::atomic<bool> m_damaged{false};
};

class ELDebugInfoMap final : public ELDebugInfoSource {
public:
    using ELDebugInfoSource::ELDebugInfoSource;
    // Refuses a map that names a build id other than the module's ("stale map"), and one of
    // our build step that is damaged (cut short, or rows that do not read): the factory
    // then reads the module's own DWARF information.
    bool open(std::string& error) override;
    // A map of our build step is read a unit at a time (ELMapIndex); another map whole. A
    // row of a unit that does not read, or a map changed on disk since, makes the source
    // damaged when the unit is read.
    bool openIndex(std::string& error) override;
    Kind kind() const override { return Kind::Map; }

protected:
    bool readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables,
                   std::string& error) override;

private:
    ELMapIndex m_index;
    FileStamp m_stamp; // of the file the index was read from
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
    ~ELDebugInfoDwarf() override;
    bool open(std::string& error) override;
    // A file whose compilation units have address ranges (.debug_aranges) is read a unit
    // at a time (DwarfUnits); another whole. The file stays open until release, so that the
    // first parts are read without opening it again.
    bool openIndex(std::string& error) override;
    void release() override;
    Kind kind() const override { return Kind::Dwarf; }

protected:
    bool readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables,
                   std::string& error) override;

private:
    std::unique_ptr<DwarfUnits> m_units;
};

// A module's function symbols (.symtab, else the exported .dynsym): the names of a module
// that has no debug information. Read in parts, a stretch of its code at a time, only the
// symbols that name the stretch are demangled. Refuses a file of another build than the
// one loaded. Not one of the factory's sources.
class ELDebugInfoSymbols final : public ELDebugInfoSource {
public:
    using ELDebugInfoSource::ELDebugInfoSource;
    bool open(std::string& error) override;
    bool openIndex(std::string& error) override;
    Kind kind() const override { return Kind::Symbols; }

protected:
    bool readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables,
                   std::string& error) override;

private:
    std::string m_path;
    ElfCodeFacts m_fileFacts; // as the file said when the index was read
};

// Tries the map file, TD32 data, JCL data and DWARF in that order; the first that opens
// and is available becomes `source`. Nothing happens when `source` is already set; it
// stays empty when none is available. `reading` says whether each is read whole (open)
// or in parts (openIndex); `after` the kinds tried start after that one (a map found
// damaged while its parts are read is followed by the sources after it).
enum class SourceReading { Whole, InParts };
void CreateDebugInfoSource(const DebugModule& module, std::unique_ptr<ELDebugInfoSource>& source,
                           SourceReading reading = SourceReading::Whole);
void CreateDebugInfoSourceAfter(ELDebugInfoSource::Kind after, const DebugModule& module,
                                std::unique_ptr<ELDebugInfoSource>& source, SourceReading reading);

} // namespace hj::capture
