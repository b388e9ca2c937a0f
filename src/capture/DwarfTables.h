#pragma once

#include "capture/SymbolTables.h"

#include <cstdint>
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
