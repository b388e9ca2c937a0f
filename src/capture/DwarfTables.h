#pragma once

#include "capture/SymbolTables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hj::capture {

// Debug tables read from an ELF file on disk: its DWARF information (functions, inlined
// calls, line table) and its symbol table. Used by the build step that writes our map
// files and, at run time, for modules that come without one. Loading allocates and
// takes time (seconds for a large program): never in a fault handler.

struct ElfCodeFacts {
    std::uint64_t codeStart = 0; // address of the first executable loadable segment
    std::uint64_t codeSize = 0;
    std::string buildId; // lower-case hex; empty when the file carries none
};

// The code segment and build id of an ELF file. False when it is no readable ELF file
// with a code segment.
bool readElfCodeFacts(const std::string& path, ElfCodeFacts& facts, std::string& error);

// Functions (named as the linkage name demangled, else the DWARF name), their inlined
// calls and the line table, each function's unit being its compilation unit's file name;
// then every function symbol that no DWARF function covers. Offsets count from the code
// segment's start. The tables are finished. False with a message when the file cannot
// be read or carries no DWARF information.
bool readDwarfTables(const std::string& path, SymbolTables& tables, ElfCodeFacts& facts, std::string& error);

// A file's DWARF information read a compilation unit at a time: the units that hold given
// code are found through their address ranges (.debug_aranges), and only they are read,
// with the same tables for their code as readDwarfTables gives.
class DwarfUnits {
public:
    struct UnitRange {
        std::uint64_t start = 0; // code offsets
        std::uint64_t end = 0;
        std::uint32_t unit = 0; // numbered from 0
    };

    DwarfUnits();
    ~DwarfUnits();
    DwarfUnits(const DwarfUnits&) = delete;
    DwarfUnits& operator=(const DwarfUnits&) = delete;

    // Opens the file and reads the units' code ranges, and its function symbols: those that
    // no unit's range holds into `outside`, all of them into `all` (both finished; `all`
    // names code of units not read yet). The file stays open until close(). False with a
    // message when it cannot be read, carries no DWARF information or no address ranges
    // of its units (read it whole then).
    bool open(const std::string& path, ElfCodeFacts& facts, SymbolTables& outside, SymbolTables& all,
              std::string& error);
    const std::vector<UnitRange>& ranges() const { return m_ranges; } // sorted by start
    std::size_t unitCount() const { return m_units.size(); }
    // Adds the functions, inlined calls and lines of these units, and the function symbols
    // in their code that none of their functions covers (not finished). Opens the file
    // again when it was closed; false with a message when it cannot be read or is no
    // longer the file that was opened.
    bool readUnits(const std::vector<std::uint32_t>& units, SymbolTables& tables, std::string& error);
    void close();

private:
    struct File;
    std::unique_ptr<File> m_file;
    std::string m_path;
    ElfCodeFacts m_facts;
    std::vector<UnitRange> m_ranges;
    std::vector<std::uint64_t> m_units; // each unit's DIE offset in .debug_info
};

// Of the function symbols readElfSymbolTables reads, those a look-up of an offset in one
// of `ranges` (code offsets, [start, end)) needs, with the ends the whole table gives them:
// only they are demangled. Not finished. False with a message when the file cannot be read
// or is another build than `expected`.
bool readElfSymbolsFor(const std::string& path, const ElfCodeFacts& expected,
                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                       SymbolTables& tables, std::string& error);

// Function symbols only (.symtab, else the exported .dynsym), demangled; finished.
bool readElfSymbolTables(const std::string& path, SymbolTables& tables, ElfCodeFacts& facts,
                         std::string& error);

// The functions an ELF file exports: the defined global and weak function symbols of its
// dynamic symbol table, sorted by offset (from the code segment's start). Names as
// stored. False with a message when the file cannot be read.
struct ElfExport {
    std::uint64_t offset = 0;
    std::uint64_t size = 0; // 0: not known
    std::string name;
};
bool readElfExports(const std::string& path, std::vector<ElfExport>& exports, std::string& error);

} // namespace hj::capture
