/*
 * Parses a JCL binary debug block into SymbolTables. It checks the header, reads the unit,
 * source-name, symbol and line tables as records of variable-length values whose addresses are
 * deltas, and takes names from the word table. It then adds units, procedures, files and lines,
 * and finishes the tables. Every read goes through ByteReader and stops at the block's end, so a
 * table cut short just ends early. The parse fails on a bad header or on a table offset outside
 * the block.
 */
#include "capture/ELBinDebugScanner.h"

#include "capture/ByteReader.h"

#include <algorithm>
#include <vector>

namespace hj::capture {

namespace {

// Caps the characters of a name in both encodings, so a name that lacks its ending byte stops
// after 1024 characters.
constexpr std::size_t kMaxName = 1024;

// One value of a table; false at the end marker, the end of the block or a value longer
// than 5 bytes.
bool readValue(ByteReader& r, std::uint32_t& value) {
    std::uint64_t v = 0;
    // Seven bits a byte, lowest group first: bytes 0x85 0x01 give 5 | 1 << 7 = 133. Shifts 0 to 28
    // allow five bytes. A fifth byte that still has its high bit set gives false, as does the end
    // value itself.
    for (int shift = 0; shift < 35; shift += 7) {
        const std::uint8_t b = r.u8();
        // Running past the block ends the table the same way the end marker does.
        if (!r.ok()) {
            return false;
        }
        v |= std::uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            value = static_cast<std::uint32_t>(v);
            return v != ELBinDebugScanner::kEnd;
        }
    }
    return false;
}

// The name at `offset` of the word table.
std::string readName(const std::uint8_t* words, std::size_t size, std::uint32_t offset) {
    std::string name;
    // An offset past the word table gives an empty name.
    if (offset >= size) {
        return name;
    }
    const std::uint8_t* p = words + offset;
    const std::size_t available = size - offset;
    // Plain form: bytes from index 1 up to a zero byte, the end of the word table or the cap.
    if (p[0] == 1) {
        for (std::size_t i = 1; i < available && p[i] != 0 && name.size() < kMaxName; ++i) {
            name += static_cast<char>(p[i]);
        }
        return name;
    }
    static constexpr char kChars[] = "?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    // Each three bytes hold four 6-bit indices into kChars, highest bits first. For example, bytes
    // 0x04 0x20 0x00 make 0x042000, which is indices 1, 2, 0, so the name is "ab" and the zero
    // ends it. An incomplete last group of fewer than three bytes is dropped.
    for (std::size_t i = 0; i + 3 <= available && name.size() < kMaxName; i += 3) {
        const std::uint32_t group = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8 | p[i + 2];
        for (int k = 3; k >= 0; --k) {
            const unsigned c = (group >> (6 * k)) & 63;
            if (c == 0) {
                return name;
            }
            name += kChars[c];
        }
    }
    return name;
}

// One record: address is the absolute code offset after summing deltas, and a and b are its second
// and third values (0 when the table has fewer fields).
struct Entry {
    std::uint64_t address;
    std::uint32_t a, b;
};

// Reads one table of `fields` values a record (the first an address change).
bool readTable(const std::uint8_t* data, std::size_t size, std::int32_t offset, int fields,
               std::vector<Entry>& out) {
    // A table that starts inside the header or past the block fails the whole parse, so an offset
    // of 0 fails too.
    if (offset < std::int32_t(ELBinDebugScanner::kHeaderSize) || std::size_t(offset) >= size) {
        return false;
    }
    ByteReader r(data, size);
    r.seek(std::uint64_t(offset));
    std::uint64_t address = 0;
    for (;;) {
        std::uint32_t delta = 0;
        if (!readValue(r, delta)) {
            return true; // end marker or end of block
        }
        // Deltas are unsigned, so addresses come out non-decreasing in table order. The binary
        // search over sources in parse relies on this.
        address += delta;
        Entry e{address, 0, 0};
        // A record cut off after its address is dropped, not added half-filled.
        if (fields > 1 && !readValue(r, e.a)) {
            return true;
        }
        if (fields > 2 && !readValue(r, e.b)) {
            return true;
        }
        out.push_back(e);
    }
}

} // namespace

