// The build-time map and the DWARF reader against addr2line, over this test program's
// own functions.

#include "capture/DwarfTables.h"
#include "capture/ELDebugInfoSource.h"
#include "capture/ElfImage.h"
#include "capture/ModuleList.h"
#include "capture/ProcedureName.h"
#include "capture/Sanitizer.h"
#include "capture/SourceInfo.h"
#include "support/FifoInPlace.h"
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <map>
#include <set>
#include <sstream>
#if defined(HJ_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

using namespace hj::capture;

namespace {

// The longest procedure name a map file keeps.
constexpr std::size_t kMapNameLength = 4096;

using hj::test::runCommand;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ProgramFacts {
    std::string path;
    DebugModule module;      // as loaded
    ElfCodeFacts file;       // as on disk
    std::uintptr_t bias = 0; // loaded address = file address + bias
};

const ProgramFacts& program() {
    static const ProgramFacts facts = [] {
        ProgramFacts f;
        EXPECT_TRUE(DebugModule::ofLoaded(mainModuleHandle(), f.module));
        f.path = f.module.path;
        std::string error;
        EXPECT_TRUE(readElfCodeFacts(f.path, f.file, error)) << error;
        f.bias = f.module.codeStart - f.file.codeStart;
        return f;
    }();
    return facts;
}

// Function symbols of the program (readelf: FUNC, defined), by file address.
std::vector<std::uint64_t> functionSymbols(const std::string& path) {
    std::vector<std::uint64_t> addresses;
    std::istringstream lines(runCommand("readelf -sW '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string num, value, size, type, bind, vis, ndx;
        if (row >> num >> value >> size >> type >> bind >> vis >> ndx && type == "FUNC" && ndx != "UND" &&
            ndx != "ABS") {
            addresses.push_back(std::stoull(value, nullptr, 16));
        }
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

std::string normalPath(std::string_view path) {
    return std::filesystem::path(path).lexically_normal().string();
}

struct PeerAnswer {
    std::string function;
    std::string file;
    std::uint32_t line = 0;
};

// One addr2line process over all addresses: function and file:line of each (the
// innermost inlined call, as addr2line gives without -i).
std::vector<PeerAnswer> addr2line(const std::string& path, const std::vector<std::uint64_t>& addresses,
                                  const hj::test::ScratchDir& scratch) {
    std::ostringstream input;
    for (const std::uint64_t a : addresses) {
        input << "0x" << std::hex << a << "\n";
    }
    const std::string list = scratch.file("addresses.txt");
    writeText(list, input.str());
    std::istringstream out(runCommand("addr2line -f -C -e '" + path + "' < '" + list + "'"));
    std::vector<PeerAnswer> answers;
    std::string function, location;
    while (std::getline(out, function) && std::getline(out, location)) {
        PeerAnswer a;
        a.function = function;
        const std::size_t discriminator = location.find(" (discriminator");
        if (discriminator != std::string::npos) {
            location.erase(discriminator);
        }
        const std::size_t colon = location.rfind(':');
        a.file = location.substr(0, colon);
        const std::string number = colon == std::string::npos ? "" : location.substr(colon + 1);
        a.line =
            !number.empty() && std::isdigit(static_cast<unsigned char>(number[0])) ? std::stoul(number) : 0;
        answers.push_back(a);
    }
    return answers;
}

// A demangled name with every parenthesised callee of a call written bare:
// "(std::declval<int>)()" becomes "std::declval<int>()".
std::string calleesBare(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '(') {
            std::size_t depth = 0, j = i;
            for (; j < name.size(); ++j) {
                if (name[j] == '(') {
                    ++depth;
                } else if (name[j] == ')' && --depth == 0) {
                    break;
                }
            }
            const bool templateName =
                j + 1 < name.size() && j > i + 1 &&
                (std::isalpha(static_cast<unsigned char>(name[i + 1])) || name[i + 1] == '_') &&
                name[j - 1] == '>';
            if (templateName && name[j + 1] == '(') {
                out += calleesBare(name.substr(i + 1, j - i - 1));
                i = j + 1;
                continue;
            }
        }
        out += name[i++];
    }
    return out;
}

// Compares a source with addr2line over every function symbol; returns the number of
// symbols compared.
std::size_t compareWithPeer(const ELDebugInfoSource& source, const hj::test::ScratchDir& scratch) {
    const ProgramFacts& p = program();
    const std::vector<std::uint64_t> symbols = functionSymbols(p.path);
    const std::vector<PeerAnswer> peer = addr2line(p.path, symbols, scratch);
    EXPECT_EQ(peer.size(), symbols.size());
    std::size_t compared = 0;
    std::size_t shown = 0;
    std::size_t peerFileFaults = 0;
    std::set<std::string, std::less<>> unitNames;
    for (const auto& unit : source.tables().units()) {
        unitNames.insert(std::string(source.tables().text(unit.name)));
    }
    for (std::size_t i = 0; i < symbols.size() && i < peer.size(); ++i) {
        if (peer[i].line == 0) {
            continue; // no line information there (start-up code, libraries without DWARF)
        }
        ++compared;
        SourceFrame frames[SymbolTables::kMaxInlineDepth];
        const std::size_t n = source.locate(symbols[i] + p.bias, frames, std::size(frames));
        // Names are compared up to the length the map file keeps (a debug build has
        // template instantiations whose names run past it).
        const auto withoutClone = [](std::string_view name) {
            name = name.substr(0, name.find(" [clone "));
            return std::string(name.substr(0, name.find_first_of(":( ") == std::string_view::npos
                                                  ? name.find(".cold")
                                                  : std::string_view::npos))
                .substr(0, kMapNameLength);
        };
        // addr2line names the innermost call by its symbol; without a linkage name
        // there (a constructor, destructor or lambda inlined) it falls back to the
        // symbol that holds the address, and shows a split-off part with its marker.
        const std::string function = withoutClone(peer[i].function);
        const bool bareInnermost = n > 1 && splitProcedureName(frames[0].procedure).className.empty() &&
                                   withoutClone(frames[n - 1].procedure) == function;
        const std::string ours =
            n == 0 ? "(nothing)"
                   : withoutClone(bareInnermost ? frames[n - 1].procedure : frames[0].procedure) + " " +
                         normalPath(frames[0].file) + ":" + std::to_string(frames[0].line);
        std::string theirs = function + " " + normalPath(peer[i].file) + ":" + std::to_string(peer[i].line);
        // addr2line 2.40 names a compilation unit's own file for some rows of another
        // file (objdump --dwarf=decodedline shows the right one): same line, that file.
        const std::string peerFile = peer[i].file.substr(peer[i].file.rfind('/') + 1);
        if (n > 0 && ours != theirs && peer[i].line == frames[0].line && unitNames.count(peerFile)) {
            ++peerFileFaults;
            theirs = function + " " + normalPath(frames[0].file) + ":" + std::to_string(peer[i].line);
        }
        // For a function of internal linkage addr2line shows the bare DWARF name where
        // we show the qualified symbol: the same function when the names meet.
        if (n > 0 && ours != theirs && function.find("::") == std::string::npos &&
            (function.find('(') == std::string::npos || function == "operator()")) {
            const std::string_view procedure = splitProcedureName(frames[0].procedure).procedure;
            if (procedure.substr(0, function.size() + 1) == function + "(") {
                theirs = withoutClone(frames[0].procedure) + theirs.substr(function.size());
            }
        }
        // In an expression of a return type (decltype) addr2line's demangler puts a
        // called template's name in parentheses ("(std::declval<T>)()") where the
        // map's shows it bare; the same function.
        if (ours != theirs && calleesBare(ours) == calleesBare(theirs)) {
            theirs = ours;
        }
        if (ours != theirs && shown++ < 20) {
            ADD_FAILURE() << "at 0x" << std::hex << symbols[i] << std::dec << " unit "
                          << (n > 0 ? frames[0].unit : "") << "\n ours:      " << ours
                          << "\n addr2line: " << theirs;
        }
    }
    EXPECT_EQ(shown, 0u) << "symbols that disagree (of " << compared << ")";
    EXPECT_LT(peerFileFaults * 10, compared) << "addr2line's file fault should be rare";
    return compared;
}

} // namespace

TEST(BuildTimeMap, AgreesWithAddr2lineOnEveryFunction) {
    hj::test::ScratchDir scratch;
    ELDebugInfoMap map(program().module);
    std::string error;
    ASSERT_TRUE(map.open(error)) << error;
    EXPECT_GT(compareWithPeer(map, scratch), 100u);
}

TEST(BuildTimeMap, DwarfFallbackAgreesWithAddr2line) {
    hj::test::ScratchDir scratch;
    ELDebugInfoDwarf dwarf(program().module);
    std::string error;
    ASSERT_TRUE(dwarf.open(error)) << error;
    EXPECT_GT(compareWithPeer(dwarf, scratch), 100u);
}

TEST(BuildTimeMap, StaleMapIsRefused) {
    hj::test::ScratchDir scratch;
    const ProgramFacts& p = program();
    std::string text = readText(debugFileName(p.path, ".map"));
    const std::string line = "Build ID: " + p.module.buildId;
    ASSERT_EQ(text.rfind(line, 0), 0u) << "the map names the program's build id first";

    DebugModule module = p.module;
    module.path = scratch.file("Brevanta");
    writeText(scratch.file("Brevanta.map"), text);
    std::string error;
    EXPECT_TRUE(ELDebugInfoMap(module).open(error)) << error;

    std::string stale = text;
    stale.replace(10, 4, p.module.buildId.substr(0, 4) == "0000" ? "1111" : "0000");
    writeText(scratch.file("Brevanta.map"), stale);
    ELDebugInfoMap refused(module);
    EXPECT_FALSE(refused.open(error));
    EXPECT_NE(error.find("another build"), std::string::npos) << error;
    EXPECT_FALSE(refused.available());

    // The factory goes on to the next source: here the program's own DWARF, which is
    // refused too, the file on disk being another build than the "loaded" one.
    std::filesystem::copy_file(p.path, scratch.file("Brevanta"));
    module.buildId = "00";
    std::unique_ptr<ELDebugInfoSource> source;
    CreateDebugInfoSource(module, source);
    EXPECT_EQ(source, nullptr);
}

TEST(BuildTimeMap, ProgramWithoutMapReadsItsDwarf) {
    hj::test::ScratchDir scratch;
    const ProgramFacts& p = program();
    DebugModule module = p.module;
    module.path = scratch.file("copy");
    std::filesystem::copy_file(p.path, module.path);
    std::unique_ptr<ELDebugInfoSource> source;
    CreateDebugInfoSource(module, source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->kind(), ELDebugInfoSource::Kind::Dwarf);

    // Same answers as the map, inlined calls included.
    ELDebugInfoMap map(p.module);
    std::string error;
    ASSERT_TRUE(map.open(error)) << error;
    std::size_t compared = 0;
    for (const auto& procedure : map.tables().procedures()) {
        for (const std::uint64_t offset : {procedure.start, (procedure.start + procedure.end) / 2}) {
            SourceFrame a[16], b[16];
            const std::size_t na = map.locate(p.module.codeStart + offset, a, 16);
            const std::size_t nb = source->locate(p.module.codeStart + offset, b, 16);
            ASSERT_EQ(na, nb) << std::hex << offset;
            for (std::size_t i = 0; i < na; ++i) {
                EXPECT_EQ(a[i].procedure.substr(0, kMapNameLength), b[i].procedure.substr(0, kMapNameLength));
                EXPECT_EQ(a[i].file, b[i].file);
                EXPECT_EQ(a[i].line, b[i].line);
                EXPECT_EQ(a[i].unit, b[i].unit);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 100u);
}

// --- read in parts, as a report reads ---

namespace {

// Every procedure's start and middle: read in parts (first the parts of a few addresses,
// then of all), the source answers as the whole source does. `ambiguous` (sorted code
// ranges) the code of which the whole source mixes what several parts say.
void expectPartsAnswerAsTheWhole(const ELDebugInfoSource& whole, ELDebugInfoSource& parts,
                                 const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ambiguous = {}) {
    const std::uintptr_t codeStart = parts.module().codeStart;
    std::vector<std::uintptr_t> addresses;
    for (const auto& procedure : whole.tables().procedures()) {
        addresses.push_back(codeStart + procedure.start);
        addresses.push_back(codeStart + (procedure.start + procedure.end) / 2);
    }
    ASSERT_GT(addresses.size(), 200u);
    std::string error;
    // One address reads its own part, not the others.
    ASSERT_TRUE(parts.needs(addresses[addresses.size() / 2]));
    ASSERT_TRUE(parts.readFor(&addresses[addresses.size() / 2], 1, error)) << error;
    EXPECT_FALSE(parts.needs(addresses[addresses.size() / 2]));
    EXPECT_GT(std::count_if(addresses.begin(), addresses.end(),
                            [&parts](std::uintptr_t a) { return parts.needs(a); }),
              static_cast<long>(addresses.size() / 2));
    ASSERT_TRUE(parts.readFor(addresses.data(), addresses.size(), error)) << error;
    parts.release();
    std::size_t shown = 0;
    std::size_t compared = 0;
    for (const std::uintptr_t address : addresses) {
        const auto in = std::upper_bound(ambiguous.begin(), ambiguous.end(),
                                         std::make_pair(address - codeStart, ~std::uint64_t(0)));
        if (in != ambiguous.begin() && address - codeStart < (in - 1)->second) {
            continue;
        }
        ++compared;
        SourceFrame a[SymbolTables::kMaxInlineDepth], b[SymbolTables::kMaxInlineDepth];
        const std::size_t na = whole.locate(address, a, std::size(a));
        const std::size_t nb = parts.locate(address, b, std::size(b));
        bool same = na == nb;
        for (std::size_t i = 0; same && i < na; ++i) {
            same = a[i].procedure == b[i].procedure && a[i].file == b[i].file && a[i].line == b[i].line &&
                   a[i].unit == b[i].unit && a[i].lineOffset == b[i].lineOffset &&
                   a[i].inlined == b[i].inlined && a[i].procedureStart == b[i].procedureStart;
        }
        if (!same && shown++ < 10) {
            ADD_FAILURE() << "at offset 0x" << std::hex << address - codeStart << std::dec << ": whole "
                          << (na > 0 ? std::string(a[0].procedure) + " " + std::string(a[0].file) + ":" +
                                           std::to_string(a[0].line)
                                     : "(nothing)")
                          << " (" << na << " frames), in parts "
                          << (nb > 0 ? std::string(b[0].procedure) + " " + std::string(b[0].file) + ":" +
                                           std::to_string(b[0].line)
                                     : "(nothing)")
                          << " (" << nb << " frames)";
        }
    }
    EXPECT_EQ(shown, 0u) << "of " << compared << " addresses";
    EXPECT_GT(compared * 2, addresses.size());
}

// The code that more than one compilation unit of a file describes: a routine of a header
// that the linker kept once for all the units that compiled it. Read whole, the tables
// mix what each says of it (inlined calls flattened over all of them); read in parts, the
// first unit answers, as a debugger takes it.
std::vector<std::pair<std::uint64_t, std::uint64_t>>
codeOfSeveralUnits(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& units) {
    std::vector<std::pair<std::uint64_t, int>> edges;
    for (const auto& [start, end] : units) {
        edges.emplace_back(start, 1);
        edges.emplace_back(end, -1);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> several;
    int depth = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        depth += edges[i].second;
        if (depth > 1 && i + 1 < edges.size() && edges[i + 1].first > edges[i].first) {
            several.emplace_back(edges[i].first, edges[i + 1].first);
        }
    }
    return several;
}

// Of a DWARF file, as its units' address ranges give them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> codeOfSeveralUnits(const std::string& path) {
    DwarfUnits units;
    ElfCodeFacts facts;
    SymbolTables outside, all;
    std::string error;
    EXPECT_TRUE(units.open(path, facts, outside, all, error)) << error;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& r : units.ranges()) {
        ranges.emplace_back(r.start, r.end);
    }
    return codeOfSeveralUnits(ranges);
}

// Of a map, as its units (one row per routine, named by its compilation unit) give them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> codeOfSeveralUnits(const SymbolTables& map) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& unit : map.units()) {
        ranges.emplace_back(unit.start, unit.end);
    }
    return codeOfSeveralUnits(ranges);
}

} // namespace

