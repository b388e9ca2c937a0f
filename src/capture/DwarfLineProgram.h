#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hj::capture {

// Decoder of one DWARF line-number program (versions 2 to 5) in a .debug_line section.
// Rows come per sequence, the way a debugger reads them: of several rows at one address
// only the last counts, rows at a sequence's end address (empty) are dropped, and each
// sequence ends with a row marked `endSequence` at its end address. File numbers are the
// program's own (they index the unit's file table).
struct LineRow {
    std::uint64_t address = 0;
    std::uint64_t file = 0;
    std::uint32_t line = 0;
    bool endSequence = false;
};

// Appends the rows of the program at `offset`. Bounded by the section and by the
// program's own length; false when the header does not fit or names an unknown version
// (rows decoded before a damaged spot are kept). Never throws on any input.
bool decodeLineProgram(const std::uint8_t* section, std::size_t size, std::uint64_t offset,
                       std::vector<LineRow>& rows);

} // namespace hj::capture