// The header fields are read before the size check. ByteReader's ok() catches a block too short
// for them, and the size check rejects one shorter than the full 34-byte header.
bool ELBinDebugScanner::parse(const std::uint8_t* data, std::size_t size, std::uint64_t codeSize,
                              SymbolTables& tables, std::string& error) {
    // Reset first, so a failed parse leaves the tables empty.
    tables = SymbolTables();
    ByteReader r(data, size);
    const std::uint32_t signature = r.u32();
    const std::uint8_t version = r.u8();
    std::int32_t offsets[6];
    for (std::int32_t& o : offsets) {
        o = static_cast<std::int32_t>(r.u32());
    }
    if (!r.ok() || size < kHeaderSize || signature != kSignature || version != 1) {
        error = "no JCL debug data";
        return false;
    }
    const std::int32_t unitsAt = offsets[0], sourcesAt = offsets[1], symbolsAt = offsets[2];
    const std::int32_t linesAt = offsets[3], wordsAt = offsets[4]; // offsets[5]: the module name
    // Names are read through words and bounded by wordsSize, so the word table must start inside
    // the block.
    if (wordsAt < std::int32_t(kHeaderSize) || std::size_t(wordsAt) >= size) {
        error = "JCL word table outside the data";
        return false;
    }
    const std::uint8_t* words = data + wordsAt;
    const std::size_t wordsSize = size - std::size_t(wordsAt);
    std::vector<Entry> units, sources, symbols, lines;
    if (!readTable(data, size, unitsAt, 2, units) || !readTable(data, size, sourcesAt, 2, sources) ||
        !readTable(data, size, symbolsAt, 3, symbols) || !readTable(data, size, linesAt, 2, lines)) {
        error = "JCL table outside the data";
        return false;
    }

    // Units reach to the next; the last to the code's end (else past its last entry).
    std::uint64_t end = codeSize;
    // The code's end is at least one past every record. For example, a codeSize of 0x1000 with a
    // record at 0x1200 gives an end of 0x1201, so the last unit covers that record.
    for (const auto* table : {&units, &sources, &symbols, &lines}) {
        for (const Entry& e : *table) {
            end = std::max(end, e.address + 1);
        }
    }
    tables.setCodeSize(end);
    // Sorted, so each unit's size is the next unit's start minus its own, and unitOf can search by
    // address.
    std::sort(units.begin(), units.end(),
              [](const Entry& x, const Entry& y) { return x.address < y.address; });
    std::vector<std::string> unitNames;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint64_t next = i + 1 < units.size() ? units[i + 1].address : end;
        // unitOf returns views into unitNames, and every push_back happens here before any call to
        // unitOf, so those views stay valid.
        unitNames.push_back(readName(words, wordsSize, units[i].a));
        tables.addUnit(units[i].address, next - units[i].address, unitNames.back());
    }
    // The unit whose start is the last one at or below the address; an address before the first
    // unit gives an empty view.
    const auto unitOf = [&](std::uint64_t address) -> std::string_view {
        const auto it = std::upper_bound(units.begin(), units.end(), address,
                                         [](std::uint64_t v, const Entry& e) { return v < e.address; });
        return it == units.begin() ? std::string_view() : std::string_view(unitNames[it - units.begin() - 1]);
    };
    for (const Entry& s : symbols) {
        std::string name = readName(words, wordsSize, s.a);
        // A second name offset of 0 means there is no second part.
        if (s.b != 0) {
            name += '.';
            name += readName(words, wordsSize, s.b);
        }
        // Procedures get size 0 here.
        tables.addProcedure(s.address, 0, name);
    }
    // Each line belongs to the source file named last at or below its address.
    std::vector<std::uint32_t> sourceFiles;
    for (const Entry& s : sources) {
        // Each file is registered under the unit that holds its starting address.
        sourceFiles.push_back(tables.addFile(unitOf(s.address), readName(words, wordsSize, s.a)));
    }
    std::uint32_t line = 0;
    for (const Entry& l : lines) {
        line += l.a;
        // The source whose address is the last one at or below the line's address names the file.
        const auto it = std::upper_bound(sources.begin(), sources.end(), l.address,
                                         [](std::uint64_t v, const Entry& e) { return v < e.address; });
        // A line before the first source entry gets file 0.
        const std::uint32_t file = it == sources.begin() ? 0 : sourceFiles[it - sources.begin() - 1];
        // A running line that is zero or negative as a signed value is stored as 0.
        tables.addLine(l.address, static_cast<std::int32_t>(line) > 0 ? line : 0, file);
    }
    // Called after every add, before the tables are used.
    tables.finish();
    return true;
}

} // namespace hj::capture
