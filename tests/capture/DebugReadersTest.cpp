// The debug-information readers on fixtures: a hand-written map file, and TD32 and JCL
// data built here byte by byte; truncated and damaged inputs; the factory's order; the
// name splitting; and the look-up over the loaded modules, which must not allocate.

#include "AllocationCounter.h"
#include "InlinedFromHeader.h"
#include "capture/DwarfLineProgram.h"
#include "capture/ELBinDebugScanner.h"
#include "capture/ELDebugInfoSource.h"
#include "capture/ELMapScanner.h"
#include "capture/ELTD32InfoParser.h"
#include "capture/ProcedureName.h"
#include "capture/SourceInfo.h"
#include "capture/TrapSupport.h"
#include "support/ScratchDir.h"

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace hj::capture;

namespace {

using hj::test::AllocationCounter;

// Returns the whole fixture file as bytes, or an empty string when it cannot be read.
std::string readFixture(const std::string& name) {
    std::ifstream in(hj::test::fixtureDir("capture") / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any existing content with exactly `size` bytes.
void writeFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A deterministic generator for the damaged-input loops.
struct Lcg {
    // A fixed seed makes every run damage the same bytes, so a failure can be reproduced; the
    // uint32 arithmetic wraps modulo 2^32.
    std::uint32_t state = 12345;
    std::uint32_t next() { return state = state * 1103515245u + 12345u; }
};

// Hands `read` many copies of `data` with a few bytes changed at random (after the first
// `keep`); `read(bytes, random)` must survive each (the sanitizer build checks its reads).
template <class Data, class Read>
void readDamaged(const Data& data, std::size_t keep, int copies, Read read) {
    // Each copy gets three bytes overwritten, at positions in [keep, size) drawn from the
    // generator and with values from its high bits. `keep` protects leading bytes such as a
    // signature, so damage reaches the parser's deeper steps. `data` must be longer than `keep`,
    // or the modulo divides by zero. `random` is handed on so `read` can draw its look-up offsets
    // from the same sequence.
    Lcg random;
    for (int i = 0; i < copies; ++i) {
        Data damaged = data;
        for (int k = 0; k < 3; ++k) {
            damaged[keep + random.next() % (damaged.size() - keep)] =
                static_cast<typename Data::value_type>(random.next() >> 16);
        }
        read(damaged, random);
    }
}

// --- byte builders ---

struct Bytes {
    // Little-endian byte builder; put32 patches a 4-byte field written earlier, for offsets known
    // only once later bytes exist.
    std::vector<std::uint8_t> b;
    void u8(std::uint8_t v) { b.push_back(v); }
    void u16(std::uint16_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void text(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
    void append(const Bytes& o) { b.insert(b.end(), o.b.begin(), o.b.end()); }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    std::size_t size() const { return b.size(); }
};

// TD32 data in the layout ELTD32InfoParser.h describes.
class Td32Builder {
public:
    // Appends a length-prefixed, NUL-terminated name and returns its 1-based index: the first name
    // is 1.
    std::uint32_t name(std::string_view text) {
        m_names.u8(static_cast<std::uint8_t>(text.size()));
        m_names.text(text);
        m_names.u8(0);
        return ++m_nameCount;
    }
    // One fixed-layout module subsection giving the unit's start, size and name index.
    void module(std::uint16_t index, std::string_view unit, std::uint32_t start, std::uint32_t size) {
        Bytes s;
        s.u16(0);
        s.u16(0);
        s.u16(1);
        s.u16(0x5643);
        s.u16(1); // segment
        s.u16(0);
        s.u32(start);
        s.u32(size);
        s.u32(name(unit));
        m_subsections.push_back({ELTD32InfoParser::kModule, index, s});
    }
    void procedure(std::uint16_t module, std::string_view procName, std::uint32_t offset,
                   std::uint32_t size) {
        // A module's procedure records are gathered in one symbol subsection, and the signature
        // word is written only before its first record.
        Bytes& s = m_symbols[module];
        if (s.size() == 0) {
            s.u32(1); // signature
        }
        // The record length counts the bytes after this field: the 2-byte type, seven 4-byte words
        // (three zeros, size, zero, size, offset), the 2-byte segment, and two more words. That
        // gives 2 + 28 + 2 + 4 + 4 = 40.
        s.u16(2 + 7 * 4 + 2 + 4 + 4);
        s.u16(ELTD32InfoParser::kGlobalProc);
        for (int i = 0; i < 3; ++i) {
            s.u32(0);
        }
        s.u32(size);
        s.u32(0);
        s.u32(size);
        s.u32(offset);
        s.u16(1);
        s.u32(0);
        s.u32(name(procName));
    }
    // One source file with one block of lines covering [start, end].
    void source(std::uint16_t module, std::string_view file, std::uint32_t start, std::uint32_t end,
                const std::vector<std::pair<std::uint32_t, std::uint16_t>>& lines) {
        // Each offset slot is written as 0 and patched with the subsection-relative position of
        // the table that follows it, once that position is known.
        Bytes s;
        s.u16(1); // files
        s.u16(1); // segments
        const std::size_t fileOffsetAt = s.size();
        s.u32(0);
        s.u32(start);
        s.u32(end);
        s.u16(1);
        s.put32(fileOffsetAt, static_cast<std::uint32_t>(s.size()));
        s.u16(1);
        s.u16(0);
        const std::size_t blockOffsetAt = s.size();
        s.u32(0);
        s.u32(start);
        s.u32(end);
        s.u32(name(file));
        s.put32(blockOffsetAt, static_cast<std::uint32_t>(s.size()));
        s.u16(1);
        s.u16(static_cast<std::uint16_t>(lines.size()));
        for (const auto& l : lines) {
            s.u32(l.first);
        }
        for (const auto& l : lines) {
            s.u16(l.second);
        }
        m_subsections.push_back({ELTD32InfoParser::kSrcModule, module, s});
    }

    // Subsections are laid out as module and source subsections in the order they were added, then
    // the symbol subsections ordered by module number (std::map), with the names last. The
    // directory follows all of them, and its position is patched into bytes 4 to 7 after the
    // "FB09" signature.
    std::vector<std::uint8_t> build() {
        Bytes names;
        names.u32(m_nameCount);
        names.append(m_names);
        std::vector<Subsection> all = m_subsections;
        for (auto& [module, bytes] : m_symbols) {
            all.push_back({ELTD32InfoParser::kAlignSym, module, bytes});
        }
        all.push_back({ELTD32InfoParser::kNames, 0, names});
        Bytes out;
        out.text("FB09");
        out.u32(0); // directory offset, set below
        std::vector<std::uint32_t> offsets;
        for (const auto& sub : all) {
            offsets.push_back(static_cast<std::uint32_t>(out.size()));
            out.append(sub.bytes);
        }
        out.put32(4, static_cast<std::uint32_t>(out.size()));
        // The two 16-bit values equal the sizes written here: a 16-byte directory header (2 + 2 +
        // 4 + 4 + 4) and 12-byte entries (type, module, offset, size).
        out.u16(16);
        out.u16(12);
        out.u32(static_cast<std::uint32_t>(all.size()));
        out.u32(0);
        out.u32(0);
        for (std::size_t i = 0; i < all.size(); ++i) {
            out.u16(all[i].type);
            out.u16(all[i].module);
            out.u32(offsets[i]);
            out.u32(static_cast<std::uint32_t>(all[i].bytes.size()));
        }
        return out.b;
    }

private:
    struct Subsection {
        std::uint16_t type, module;
        Bytes bytes;
    };
    Bytes m_names;
    std::uint32_t m_nameCount = 0;
    std::vector<Subsection> m_subsections;
    std::map<std::uint16_t, Bytes> m_symbols;
};

// The fixture module of the TD32 and JCL tests: unit System (0-0x7FF) without lines,
// unit Unit1 (0x800-0xDFF) with TForm1.FormCreate (0x800, 0x80 bytes) and
// TForm1.Button1Click (0x900, 0x40 bytes) and their lines.
std::vector<std::uint8_t> td32Fixture() {
    Td32Builder b;
    b.module(1, "System", 0, 0x800);
    b.module(2, "Unit1", 0x800, 0x600);
    b.procedure(1, "@Halt0", 0x10, 0x20);
    b.procedure(2, "TForm1.FormCreate", 0x800, 0x80);
    b.procedure(2, "TForm1.Button1Click", 0x900, 0x40);
    b.source(2, "Unit1.pas", 0x800, 0x87F, {{0x800, 27}, {0x808, 28}, {0x820, 30}, {0x830, 31}});
    b.source(2, "Unit1.pas", 0x900, 0x93F, {{0x900, 40}, {0x910, 41}});
    return b.build();
}

// JCL data in the layout ELBinDebugScanner.h describes.
class JclBuilder {
public:
    // Plain names take the byte 1; identifiers are packed six bits a character.
    std::uint32_t word(std::string_view text, bool packed) {
        // Returns the word's offset in the word table, where offset 0 is the no-name byte.
        const auto at = static_cast<std::uint32_t>(m_words.size());
        if (!packed) {
            m_words.u8(1);
            m_words.text(text);
            m_words.u8(0);
            return at;
        }
        static constexpr std::string_view kChars =
            "?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        // Each character becomes its 6-bit index in kChars. A code 0 ends the word, and zeros pad
        // the codes to a multiple of four, so each group of four packs into three big-endian
        // bytes. Example: "Unit1" gives 47, 14, 9, 20, 54, 0, padded to eight codes, so it takes
        // six bytes.
        std::vector<unsigned> codes;
        for (char c : text) {
            codes.push_back(static_cast<unsigned>(kChars.find(c)));
        }
        codes.push_back(0);
        while (codes.size() % 4 != 0) {
            codes.push_back(0);
        }
        for (std::size_t i = 0; i < codes.size(); i += 4) {
            const std::uint32_t group =
                codes[i] << 18 | codes[i + 1] << 12 | codes[i + 2] << 6 | codes[i + 3];
            m_words.u8(static_cast<std::uint8_t>(group >> 16));
            m_words.u8(static_cast<std::uint8_t>(group >> 8));
            m_words.u8(static_cast<std::uint8_t>(group));
        }
        return at;
    }
    // Seven bits a byte, low bits first, with 0x80 on every byte but the last: 0x800 becomes 0x80
    // 0x10.
    static void value(Bytes& out, std::uint32_t v) {
        do {
            const std::uint8_t low = v & 0x7F;
            v >>= 7;
            out.u8(v != 0 ? low | 0x80 : low);
        } while (v != 0);
    }
    Bytes units, sources, symbols, lines;
    std::vector<std::uint8_t> build() {
        Bytes out;
        // The header is the signature, a byte 1, seven 32-bit offset slots and a zero byte, so
        // slot i lies at 5 + 4i. Only the first five slots are patched: units, sources, symbols
        // and lines, each ended by kEnd, then the words.
        out.u32(ELBinDebugScanner::kSignature);
        out.u8(1);
        const std::size_t offsetsAt = out.size();
        for (int i = 0; i < 7; ++i) {
            out.u32(0);
        }
        out.u8(0);
        std::uint32_t offsets[5];
        Bytes* tables[] = {&units, &sources, &symbols, &lines};
        for (int i = 0; i < 4; ++i) {
            offsets[i] = static_cast<std::uint32_t>(out.size());
            out.append(*tables[i]);
            value(out, ELBinDebugScanner::kEnd);
        }
        offsets[4] = static_cast<std::uint32_t>(out.size());
        out.append(m_words);
        for (int i = 0; i < 5; ++i) {
            out.put32(offsetsAt + 4 * i, offsets[i]);
        }
        return out.b;
    }

private:
    Bytes m_words = [] {
        Bytes b;
        b.u8(0); // offset 0: no name
        return b;
    }();
};

std::vector<std::uint8_t> jclFixture() {
    JclBuilder b;
    const std::uint32_t system = b.word("System", true), unit1 = b.word("Unit1", true);
    const std::uint32_t file = b.word("Unit1.pas", false), halt = b.word("@Halt0", false);
    const std::uint32_t form = b.word("TForm1", true), create = b.word("FormCreate", true),
                        click = b.word("Button1Click", true);
    // Each unit is a start delta from the previous unit and a name word, so System starts at 0 and
    // Unit1 at 0x800.
    for (const auto& [delta, w] : {std::pair{0u, system}, {0x800u, unit1}}) {
        JclBuilder::value(b.units, delta);
        JclBuilder::value(b.units, w);
    }
    JclBuilder::value(b.sources, 0x800);
    JclBuilder::value(b.sources, file);
    struct Symbol {
        std::uint32_t delta, first, second;
    };
    // Symbols are address deltas with two words, the second 0 when there is none: @Halt0 at 0x10,
    // FormCreate at 0x10 + 0x7F0 = 0x800, Button1Click at 0x900.
    for (const Symbol& s : {Symbol{0x10, halt, 0}, Symbol{0x7F0, form, create}, Symbol{0x100, form, click}}) {
        JclBuilder::value(b.symbols, s.delta);
        JclBuilder::value(b.symbols, s.first);
        JclBuilder::value(b.symbols, s.second);
    }
    // 27 @0x800, 28 @0x808, 30 @0x820, 31 @0x830, 40 @0x900, 41 @0x910
    for (const auto& [delta, change] :
         {std::pair{0x800u, 27u}, {8u, 1u}, {0x18u, 2u}, {0x10u, 1u}, {0xD0u, 9u}, {0x10u, 1u}}) {
        // Each pair is an address step and a line step from the previous row, e.g. 0x830 + 0xD0 =
        // 0x900 with 31 + 9 = 40.
        JclBuilder::value(b.lines, delta);
        JclBuilder::value(b.lines, change);
    }
    return b.build();
}

// The answer of a source at a code offset, as one comparable line.
std::string describe(const SymbolTables& tables, std::uint64_t offset) {
    // locate puts the innermost inlined frame first, so the last frame is the procedure that holds
    // the code; "none" when no frame is found. In the cases below the bracketed number is the line
    // minus the procedure's first line: 31 - 27 = 4 at 0x835.
    SourceFrame frames[8];
    const std::size_t n = tables.locate(offset, frames, 8);
    if (n == 0) {
        return "none";
    }
    const SourceFrame& f = frames[n - 1];
    return std::string(f.unit) + "|" + std::string(f.procedure) + "|" + std::string(f.file) + ":" +
           std::to_string(f.line) + "[" + std::to_string(f.lineOffset) + "]";
}

struct Expectation {
    std::uint64_t offset;
    const char* answer;
};

template <std::size_t N> void expectAnswers(const SymbolTables& tables, const Expectation (&cases)[N]) {
    for (const auto& c : cases) {
        EXPECT_EQ(describe(tables, c.offset), c.answer) << std::hex << c.offset;
    }
}

} // namespace

// --- map file ---

TEST(MapScanner, HandWrittenMapGivesUnitProcedureAndLine) {
    SymbolTables tables;
    ELMapScanner::Facts facts;
    ASSERT_TRUE(ELMapScanner::parse(readFixture("delphi-style.map"), tables, facts));
    // The hand-written map carries no build ID.
    EXPECT_TRUE(facts.buildId.empty());
    EXPECT_EQ(tables.procedureCount(), 4u) << "the data segment's public is not code";
    const Expectation cases[] = {
        {0x5, "System||:0[0]"},           // before the first public: the unit only
        {0x10, "System|@Halt0|:0[0]"},    // a unit without line blocks: line 0
        {0x100, "System|@LStrClr|:0[0]"}, // decorated name cleaned
        {0x7FF, "System|@LStrClr|:0[0]"}, // up to the unit's end
        {0x800, "Unit1|TForm1.FormCreate|Unit1.pas:27[0]"},
        {0x810, "Unit1|TForm1.FormCreate|Unit1.pas:28[1]"},
        {0x835, "Unit1|TForm1.FormCreate|Unit1.pas:31[4]"},
        {0x905, "Unit1|TForm1.Button1Click|Unit1.pas:40[0]"},
        {0xDFF, "Unit1|TForm1.Button1Click|Unit1.pas:41[1]"},
        {0xE00, "none"}, // past the last unit: not named after Button1Click
        {0x1FFF, "none"},
        {0x2000, "none"}, // past the code segment
    };
    expectAnswers(tables, cases);
}

TEST(MapScanner, HeaderAddressHasNoLocation) {
    hj::test::ScratchDir scratch;
    const std::string map = readFixture("delphi-style.map");
    writeFile(scratch.file("Project1.map"), map.data(), map.size());
    DebugModule module;
    module.path = scratch.file("Project1.exe");
    module.codeStart = 0x401000;
    ELDebugInfoMap source(module);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    ELLocationInfo info;
    EXPECT_FALSE(source.locationInfo(0x400000, info)) << "the module's headers";
    EXPECT_FALSE(source.locationInfo(0x400FFF, info));
    ASSERT_TRUE(source.locationInfo(0x401810, info));
    EXPECT_EQ(info.unitName, "Unit1");
    EXPECT_EQ(info.procedureName, "TForm1.FormCreate");
    EXPECT_EQ(info.sourceName, "Unit1.pas");
    EXPECT_EQ(info.lineNumber, 28);
    EXPECT_EQ(info.lineOffset, 1);
    EXPECT_EQ(info.source, &source);
}

TEST(MapScanner, TextWithoutHeadingsIsNoMap) {
    SymbolTables tables;
    ELMapScanner::Facts facts;
    EXPECT_FALSE(ELMapScanner::parse("", tables, facts));
    // A row shaped like a segment:offset pair is not enough without the map's headings, and a
    // refused text leaves the tables empty.
    EXPECT_FALSE(ELMapScanner::parse("hello\nworld\n 0001:00000000 main\n", tables, facts));
    EXPECT_TRUE(tables.empty());
}

TEST(MapScanner, WrittenMapReadsBack) {
    SymbolTables tables;
    // The header path holds a space, so the written text must keep such a name intact.
    const std::uint32_t file = tables.addFile("a.cpp", "/src/a.cpp");
    const std::uint32_t header = tables.addFile("a.cpp", "/src/a b.h");
    tables.addProcedure(0x10, 0x30, "void ns::f<int>(int)");
    tables.addUnit(0x10, 0x30, "a.cpp");
    tables.addLine(0x10, 5, file);
    tables.addLine(0x18, 7, header);
    tables.addLine(0x20, 6, file);
    tables.addLine(0x40, 0, file);
    const std::uint32_t call = tables.addInline(0, "ns::g()", file, 6);
    tables.addInlineRange(0x18, 8, call);
    tables.setCodeSize(0x100);
    tables.finish();
    SymbolTables back;
    ELMapScanner::Facts facts;
    // Written with build ID "abcdef", a base address of 0x1000 and a code size of 0x100, then read
    // back; every offset up to 0x10F must give the same frames.
    ASSERT_TRUE(ELMapScanner::parse(writeMapText(tables, "abcdef", 0x1000, 0x100), back, facts));
    EXPECT_EQ(facts.buildId, "abcdef");
    for (std::uint64_t offset = 0; offset < 0x110; ++offset) {
        SourceFrame a[4], b[4];
        const std::size_t na = tables.locate(offset, a, 4), nb = back.locate(offset, b, 4);
        ASSERT_EQ(na, nb) << offset;
        for (std::size_t i = 0; i < na; ++i) {
            EXPECT_EQ(a[i].procedure, b[i].procedure);
            EXPECT_EQ(a[i].file, b[i].file);
            EXPECT_EQ(a[i].line, b[i].line);
            EXPECT_EQ(a[i].inlined, b[i].inlined);
        }
    }
    SourceFrame frames[4];
    ASSERT_EQ(back.locate(0x1A, frames, 4), 2u);
    EXPECT_EQ(frames[0].procedure, "ns::g()");
    EXPECT_EQ(frames[0].file, "/src/a b.h");
    EXPECT_EQ(frames[0].line, 7u);
    EXPECT_EQ(frames[1].procedure, "void ns::f<int>(int)");
    EXPECT_EQ(frames[1].line, 6u) << "where g was called";
    EXPECT_EQ(back.locate(0x40, frames, 4), 0u) << "past f's end";
}

// A map of our build step is whole or refused; a map of other tools is read as far as it
// goes.
TEST(MapScanner, OurMapCutShortOrWithUnreadableRowsIsDamaged) {
    SymbolTables tables;
    const std::uint32_t file = tables.addFile("a.cpp", "/src/a.cpp");
    tables.addUnit(0x10, 0x30, "a.cpp");
    tables.addProcedure(0x10, 0x30, "f()");
    tables.addLine(0x10, 5, file);
    tables.addLine(0x20, 6, file);
    tables.addInlineRange(0x18, 8, tables.addInline(0, "g()", file, 6));
    tables.finish();
    // The cut loop starts at the first newline after the "Start" heading and stops before the
    // text's last newline, so every shorter map that ends on a whole row is tried and must be
    // flagged damaged.
    const std::string ours = writeMapText(tables, "abcdef", 0x1000, 0x100);
    SymbolTables back;
    ELMapScanner::Facts facts;
    ASSERT_TRUE(ELMapScanner::parse(ours, back, facts));
    EXPECT_FALSE(facts.damaged());
    for (std::size_t end = ours.find('\n', ours.find("Start")); end + 1 < ours.size();
         end = ours.find('\n', end + 1)) {
        ELMapScanner::parse(std::string_view(ours).substr(0, end + 1), back, facts);
        EXPECT_TRUE(facts.damaged()) << "cut after " << end + 1 << " bytes";
    }
    // A public row, a line row and an inline-range row each get their first ':' replaced by ';',
    // so the row no longer reads.
    for (const char* row :
         {" 0001:00000010       f()", "     5 0001:00000010", " 0001:00000018 00000008 1"}) {
        std::string garbled = ours;
        const std::size_t at = garbled.find(row);
        ASSERT_NE(at, std::string::npos) << row;
        garbled[garbled.find(':', at)] = ';';
        ELMapScanner::parse(garbled, back, facts);
        EXPECT_TRUE(facts.damaged()) << row;
    }
    const std::string foreign = readFixture("delphi-style.map");
    // A map not written by writeMapText is read as far as it goes, so half of it is not damage.
    ELMapScanner::parse(std::string_view(foreign).substr(0, foreign.size() / 2), back, facts);
    EXPECT_FALSE(facts.damaged());
}

// Read in parts, our map refuses what the whole read refuses: the index a map cut short or
// with a row of its units or public names that does not read, a unit a row of its lines,
// calls or ranges that does not read.
TEST(MapScanner, OurMapReadInPartsRefusesRowsThatDoNotRead) {
    SymbolTables tables;
    const std::uint32_t a = tables.addFile("a.cpp", "/src/a.cpp");
    const std::uint32_t b = tables.addFile("b.cpp", "/src/b.cpp");
    tables.addUnit(0x10, 0x30, "a.cpp");
    tables.addProcedure(0x10, 0x30, "f()");
    tables.addLine(0x10, 5, a);
    tables.addLine(0x20, 6, a);
    tables.addLine(0x40, 0, a);
    tables.addInlineRange(0x18, 8, tables.addInline(0, "g()", a, 6));
    tables.addUnit(0x40, 0x20, "b.cpp");
    tables.addProcedure(0x40, 0x20, "h()");
    tables.addLine(0x40, 9, b);
    tables.addLine(0x60, 0, b);
    tables.finish();
    const std::string ours = writeMapText(tables, "abcdef", 0x1000, 0x100);
    ELMapIndex index;
    SymbolTables base;
    ELMapScanner::Facts facts;
    // read builds an index of units and base tables from the public and segment rows; readUnits
    // later reads only the chosen units' rows into other tables.
    ASSERT_TRUE(ELMapIndex::read(ours, index, base, facts));
    EXPECT_FALSE(facts.damaged());
    ASSERT_EQ(index.unitCount(), 2u);
    // Each unit read alone answers as the whole map does.
    SymbolTables whole;
    ASSERT_TRUE(ELMapScanner::parse(ours, whole, facts));
    for (std::uint32_t unit = 0; unit < 2; ++unit) {
        SymbolTables part;
        ASSERT_TRUE(index.readUnits(ours, base, {unit}, part));
        part.finish();
        // Every offset in the unit's ranges must give the same frames from the part as from the
        // whole map.
        for (const auto& range : index.ranges(base)) {
            if (range.unit != unit) {
                continue;
            }
            for (std::uint64_t at = range.start; at < range.end; ++at) {
                SourceFrame x[4], y[4];
                const std::size_t nx = whole.locate(at, x, 4);
                ASSERT_EQ(part.locate(at, y, 4), nx) << at;
                for (std::size_t i = 0; i < nx; ++i) {
                    EXPECT_EQ(x[i].procedure, y[i].procedure);
                    EXPECT_EQ(x[i].file, y[i].file);
                    EXPECT_EQ(x[i].line, y[i].line);
                }
            }
        }
    }
    // Cut short: read as damaged, or (laid out otherwise than ours) left to the whole read,
    // which finds it damaged.
    for (std::size_t end = ours.find('\n', ours.find("Start")); end + 1 < ours.size();
         end = ours.find('\n', end + 1)) {
        const std::string_view cut = std::string_view(ours).substr(0, end + 1);
        // When the index refuses the cut text, the whole read must still mark it damaged.
        if (!ELMapIndex::read(cut, index, base, facts)) {
            ELMapScanner::parse(cut, whole, facts);
        }
        EXPECT_TRUE(facts.damaged()) << "cut after " << end + 1 << " bytes";
    }
    for (const char* row : {" 0001:00000010       f()", " 0001:00000010 00000030 C=CODE"}) {
        std::string garbled = ours;
        garbled[garbled.find(':', garbled.find(row))] = ';';
        // These rows belong to the index, so a garbled one still lets read succeed but marks the
        // map damaged.
        ASSERT_TRUE(ELMapIndex::read(garbled, index, base, facts)) << row;
        EXPECT_TRUE(facts.damaged()) << row;
    }
    // Rows of unit a: its lines, its inlined call, its call's range.
    for (const char* row : {"     5 0001:00000010", " 1 0 1 6 g()", " 0001:00000018 00000008 1"}) {
        std::string garbled = ours;
        const std::size_t at = garbled.find(row);
        ASSERT_NE(at, std::string::npos) << row;
        // find_first_of finds the leading space of each of these rows, so that space becomes 'x'.
        // The index stays whole, and only reading unit 0 fails.
        garbled[at + std::string_view(row).find_first_of(": ")] = 'x';
        ASSERT_TRUE(ELMapIndex::read(garbled, index, base, facts)) << row;
        EXPECT_FALSE(facts.damaged()) << row;
        SymbolTables part;
        EXPECT_FALSE(index.readUnits(garbled, base, {0}, part)) << row;
        // Only the line row " 5" has '5' at index 5 (the call row has '1' and the range row ':'),
        // so unit b is read back only in that case.
        if (row[5] == '5') {
            EXPECT_TRUE(index.readUnits(garbled, base, {1}, part)) << "unit b's rows read";
        }
    }
}

TEST(MapScanner, DamagedMapsNeverFault) {
    const std::string map = readFixture("delphi-style.map");
    SymbolTables tables;
    ELMapScanner::Facts facts;
    SourceFrame frames[8];
    for (std::size_t n = 0; n <= map.size(); ++n) {
        ELMapScanner::parse(std::string_view(map).substr(0, n), tables, facts);
        // Each prefix, including the empty one and the whole map, is parsed and then looked up at
        // offsets inside, between and far past the units.
        for (std::uint64_t offset : {0x0ull, 0x810ull, 0x905ull, 0xFFFFFFFFull}) {
            tables.locate(offset, frames, 8);
        }
    }
    readDamaged(map, 0, 3000, [&](const std::string& damaged, Lcg& random) {
        ELMapScanner::parse(damaged, tables, facts);
        tables.locate(random.next() % 0x3000, frames, 8);
    });
    // Lengths of all F's, numbers of 100000 digits that fit no integer, and inline rows that point
    // at one another must be read without a fault, and a look-up may fill no more than the 8
    // frames it is given.
    const std::string hostile =
        " Start Length Name Class\n 0001:00000000 FFFFFFFFFFFFFFFFH .text CODE\n" + std::string(100000, '7') +
        ":" + std::string(100000, 'F') +
        "\nLine numbers for X(\n 1 0001:FFFFFFFFFFFFFFFF\nInlined calls\n 1 1 1 1 x\n 2 5 9 9 y\n"
        "Inlined ranges\n 0001:00000000 FFFFFFFFFFFFFFFF 2\n";
    EXPECT_TRUE(ELMapScanner::parse(hostile, tables, facts));
    EXPECT_LE(tables.locate(0x10, frames, 8), 8u);
}

// --- TD32 ---

TEST(Td32Parser, FixtureGivesProceduresBoundedByTheirSize) {
    const std::vector<std::uint8_t> data = td32Fixture();
    SymbolTables tables;
    std::string error;
    ASSERT_TRUE(ELTD32InfoParser::parse(data.data(), data.size(), tables, error)) << error;
    // Unlike the map, TD32 bounds procedures by their size: @Halt0 covers 0x10 to 0x2F, FormCreate
    // 0x800 to 0x87F, Button1Click 0x900 to 0x93F. Unit1 ends at 0x800 + 0x600 = 0xE00.
    const Expectation cases[] = {
        {0x10, "System|@Halt0|:0[0]"},
        {0x2F, "System|@Halt0|:0[0]"},
        {0x30, "System||:0[0]"}, // past @Halt0's 0x20 bytes
        {0x800, "Unit1|TForm1.FormCreate|Unit1.pas:27[0]"},
        {0x80F, "Unit1|TForm1.FormCreate|Unit1.pas:28[1]"},
        {0x87F, "Unit1|TForm1.FormCreate|Unit1.pas:31[4]"},
        {0x880, "Unit1||:0[0]"}, // past FormCreate, outside every source range
        {0x93F, "Unit1|TForm1.Button1Click|Unit1.pas:41[1]"},
        {0x940, "Unit1||:0[0]"},
        {0xE00, "none"},
    };
    expectAnswers(tables, cases);
}

TEST(Td32Parser, DamagedDataIsNotAvailable) {
    const std::vector<std::uint8_t> data = td32Fixture();
    SymbolTables tables;
    std::string error;
    SourceFrame frames[8];
    // Every prefix shorter than the whole data must be refused and leave the tables empty.
    for (std::size_t n = 0; n < data.size(); ++n) {
        EXPECT_FALSE(ELTD32InfoParser::parse(data.data(), n, tables, error)) << n;
        EXPECT_TRUE(tables.empty());
    }
    std::vector<std::uint8_t> wrong = data;
    // Changes the signature's last character, "FB09" to "FB07".
    wrong[3] = '7';
    EXPECT_FALSE(ELTD32InfoParser::parse(wrong.data(), wrong.size(), tables, error));
    EXPECT_EQ(error, "no TD32 signature");

    // A directory whose "next" points at itself.
    std::vector<std::uint8_t> loop = data;
    // The directory offset sits in bytes 4 to 7. Its third field, 8 bytes into the directory, is
    // overwritten with that same offset.
    const std::uint32_t directory = loop[4] | loop[5] << 8 | loop[6] << 16 | std::uint32_t(loop[7]) << 24;
    for (int i = 0; i < 4; ++i) {
        loop[directory + 8 + i] = static_cast<std::uint8_t>(directory >> (8 * i));
    }
    EXPECT_FALSE(ELTD32InfoParser::parse(loop.data(), loop.size(), tables, error));

    // keep 4 spares the signature, so the damage reaches the directory and the subsections.
    readDamaged(data, 4, 5000, [&](const std::vector<std::uint8_t>& damaged, Lcg& random) {
        if (ELTD32InfoParser::parse(damaged.data(), damaged.size(), tables, error)) {
            tables.locate(random.next() % 0x1000, frames, 8);
        }
    });
}

// --- JCL ---

TEST(JclScanner, FixtureGivesUnitProcedureAndLine) {
    const std::vector<std::uint8_t> data = jclFixture();
    SymbolTables tables;
    std::string error;
    // 0xE00 is the module's code size and bounds the last unit.
    ASSERT_TRUE(ELBinDebugScanner::parse(data.data(), data.size(), 0xE00, tables, error)) << error;
    const Expectation cases[] = {
        {0x5, "System||:0[0]"},
        {0x10, "System|@Halt0|:0[0]"},
        {0x7FF, "System|@Halt0|:0[0]"}, // to the next unit
        {0x800, "Unit1|TForm1.FormCreate|Unit1.pas:27[0]"},
        {0x835, "Unit1|TForm1.FormCreate|Unit1.pas:31[4]"},
        {0x905, "Unit1|TForm1.Button1Click|Unit1.pas:40[0]"},
        {0xDFF, "Unit1|TForm1.Button1Click|Unit1.pas:41[1]"},
        {0xE00, "none"}, // the module's code ends there
    };
    expectAnswers(tables, cases);
}

TEST(JclScanner, DamagedDataNeverFaults) {
    const std::vector<std::uint8_t> data = jclFixture();
    SymbolTables tables;
    std::string error;
    SourceFrame frames[8];
    for (std::size_t n = 0; n < data.size(); ++n) {
        if (ELBinDebugScanner::parse(data.data(), n, 0xE00, tables, error)) {
            tables.locate(0x810, frames, 8);
        }
    }
    // A buffer shorter than the header is refused.
    EXPECT_FALSE(ELBinDebugScanner::parse(data.data(), ELBinDebugScanner::kHeaderSize - 1, 0, tables, error));
    // A value that never ends, and tables outside the data.
    std::vector<std::uint8_t> endless = data;
    // Slot 3 (lines) lies at 5 + 4 * 3 = 17; two bytes are enough in this small fixture. Filling
    // from there with 0xFF sets the continuation bit on every byte, yet the parse still succeeds.
    const std::uint32_t lines = endless[17] | endless[18] << 8;
    std::fill(endless.begin() + lines, endless.end(), 0xFF);
    EXPECT_TRUE(ELBinDebugScanner::parse(endless.data(), endless.size(), 0xE00, tables, error));
    std::vector<std::uint8_t> outside = data;
    // Bytes 5 to 8 are slot 0, the units offset, which becomes 0x7F7F7F7F, far past the data.
    outside[5] = outside[6] = outside[7] = outside[8] = 0x7F;
    EXPECT_FALSE(ELBinDebugScanner::parse(outside.data(), outside.size(), 0, tables, error));

    // keep 5 spares the signature and the byte after it.
    readDamaged(data, 5, 5000, [&](const std::vector<std::uint8_t>& damaged, Lcg& random) {
        if (ELBinDebugScanner::parse(damaged.data(), damaged.size(), 0, tables, error)) {
            tables.locate(random.next() % 0x1000, frames, 8);
        }
    });
}

// --- DWARF line programs (read from module files at run time) ---

TEST(DwarfLineProgram, RowsBySequenceAndDamagedPrograms) {
    // A version 4 line-program header: the twelve values are the operand counts of standard
    // opcodes 1 to 12 (opcode base 13), and "a.c" is followed by zero directory, time and length
    // values and the end of the file list.
    Bytes header;
    header.u8(1);    // minimum instruction length
    header.u8(1);    // operations per instruction
    header.u8(1);    // default is_stmt
    header.u8(0xFB); // line base -5
    header.u8(14);   // line range
    header.u8(13);   // opcode base
    for (std::uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) {
        header.u8(n);
    }
    header.u8(0); // no directories
    header.text("a.c");
    header.u8(0);
    header.u8(0);
    header.u8(0);
    header.u8(0);
    header.u8(0); // end of files
    Bytes program;
    for (std::uint8_t b : {0x00, 0x09, 0x02, 0x00, 0x10, 0, 0, 0, 0, 0, 0}) {
        program.u8(b); // set_address 0x1000
    }
    for (std::uint8_t b : {0x03, 0x09, 0x01,    // line 10, copy
                           75,                  // +4 bytes, +1 line: 0x1004 line 11
                           0x03, 0x01, 0x01,    // line 12 at the same address: it counts
                           0x02, 0x04, 0x01,    // 0x1008, copy: an empty row at the end
                           0x00, 0x01, 0x01}) { // end_sequence
        program.u8(b);
    }
    Bytes unit;
    unit.u32(0);
    unit.u16(4);
    unit.u32(static_cast<std::uint32_t>(header.size()));
    unit.append(header);
    unit.append(program);
    // The unit length excludes its own 4 bytes.
    unit.put32(0, static_cast<std::uint32_t>(unit.size() - 4));

    std::vector<LineRow> rows;
    ASSERT_TRUE(decodeLineProgram(unit.b.data(), unit.size(), 0, rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, 0x1000u);
    EXPECT_EQ(rows[0].line, 10u);
    EXPECT_EQ(rows[1].address, 0x1004u);
    EXPECT_EQ(rows[1].line, 12u);
    EXPECT_EQ(rows[1].file, 1u);
    EXPECT_TRUE(rows[2].endSequence);
    EXPECT_EQ(rows[2].address, 0x1008u);

    // No prefix may produce more rows than the whole program does.
    for (std::size_t n = 0; n < unit.size(); ++n) {
        rows.clear();
        decodeLineProgram(unit.b.data(), n, 0, rows);
        EXPECT_LE(rows.size(), 3u);
    }
    readDamaged(unit.b, 0, 5000, [&](const std::vector<std::uint8_t>& damaged, Lcg& random) {
        rows.clear();
        decodeLineProgram(damaged.data(), damaged.size(), random.next() % 8, rows);
        EXPECT_LE(rows.size(), damaged.size());
    });
}

// --- the factory ---

TEST(DebugInfoFactory, MapThenTd32ThenJcl) {
    hj::test::ScratchDir scratch;
    const std::string map = readFixture("delphi-style.map");
    const std::vector<std::uint8_t> td32 = td32Fixture();
    const std::vector<std::uint8_t> jcl = jclFixture();
    writeFile(scratch.file("Project1.map"), map.data(), map.size());
    writeFile(scratch.file("Project1.tds"), td32.data(), td32.size());
    writeFile(scratch.file("Project1.jdbg"), jcl.data(), jcl.size());
    DebugModule module;
    module.path = scratch.file("Project1.exe");
    module.codeStart = 0x401000;
    module.codeSize = 0xE00;

    const struct {
        const char* removed;
        ELDebugInfoSource::Kind kind;
    } steps[] = {{nullptr, ELDebugInfoSource::Kind::Map},
                 {"Project1.map", ELDebugInfoSource::Kind::TD32},
                 {"Project1.tds", ELDebugInfoSource::Kind::Jedy}};
    for (const auto& step : steps) {
        if (step.removed != nullptr) {
            std::filesystem::remove(scratch.file(step.removed));
        }
        std::unique_ptr<ELDebugInfoSource> source;
        CreateDebugInfoSource(module, source);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->kind(), step.kind);
        ELLocationInfo info;
        ASSERT_TRUE(source->locationInfo(0x401905, info));
        EXPECT_EQ(info.procedureName, "TForm1.Button1Click");
        EXPECT_EQ(info.lineNumber, 40);
        // A source that is set stays.
        const ELDebugInfoSource* kept = source.get();
        // Calling the factory again with a source already set leaves it as it is.
        CreateDebugInfoSource(module, source);
        EXPECT_EQ(source.get(), kept);
    }
    std::filesystem::remove(scratch.file("Project1.jdbg"));
    std::unique_ptr<ELDebugInfoSource> none;
    CreateDebugInfoSource(module, none);
    EXPECT_EQ(none, nullptr);
}

TEST(DebugInfoFactory, DebugFileNameReplacesTheExtension) {
    // Only the last path component's extension is replaced; a name without one gets the suffix
    // appended, and a leading dot does not count as an extension.
    EXPECT_EQ(debugFileName("/opt/hj/Brevanta", ".map"), "/opt/hj/Brevanta.map");
    EXPECT_EQ(debugFileName("/opt/hj/Project1.exe", ".map"), "/opt/hj/Project1.map");
    EXPECT_EQ(debugFileName("/opt/hj.d/libx.so", ".tds"), "/opt/hj.d/libx.tds");
    EXPECT_EQ(debugFileName("/opt/hj.d/.hidden", ".map"), "/opt/hj.d/.hidden.map");
}

// --- names ---

TEST(ProcedureName, SplitsIntoClassAndProcedure) {
    const struct {
        const char* text;
        const char* unit;
        const char* className;
        const char* procedure;
    } cases[] = {
        {"hj::capture::ELMapScanner::parse(std::basic_string_view<char, std::char_traits<char> >) const", "",
         "hj::capture::ELMapScanner", "parse(std::basic_string_view<char, std::char_traits<char> >) const"},
        {"void hj::f<int>(int)", "", "hj", "f<int>(int)"},
        {"unsigned long hj::Bar::size() const", "", "hj::Bar", "size() const"},
        {"hj::A::operator<(hj::A const&) const", "", "hj::A", "operator<(hj::A const&) const"},
        {"hj::A::operator<<(std::ostream&)", "", "hj::A", "operator<<(std::ostream&)"},
        {"hj::A::operator<=>(hj::A const&) const", "", "hj::A", "operator<=>(hj::A const&) const"},
        {"hj::A::operator->() const", "", "hj::A", "operator->() const"},
        {"hj::A::operator()() const", "", "hj::A", "operator()() const"},
        {"bool std::operator< <char>(std::basic_string<char> const&, char const*)", "", "std",
         "operator< <char>(std::basic_string<char> const&, char const*)"},
        {"hj::Foo<int>::operator int() const", "", "hj::Foo<int>", "operator int() const"},
        {"operator new(unsigned long)", "", "", "operator new(unsigned long)"},
        {"hj::A::operator delete(void*)", "", "hj::A", "operator delete(void*)"},
        {"hj::f(int)::{lambda(int)#1}::operator()(int) const", "", "hj::f(int)::{lambda(int)#1}",
         "operator()(int) const"},
        {"std::_Function_handler<void (int), hj::f()::{lambda(int)#1}>::_M_invoke(std::_Any_data const&, "
         "int&&)",
         "", "std::_Function_handler<void (int), hj::f()::{lambda(int)#1}>",
         "_M_invoke(std::_Any_data const&, int&&)"},
        {"(anonymous namespace)::helper(int)", "", "(anonymous namespace)", "helper(int)"},
        {"hj::(anonymous namespace)::Probe::run()", "", "hj::(anonymous namespace)::Probe", "run()"},
        {"std::vector<int, std::allocator<int> >::push_back(int const&)", "",
         "std::vector<int, std::allocator<int> >", "push_back(int const&)"},
        {"hj::A::~A()", "", "hj::A", "~A()"},
        {"hj::foo[abi:cxx11](int)", "", "hj", "foo[abi:cxx11](int)"},
        {"hj::B::run() [clone .cold]", "", "hj::B", "run() [clone .cold]"},
        {"non-virtual thunk to hj::C::~C()", "", "hj::C", "~C()"},
        {"main", "", "", "main"},
        {"memcpy.part.0", "", "", "memcpy.part.0"},
        {"main.cold", "", "", "main.cold"},
        {"Unit1.TForm1.FormCreate", "Unit1", "TForm1", "FormCreate"},
        {"Unit1.Proc", "Unit1", "", "Proc"},
        {"A.B.C.D", "", "", "A.B.C.D"},
    };
    // The procedure is the part after the last "::" outside brackets and parentheses, and the rest
    // is the class. A "non-virtual thunk to" prefix is dropped. Dotted names with two or three
    // parts split into unit, class and procedure, and four parts stay whole.
    for (const auto& c : cases) {
        const ProcedureNameParts parts = splitProcedureName(c.text);
        EXPECT_EQ(parts.unit, c.unit) << c.text;
        EXPECT_EQ(parts.className, c.className) << c.text;
        EXPECT_EQ(parts.procedure, c.procedure) << c.text;
    }
}

TEST(ProcedureName, DecoratedNamesAreCleaned) {
    // The unit prefix is dropped only when it matches the whole unit name: "Unit10" is not
    // "Unit1". C++ names are left as they are.
    EXPECT_EQ(cleanMapSymbolName("@System@@LStrClr$qqrpv", "System"), "@LStrClr");
    EXPECT_EQ(cleanMapSymbolName("@Unit1@TForm1@FormCreate$qqrp14System@TObject", ""),
              "Unit1.TForm1.FormCreate");
    EXPECT_EQ(cleanMapSymbolName("Unit1.TForm1.FormCreate", "Unit1"), "TForm1.FormCreate");
    EXPECT_EQ(cleanMapSymbolName("Unit10.Proc", "Unit1"), "Unit10.Proc");
    EXPECT_EQ(cleanMapSymbolName("hj::f(int)", "f.cpp"), "hj::f(int)");

    EXPECT_EQ(readableExportName("@Unit1@TForm1@FormCreate$qqrp14System@TObject"), "Unit1.TForm1.FormCreate");
    EXPECT_EQ(readableExportName("@System@@LStrClr$qqrpv"), "System._LStrClr");
    EXPECT_EQ(readableExportName("@Unit1@Proc@"), "Unit1.Proc");
    EXPECT_EQ(readableExportName("@$xp$6Unit1"), "_$xp$6Unit1");
    EXPECT_EQ(readableExportName("?foo@@YAXXZ"), "?foo@@YAXXZ");
    // Itanium names are demangled, a ".cold" suffix becomes "[clone .cold]", and "_Z" alone is
    // kept.
    EXPECT_EQ(readableExportName("_ZN2hj3fooEv"), "hj::foo()");
    EXPECT_EQ(readableExportName("_ZN2hj3fooEv.cold"), "hj::foo() [clone .cold]");
    EXPECT_EQ(readableExportName("write"), "write");
    EXPECT_EQ(readableExportName("_Z"), "_Z");
}

// --- the look-up over the loaded modules ---

namespace probe {
// A volatile store makes each returned address count as used, so the calls are kept.
void* volatile g_sink;
// Not inlined, so the address it returns lies in its caller's code.
__attribute__((noinline)) void* returnAddress() {
    return __builtin_return_address(0);
}
__attribute__((always_inline)) inline void* inlinedCall() {
    void* p = returnAddress(); // kInlinedCallLine
    g_sink = p;
    return p;
}
// __LINE__ here is four lines below the call, so subtracting 4 gives the call's line; moving
// either line breaks the test.
constexpr std::uint32_t kInlinedCallLine = __LINE__ - 4;
__attribute__((noinline)) void* outer() {
    void* p = inlinedCall(); // kOuterCallLine
    g_sink = p;
    return p;
}
constexpr std::uint32_t kOuterCallLine = __LINE__ - 4;
} // namespace probe

TEST(SourceInfo, NamesOwnCodeWithInlinedCalls) {
    DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    registry.loadModules();
    // The return address points past the call; 1 less lands inside the call instruction, whose
    // line is the call's line.
    const auto address = reinterpret_cast<std::uintptr_t>(probe::outer()) - 1;
    SourceInfo entries[8];
    std::size_t n;
    {
        // Counts only the look-up; loadModules has already read the tables.
        AllocationCounter counter;
        n = registry.GetSourceInfo(address, entries, 8);
        EXPECT_EQ(counter.count(), 0) << "the look-up allocates nothing";
    }
    // Two entries, innermost first: the inlined routine at its call of returnAddress, then outer
    // at its call of inlinedCall, where entry 1's address is outer's start.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(entries[0].kind, LocationKind::Line);
    EXPECT_TRUE(entries[0].inlined);
    EXPECT_EQ(entries[0].className, "probe");
    EXPECT_EQ(entries[0].procedureName, "inlinedCall()");
    EXPECT_EQ(entries[0].line, probe::kInlinedCallLine);
    EXPECT_EQ(entries[1].procedureName, "outer()");
    EXPECT_FALSE(entries[1].inlined);
    EXPECT_EQ(entries[1].line, probe::kOuterCallLine);
    EXPECT_EQ(entries[1].address, reinterpret_cast<std::uintptr_t>(&probe::outer));
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(entries[i].unitName, "DebugReadersTest.cpp");
        EXPECT_TRUE(entries[i].fileName.ends_with("/tests/capture/DebugReadersTest.cpp"))
            << entries[i].fileName;
        EXPECT_EQ(entries[i].moduleName, "CaptureSymbolsTest");
    }
    // This binary's names come from its map file.
    EXPECT_EQ(registry.sourceOf(mainModuleHandle())->kind(), ELDebugInfoSource::Kind::Map);

    // One entry: the procedure that holds the code, at the line of the inlined call.
    const std::string text = GetLocationText(address);
    EXPECT_NE(text.find("CaptureSymbolsTest - DebugReadersTest.cpp - probe - outer() - " +
                        std::to_string(probe::kOuterCallLine) + "["),
              std::string::npos)
        << text;
}

namespace probe {
void* volatile g_headerSink;
__attribute__((noinline)) void* headerReturnAddress() {
    return __builtin_return_address(0);
}
__attribute__((noinline)) void* callsIntoHeader() {
    // inlinedFromHeader is defined in InlinedFromHeader.h; kHeaderCallLine comes from there too.
    void* p = inlinedFromHeader(); // kCallsIntoHeaderLine
    g_sink = p;
    return p;
}
// Four lines below the call, as with the probe above.
constexpr std::uint32_t kCallsIntoHeaderLine = __LINE__ - 4;
} // namespace probe

// Each row names the file its line lies in: the routine inlined from a header is in the
// header, the routine it was inlined into in this file, as a debugger shows them.
TEST(SourceInfo, AnInlinedRoutineIsInItsOwnFile) {
    DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    const auto address = reinterpret_cast<std::uintptr_t>(probe::callsIntoHeader()) - 1;
    // Loads the module of this one address, with a deadline an hour away so the deadline is not
    // what ends the load.
    registry.loadModulesOf(&address, 1, std::chrono::steady_clock::now() + std::chrono::hours(1));
    SourceInfo entries[8];
    const std::size_t n = registry.GetSourceInfo(address, entries, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(entries[0].procedureName, "inlinedFromHeader()");
    EXPECT_TRUE(entries[0].inlined);
    EXPECT_EQ(entries[0].line, probe::kHeaderCallLine);
    EXPECT_TRUE(entries[0].fileName.ends_with("/tests/capture/InlinedFromHeader.h")) << entries[0].fileName;
    EXPECT_EQ(entries[0].unitName, "InlinedFromHeader.h");
    EXPECT_EQ(entries[1].procedureName, "callsIntoHeader()");
    EXPECT_EQ(entries[1].line, probe::kCallsIntoHeaderLine);
    EXPECT_EQ(entries[1].unitName, "DebugReadersTest.cpp");
}

TEST(SourceInfo, OtherModulesAndUnknownAddresses) {
    DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    registry.loadModules();
    // A function of the C library itself (a sanitizer puts its own in front of many).
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    // Two bytes into getpid lies inside its code rather than at its start.
    const auto inLibc = reinterpret_cast<std::uintptr_t>(::dlsym(libc, "getpid")) + 2;
    ::dlclose(libc);
    SourceInfo entry, unknown, none;
    std::size_t n[3];
    {
        AllocationCounter counter;
        n[0] = registry.GetSourceInfo(inLibc, &entry, 1);
        // Address 0x10 lies in no module, so the entry reports only the address; with room for no
        // entries, nothing is written and 0 is returned.
        n[1] = registry.GetSourceInfo(0x10, &unknown, 1);
        n[2] = registry.GetSourceInfo(0x10, &none, 0);
        EXPECT_EQ(counter.count(), 0);
    }
    ASSERT_EQ(n[0], 1u);
    EXPECT_GE(entry.kind, LocationKind::Procedure);
    EXPECT_TRUE(entry.moduleName.starts_with("libc.so")) << entry.moduleName;
    EXPECT_FALSE(entry.procedureName.empty());
    ASSERT_EQ(n[1], 1u);
    EXPECT_EQ(unknown.kind, LocationKind::Address);
    EXPECT_EQ(unknown.address, 0x10u);
    EXPECT_EQ(n[2], 0u);
}