TEST(BuildTimeMap, ReadInPartsItAnswersAsTheWholeMap) {
    ELDebugInfoMap whole(program().module);
    ELDebugInfoMap parts(program().module);
    std::string error;
    ASSERT_TRUE(whole.open(error)) << error;
    ASSERT_TRUE(parts.openIndex(error)) << error;
    EXPECT_EQ(parts.compiled(), whole.compiled());
    expectPartsAnswerAsTheWhole(whole, parts, codeOfSeveralUnits(whole.tables()));
}

TEST(BuildTimeMap, DwarfReadInPartsAnswersAsTheWholeFile) {
    ELDebugInfoDwarf whole(program().module);
    ELDebugInfoDwarf parts(program().module);
    std::string error;
    ASSERT_TRUE(whole.open(error)) << error;
    ASSERT_TRUE(parts.openIndex(error)) << error;
    if (parts.tables().procedureCount() == whole.tables().procedureCount()) {
        GTEST_SKIP() << "the compiler left no address ranges of the units: the file is read whole";
    }
    expectPartsAnswerAsTheWhole(whole, parts, codeOfSeveralUnits(program().path));
}

// The program's DWARF information compressed (as a system's debug files come): read in
// parts, only as far as the units read are decompressed, it answers as the whole file.
TEST(BuildTimeMap, ACompressedDebugFileReadInPartsAnswersAsTheWholeFile) {
    hj::test::ScratchDir scratch;
    DebugModule module = program().module;
    module.path = scratch.file("compressed");
    const std::string made = runCommand("objcopy --compress-debug-sections=zlib '" + program().path + "' '" +
                                        module.path + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(module.path)) << made;
    ASSERT_NE(runCommand("readelf -SW '" + module.path + "'").find(" C "), std::string::npos)
        << "its debug sections are compressed";
    {
        DwarfUnits units;
        ElfCodeFacts facts;
        SymbolTables outside, all;
        std::string error;
        if (!units.open(module.path, facts, outside, all, error)) {
            GTEST_SKIP() << "the compiler left no address ranges of the units: the file is read whole";
        }
    }
    ELDebugInfoDwarf whole(module);
    ELDebugInfoDwarf parts(module);
    std::string error;
    ASSERT_TRUE(whole.open(error)) << error;
    ASSERT_TRUE(parts.openIndex(error)) << error;
    expectPartsAnswerAsTheWhole(whole, parts, codeOfSeveralUnits(module.path));
}

