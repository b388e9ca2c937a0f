/*
 * Reads TD32 debug data from a byte buffer into SymbolTables: unit code ranges, procedures and
 * line numbers, keeping only segment 1. parse follows the chain of directories to collect
 * subsection entries, each checked to lie inside the data. It then reads the subsections in three
 * passes: name tables, then modules and symbols (which refer to names by index), then source
 * modules (which add files and lines). Parsed carries names, module names, ranges and procedures
 * between the passes. Any failure clears the tables and sets the error; on success the tables are
 * finished.
 */
#include "capture/ELTD32InfoParser.h"

#include "capture/ByteReader.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace hj::capture {

namespace {

// Only rows of this segment are kept, as code offsets.
constexpr std::uint16_t kCodeSegment = 1;
// Together with the `seen` set, this stops a chain of directories that loops or runs on without
// end.
constexpr std::size_t kMaxDirectories = 64;

struct Entry {
    std::uint16_t type, module;
    std::uint32_t offset, size;
};

struct Procedure {
    std::uint32_t offset, size, name;
};

struct Parsed {
    // Names are numbered from 1 in the order read, across every name subsection; a name index of 0
    // reads as no name.
    std::vector<std::string_view> names{std::string_view()}; // index 0: none
    std::map<std::uint16_t, std::uint32_t> moduleNames;
    std::vector<std::pair<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>>> moduleRanges;
    std::vector<Procedure> procedures;
};

// An index past the table gives an empty name rather than a failure.
std::string_view nameAt(const Parsed& p, std::uint32_t index) {
    return index < p.names.size() ? p.names[index] : std::string_view();
}

// `r` is taken by value, so each subsection is read with its own position; each name is a length
// byte, its bytes and a zero byte that is not checked.
bool readNames(ByteReader r, Parsed& p) {
    const std::uint32_t count = r.u32();
    for (std::uint32_t i = 0; r.ok() && i < count; ++i) {
        const std::uint8_t length = r.u8();
        p.names.push_back(r.bytes(length));
        r.u8(); // the terminating zero
    }
    return r.ok();
}

// Four u16 fields, the third being the segment count, then 12-byte segment rows, then the u32 name
// index; ranges of other segments or of size 0 are dropped.
bool readModule(ByteReader r, std::uint16_t module, Parsed& p) {
    r.u16();
    r.u16();
    const std::uint16_t segments = r.u16();
    r.u16();
    for (std::uint16_t i = 0; r.ok() && i < segments; ++i) {
        const std::uint16_t segment = r.u16();
        r.u16();
        const std::uint32_t offset = r.u32();
        const std::uint32_t size = r.u32();
        if (segment == kCodeSegment && size > 0) {
            p.moduleRanges.push_back({module, {offset, size}});
        }
    }
    p.moduleNames[module] = r.u32();
    return r.ok();
}

bool readSymbols(ByteReader r, Parsed& p) {
    r.u32(); // signature
    while (r.ok() && r.remaining() >= 4) {
        const std::size_t start = r.position();
        const std::uint16_t length = r.u16();
        // A record must hold its type, and this also keeps every step moving forward: with a
        // length of 0 the next record would start where this one's type does.
        if (length < 2) {
            return false;
        }
        const std::uint16_t type = r.u16();
        if (type == ELTD32InfoParser::kLocalProc || type == ELTD32InfoParser::kGlobalProc) {
            r.skip(12); // parent, end, next
            Procedure proc;
            proc.size = r.u32();
            r.skip(8); // debug start and end
            proc.offset = r.u32();
            const std::uint16_t segment = r.u16();
            r.u32(); // type index
            proc.name = r.u32();
            // A procedure needs 40 bytes after its length field; a record with length 30 ends at
            // start+32 while the reads reach start+42, so it fails.
            if (r.ok() && r.position() > start + 2 + length) {
                return false; // the record is shorter than a procedure
            }
            if (segment == kCodeSegment) {
                p.procedures.push_back(proc);
            }
        }
        // Every record, procedure or not, is stepped over by its length.
        r.seek(start + 2 + std::uint64_t(length));
    }
    return r.ok();
}

// Offsets of files and line blocks count from the start of the subsection (`base`); the 10 bytes
// per segment are a start, an end and a segment number.
bool readSourceModule(ByteReader r, std::uint16_t module, const Parsed& p, SymbolTables& tables) {
    const std::size_t base = r.position();
    const std::uint16_t files = r.u16();
    const std::uint16_t segments = r.u16();
    std::vector<std::uint32_t> fileOffsets;
    for (std::uint16_t i = 0; r.ok() && i < files; ++i) {
        fileOffsets.push_back(r.u32());
    }
    if (!r.ok()) {
        return false;
    }
    r.skip(std::uint64_t(segments) * 10); // ranges and segment numbers of the whole module
    const auto moduleName = p.moduleNames.find(module);
    const std::string_view unit = moduleName != p.moduleNames.end() ? nameAt(p, moduleName->second) : "";
    for (const std::uint32_t fileOffset : fileOffsets) {
        // Copies of `r` are used so that each file and each block seek on their own, leaving `r`
        // where it was.
        ByteReader f = r;
        if (!f.seek(base + std::uint64_t(fileOffset))) {
            return false;
        }
        const std::uint16_t fileSegments = f.u16();
        f.u16();
        std::vector<std::uint32_t> blocks;
        for (std::uint16_t i = 0; f.ok() && i < fileSegments; ++i) {
            blocks.push_back(f.u32());
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        for (std::uint16_t i = 0; f.ok() && i < fileSegments; ++i) {
            const std::uint32_t start = f.u32();
            ranges.push_back({start, f.u32()});
        }
        const std::uint32_t file = tables.addFile(unit, nameAt(p, f.u32()));
        if (!f.ok()) {
            return false;
        }
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            ByteReader l = r;
            if (!l.seek(base + std::uint64_t(blocks[b]))) {
                return false;
            }
            const std::uint16_t segment = l.u16();
            const std::uint16_t pairs = l.u16();
            ByteReader lines = l;
            lines.skip(std::uint64_t(pairs) * 4);
            if (!lines.ok()) {
                return false;
            }
            for (std::uint16_t i = 0; i < pairs; ++i) {
                const std::uint32_t offset = l.u32();
                const std::uint16_t line = lines.u16();
                if (!lines.ok()) {
                    return false;
                }
                if (segment == kCodeSegment) {
                    tables.addLine(offset, line, file);
                }
            }
            // The range ends the block's lines: code after it belongs to no line here.
            if (segment == kCodeSegment && ranges[b].second + 1u > ranges[b].second) {
                tables.addLine(ranges[b].second + 1u, 0, file);
            }
        }
    }
    return true;
}

// The tables are cleared so a caller never sees a partial result.
bool fail(std::string& error, const char* message, SymbolTables& tables) {
    error = message;
    tables = SymbolTables();
    return false;
}

} // namespace

