#pragma once

#include "capture/SymbolTables.h"

#include <string>
#include <string_view>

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

// Writes `tables` (finished) in the layout above. `codeStart` and `codeSize` describe
// the code segment (its address in the file's address space and its length); `compiled`
// (0: not written) when the binary was linked.
std::string writeMapText(const SymbolTables& tables, std::string_view buildId, std::uint64_t codeStart,
                         std::uint64_t codeSize, std::int64_t compiled = 0);

} // namespace hj::capture
