#pragma once

#include "capture/SymbolTables.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hj::capture {

// Reader of TD32 debug data (the Borland linker's format, in a ".tds" file or at the end
// of an image). Layout read, all little-endian:
//   header:       "FB09" or "FB0A", u32 offset of the subsection directory
//   directory:    u16 header size (>= 16), u16 entry size (>= 12), u32 count,
//                 u32 offset of the next directory (0: none), u32 flags;
//                 entries: u16 subsection type, u16 module index, u32 offset, u32 size
//   0x120 module: u16 overlay, u16 library, u16 segment count, u16 style;
//                 per segment u16 segment, u16 flags, u32 offset, u32 size; u32 name index
//   0x127 source module: u16 file count, u16 segment count, u32 file offsets[],
//                 {u32 start, u32 end}[], u16 segments[]; each file (at its offset in the
//                 subsection): u16 segment count, u16 pad, u32 line-block offsets[],
//                 {u32 start, u32 end}[], u32 name index; each line block: u16 segment,
//                 u16 pair count, u32 offsets[], u16 lines[]
//   0x125 aligned symbols: u32 signature, then records of u16 length (not counting
//                 itself), u16 type; procedures (0x0204 local, 0x0205 global): u32
//                 parent, u32 end, u32 next, u32 size, u32 debug start, u32 debug end,
//                 u32 offset, u16 segment, u32 type index, u32 name index
//   0x130 names:  u32 count, then per name u8 length, the bytes, a zero byte; name
//                 indexes count from 1
// Segment 1 holds the code: its offsets are code offsets. A procedure covers its offset
// up to its size; a line is the last entry at or below an offset within the source
// range that holds it.
class ELTD32InfoParser {
public:
    // Every read is bounded by the block; a structure that does not fit it makes the
    // whole data unavailable (false with a message, tables empty). Never throws.
    static bool parse(const std::uint8_t* data, std::size_t size, SymbolTables& tables, std::string& error);

    static constexpr std::uint16_t kModule = 0x120;
    static constexpr std::uint16_t kAlignSym = 0x125;
    static constexpr std::uint16_t kSrcModule = 0x127;
    static constexpr std::uint16_t kNames = 0x130;
    static constexpr std::uint16_t kLocalProc = 0x0204;
    static constexpr std::uint16_t kGlobalProc = 0x0205;
};

} // namespace hj::capture
