#pragma once

#include "capture/SymbolTables.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hj::capture {

// Reader of JCL binary debug data (a ".jdbg" file or a "JCLDEBUG" block). Layout, all
// little-endian:
//   header (34 bytes): u32 signature 0x4742444A ("JDBG"), u8 version (1), then i32
//     offsets of the unit, source-name, symbol, line-number and word tables and of the
//     module name (in the word table), i32 checksum, u8 checksum-valid flag
//   tables: records of values; a value is 7 bits a byte, lowest group first, the high
//     bit set on every byte but the last; the value 0x7FFFFFFF ends a table. Addresses
//     are code offsets, each record's the change from the record before.
//     units:        address, word offset of the unit name
//     source names: address, word offset of the file name (from that address on)
//     symbols:      address, word offset of the first name part, of the second (0: none;
//                   the procedure is "first.second")
//     line numbers: address, change of the line number (32-bit two's complement)
//   words: names at their offsets; a name is either the byte 1 then plain bytes up to a
//     zero byte, or 6-bit characters packed four to three bytes (1-26 "a"-"z", 27-52
//     "A"-"Z", 53-62 "0"-"9", 63 "_"; 0 ends the name)
// A unit reaches to the next one, the last to the module's code size.
class ELBinDebugScanner {
public:
    // Bounded by the block (at most 5 bytes a value, names at most 1024 characters, a
    // table ends with the block); false with a message when the header does not fit or
    // a table lies outside the block. Never throws.
    static bool parse(const std::uint8_t* data, std::size_t size, std::uint64_t codeSize,
                      SymbolTables& tables, std::string& error);

    static constexpr std::uint32_t kSignature = 0x4742444A;
    static constexpr std::uint32_t kEnd = 0x7FFFFFFF;
    static constexpr std::size_t kHeaderSize = 34;
};

} // namespace hj::capture