// The same file damaged in its compressed sections: read in parts it names what it still
// can and never faults.
TEST(BuildTimeMap, ADamagedCompressedDebugFileNeverFaults) {
    hj::test::ScratchDir scratch;
    const std::string compressed = scratch.file("compressed");
    runCommand("objcopy --compress-debug-sections=zlib '" + program().path + "' '" + compressed + "'");
    ASSERT_TRUE(std::filesystem::exists(compressed));
    {
        DwarfUnits units;
        ElfCodeFacts facts;
        SymbolTables outside, all;
        std::string error;
        if (!units.open(compressed, facts, outside, all, error)) {
            GTEST_SKIP() << "the compiler left no address ranges of the units: the file is read whole";
        }
    }
    // Where the sections lie in the file: "[Nr] Name Type Address Off Size ...".
    std::istringstream sections(runCommand("readelf -SW '" + compressed + "'"));
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> places;
    for (std::string line; std::getline(sections, line);) {
        std::istringstream row(
            line.substr(line.find(']') == std::string::npos ? line.size() : line.find(']') + 1));
        std::string name, type, address, offset, size;
        if (row >> name >> type >> address >> offset >> size &&
            (name == ".debug_info" || name == ".debug_abbrev" || name == ".debug_line" ||
             name == ".debug_aranges" || name == ".debug_str" || name == ".debug_rnglists")) {
            places.push_back({name, {std::stoul(offset, nullptr, 16), std::stoul(size, nullptr, 16)}});
        }
    }
    ASSERT_FALSE(places.empty());
    const std::string bytes = readText(compressed);
    // Every tenth function of the program.
    std::vector<std::uintptr_t> addresses;
    const std::vector<std::uint64_t> symbols = functionSymbols(program().path);
    for (std::size_t i = 0; i < symbols.size(); i += 10) {
        addresses.push_back(symbols[i] - program().file.codeStart + program().module.codeStart);
    }
    for (const auto& [name, place] : places) {
        for (const double at : {0.0, 0.5}) {
            std::string damaged = bytes;
            // Past the compression header: the stream itself, or the first bytes of all.
            const std::size_t from = place.first + static_cast<std::size_t>(at * double(place.second));
            for (std::size_t i = from; i < std::min(from + 64, place.first + place.second); ++i) {
                damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
            }
            DebugModule module = program().module;
            module.path = scratch.file("damaged");
            writeText(module.path, damaged);
            ELDebugInfoDwarf parts(module);
            std::string error;
            if (parts.openIndex(error)) {
                parts.readFor(addresses.data(), addresses.size(), error);
                SourceFrame frames[SymbolTables::kMaxInlineDepth];
                for (const std::uintptr_t address : addresses) {
                    EXPECT_LE(parts.locate(address, frames, std::size(frames)), std::size(frames));
                }
            }
        }
    }
}

