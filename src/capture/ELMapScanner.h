#pragma once

#include "capture/SymbolTables.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// The detailed text map file: its reader and, for the build step that makes one for our
// own executables, its writer.
//
// Layout (sections found by their headings; rows that do not fit their section are
// skipped):
//   Build ID: <hex>                                  (maps made by our build step)
//   Compiled: <seconds since 1970, UTC>               (the same: when the binary was linked)
//    Start         Length     Name                   Class
//    0001:<start> <length>H <name> <class>           one row per segment
//   Detailed map of segments
//    0001:<offset> <length> C=<class> S=<seg> G=<group> M=<unit> ...
//     Address         Publics by Name | Publics by Value
//    0001:<offset>       <name to the end of the line>
//   Bound resource files                              (rows ignored)
//   Line numbers for <unit>(<source file>) segment <segment>
//    <line> 0001:<offset>  <line> 0001:<offset> ...
//   Inlined calls                                     (our build step's addition)
//    <id> <parent id> <file> <line> <name>             file: n-th "Line numbers" block
//   Inlined ranges
//    0001:<offset> <length> <id>
//   End of map                                        (our build step's: the map is whole)
// Numbers are hex except lines, ids and file numbers. Offsets count from the start of
// their segment; only segments of class CODE (or ICODE) are kept, as code offsets from
// the start of the first code segment; without a segment table, segment 1 is the code.
class ELMapScanner {
public:
    struct Facts {
        std::string buildId;       // lower-case hex; empty when the map names none
        std::int64_t compiled = 0; // when the binary was linked; 0 when the map does not say
        bool sawHeading = false;
        bool sawEnd = false;     // the "End of map" line
        std::size_t badRows = 0; // lines that are neither a heading nor a row of their section
        // A map of our build step (it names a build id) is written whole and row by row:
        // one cut short or with rows that do not read is damaged. Other maps are read as
        // far as they go.
        bool damaged() const { return !buildId.empty() && (!sawEnd || badRows > 0); }
    };

    // Parses a whole map text into `tables` (then finished). Bounded by the text: every
    // row moves forward, numbers are at most 16 digits, names are cut at 4096 bytes.
    // False (and the tables left empty) when the text holds no map heading or is larger
    // than kMaxSize. Never throws on any input.
    static bool parse(std::string_view text, SymbolTables& tables, Facts& facts);

    static constexpr std::size_t kMaxSize = std::size_t(512) << 20;
};

// A map of our build step read a unit at a time: what a report needs of a map of tens of
// megabytes is the line numbers and inlined calls of the few units its stacks pass
// through. The index holds the segments, the units' code ranges and the public names;
// the rows of a unit's line numbers, of the inlined calls and of their ranges are read
// from the text when the unit is asked for (the ranges and the calls, sorted by offset
// and by number, through a binary search). Tables read this way answer a look-up in a
// unit exactly as the tables of the whole map do.
//
// Every row that is read is checked: a row that does not read makes the map damaged, as
// it makes the whole map damaged when it is read whole. Rows that are never read are not
// looked at.
class ELMapIndex {
public:
    // A code range of a unit; `unit` numbers the units from 0.
    struct UnitRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t unit = 0;
    };

    // Reads the index of a map of our build step (one that names a build id) into `index`,
    // and the units and public names into `base` (finished). False when the text is no such map: it is then
    // read whole (ELMapScanner::parse). `facts` as the whole read gives them, the rows of the line numbers,
    // calls and ranges left aside.
    static bool read(std::string_view text, ELMapIndex& index, SymbolTables& base,
                     ELMapScanner::Facts& facts);

    // Adds the line numbers, procedures and inlined calls of these units to `tables` (the
    // units and procedures taken from `base`, the tables read by read()); the caller
    // finishes them. `text` is the text the index was read from. False when a row read
    // does not read as its section's row.
    bool readUnits(std::string_view text, const SymbolTables& base, const std::vector<std::uint32_t>& units,
                   SymbolTables& tables) const;

    // The units' code ranges, sorted by start, as `base` (the tables read by read()) holds them.
    std::vector<UnitRange> ranges(const SymbolTables& base) const;
    std::size_t unitCount() const { return m_unitNames.size(); }

private:
    struct Span {
        std::size_t begin = 0, end = 0; // rows in the text: the first's start, one past the last's end
    };
    struct Block {
        Span rows;
        std::uint32_t unit = 0;
        std::string unitName, path;
    };
    std::vector<std::string> m_unitNames;
    std::vector<SymbolTables::StringId> m_nameIds;        // by unit: its name in the base tables
    std::vector<Block> m_blocks;                          // in file order (the calls name them by number)
    std::vector<std::vector<std::uint32_t>> m_unitBlocks; // by unit
    Span m_calls, m_inlineRanges;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_codeBase; // segment number, its code offset
    std::size_t m_textSize = 0;
};

// Writes `tables` (finished) in the layout above. `codeStart` and `codeSize` describe
// the code segment (its address in the file's address space and its length); `compiled`
// (0: not written) when the binary was linked.
std::string writeMapText(const SymbolTables& tables, std::string_view buildId, std::uint64_t codeStart,
                         std::uint64_t codeSize, std::int64_t compiled = 0);

} // namespace hj::capture