bool ELTD32InfoParser::parse(const std::uint8_t* data, std::size_t size, SymbolTables& tables,
                             std::string& error) {
    tables = SymbolTables();
    ByteReader r(data, size);
    const std::string_view signature = r.bytes(4);
    if (signature != "FB09" && signature != "FB0A") {
        return fail(error, "no TD32 signature", tables);
    }
    std::vector<Entry> entries;
    std::set<std::uint32_t> seen;
    for (std::uint32_t directory = r.u32(); directory != 0 && r.ok();) {
        if (seen.size() >= kMaxDirectories || !seen.insert(directory).second) {
            return fail(error, "TD32 directories form a loop", tables);
        }
        ByteReader d(data, size);
        d.seek(directory);
        const std::uint16_t headerSize = d.u16();
        const std::uint16_t entrySize = d.u16();
        const std::uint32_t count = d.u32();
        const std::uint32_t next = d.u32();
        // `count * entrySize` against the data size bounds the loop; entries start `headerSize`
        // bytes in, and bytes of an entry past its 12 read bytes are ignored.
        if (!d.ok() || headerSize < 16 || entrySize < 12 || std::uint64_t(count) * entrySize > size) {
            return fail(error, "damaged TD32 directory", tables);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            d.seek(std::uint64_t(directory) + headerSize + std::uint64_t(i) * entrySize);
            Entry e;
            e.type = d.u16();
            e.module = d.u16();
            e.offset = d.u32();
            e.size = d.u32();
            // Written as `size - offset` so the test cannot overflow.
            if (!d.ok() || e.offset > size || e.size > size - e.offset) {
                return fail(error, "TD32 subsection outside the data", tables);
            }
            entries.push_back(e);
        }
        directory = next;
    }
    // `r` only fails here when the first directory offset could not be read.
    if (!r.ok()) {
        return fail(error, "truncated TD32 header", tables);
    }

    const auto sub = [data](const Entry& e) { return ByteReader(data + e.offset, e.size); };
    Parsed parsed;
    // Names first, then modules and symbols that refer to them, then the lines.
    for (const Entry& e : entries) {
        if (e.type == kNames && !readNames(sub(e), parsed)) {
            return fail(error, "damaged TD32 name table", tables);
        }
    }
    for (const Entry& e : entries) {
        if (e.type == kModule && !readModule(sub(e), e.module, parsed)) {
            return fail(error, "damaged TD32 module", tables);
        }
        if (e.type == kAlignSym && !readSymbols(sub(e), parsed)) {
            return fail(error, "damaged TD32 symbols", tables);
        }
    }
    // Units are added only after every module has been read, so each has its name; one without a
    // name gets an empty one.
    for (const auto& [module, range] : parsed.moduleRanges) {
        const auto it = parsed.moduleNames.find(module);
        tables.addUnit(range.first, range.second,
                       it != parsed.moduleNames.end() ? nameAt(parsed, it->second) : "");
    }
    for (const Procedure& proc : parsed.procedures) {
        tables.addProcedure(proc.offset, proc.size, nameAt(parsed, proc.name));
    }
    // Source modules come last, as their files take the unit names gathered above.
    for (const Entry& e : entries) {
        if (e.type == kSrcModule && !readSourceModule(sub(e), e.module, parsed, tables)) {
            return fail(error, "damaged TD32 source module", tables);
        }
    }
    tables.finish();
    return true;
}

} // namespace hj::capture