// The C library's separate debug file (libc6-dbg), read as a report reads it.
TEST(SystemDebugFile, ReadInPartsItAnswersAsTheWholeFile) {
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    const ModuleHandle handle = FindModuleOfAddress(::dlsym(libc, "getpid"));
    ::dlclose(libc);
    DebugModule module;
    ASSERT_TRUE(DebugModule::ofLoaded(handle, module));
    if (!std::filesystem::exists(separateDebugFileName(module.buildId))) {
        GTEST_SKIP() << "libc6-dbg for the running C library is not installed";
    }
    ELDebugInfoDwarf whole(module);
    ELDebugInfoDwarf parts(module);
    std::string error;
    ASSERT_TRUE(whole.open(error)) << error;
    ASSERT_TRUE(parts.openIndex(error)) << error;
    expectPartsAnswerAsTheWhole(whole, parts, codeOfSeveralUnits(separateDebugFileName(module.buildId)));
}

// A library without debug information (the C++ library) is named by its symbols: read a
// stretch of its code at a time, they answer as the whole symbol table does.
TEST(SystemLibrary, ItsSymbolsReadInPartsAnswerAsTheWholeTable) {
    void* library = ::dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const ModuleHandle handle = FindModuleOfAddress(::dlsym(library, "__cxa_throw"));
    ::dlclose(library);
    DebugModule module;
    ASSERT_TRUE(DebugModule::ofLoaded(handle, module));
    ELDebugInfoSymbols whole(module);
    ELDebugInfoSymbols parts(module);
    std::string error;
    ASSERT_TRUE(whole.open(error)) << error;
    ASSERT_TRUE(parts.openIndex(error)) << error;
    expectPartsAnswerAsTheWhole(whole, parts);
}

namespace probe {
__attribute__((noinline)) void* first() {
    return __builtin_return_address(0);
}
__attribute__((noinline)) void* second() {
    return __builtin_return_address(0);
}
} // namespace probe

namespace {

// Bytes the heap holds (every arena, large blocks included).
std::size_t heapInUse() {
#if defined(HJ_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace

// Naming a few addresses of the program reads the little that names them, not its whole
// map: the index of its units and public names and the units that hold the addresses take
// less than half of what the whole map takes (held in the heap after the reading; the
// map of an optimised build is mostly line numbers and inlined calls, about a sixth then).
TEST(SourceInfo, NamingAFewAddressesReadsAFractionOfTheMap) {
    DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    if (registry.sourceOf(mainModuleHandle()) != nullptr) {
        // Read before by another test of this process: measured in a fresh one.
        const auto run =
            runCommand("'" + program().path +
                       "' --gtest_filter=SourceInfo.NamingAFewAddressesReadsAFractionOfTheMap 2>&1");
        EXPECT_NE(run.find("[  PASSED  ] 1 test"), std::string::npos) << run;
        return;
    }
    const std::uintptr_t addresses[] = {reinterpret_cast<std::uintptr_t>(probe::first()),
                                        reinterpret_cast<std::uintptr_t>(probe::second()),
                                        reinterpret_cast<std::uintptr_t>(&heapInUse)};
    const std::size_t before = heapInUse();
    ASSERT_TRUE(registry.loadModulesOf(addresses, std::size(addresses),
                                       std::chrono::steady_clock::now() + std::chrono::hours(1)));
    const std::size_t named = heapInUse() - before;
    SourceInfo entry;
    registry.GetSourceInfo(addresses[0] - 1, &entry, 1);
    EXPECT_EQ(entry.kind, LocationKind::Line);
    EXPECT_EQ(entry.unitName, "SymbolsPeerTest.cpp");

    const std::size_t beforeWhole = heapInUse();
    ELDebugInfoMap whole(program().module);
    std::string error;
    ASSERT_TRUE(whole.open(error)) << error;
    const std::size_t wholeMap = heapInUse() - beforeWhole;
    EXPECT_LT(named * 2, wholeMap) << "naming took " << named << " bytes, the whole map " << wholeMap;
}

// A FIFO where a module's file or its debug file should be (a library swapped after it was
// loaded): every reader of ELF files refuses it at once, none waits on it.
TEST(SystemDebugFile, AFifoInPlaceOfAModuleIsRefusedNotWaitedOn) {
    hj::test::ScratchDir scratch;
    hj::test::FifoInPlace fifo(scratch.file("libswapped.so"));
    ASSERT_TRUE(fifo.made());
    std::string error;
    {
        SymbolTables tables;
        ElfCodeFacts facts;
        EXPECT_FALSE(readDwarfTables(scratch.file("libswapped.so"), tables, facts, error));
    }
    {
        DwarfUnits units;
        ElfCodeFacts facts;
        SymbolTables outside, all;
        EXPECT_FALSE(units.open(scratch.file("libswapped.so"), facts, outside, all, error));
    }
    VersionNoteTexts note;
    EXPECT_FALSE(readFileVersionNote(scratch.file("libswapped.so"), note));
    EXPECT_TRUE(readFileSoname(scratch.file("libswapped.so")).empty());
    EXPECT_FALSE(fifo.waitedOn()) << "a reader waited on the pipe";
}
