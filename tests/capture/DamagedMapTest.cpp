// A program whose map file is missing or damaged still names its stack: a map cut short,
// one with rows that do not read, or one of another build is refused, and the program's
// own DWARF information answers instead, read when the names are first needed.
#include "support/FifoInPlace.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `capturedemo stack` run from `folder`: its named frames without their addresses (which
// differ from run to run).
std::string namedStack(const hj::test::ScratchDir& folder) {
    const auto result = hj::test::runCommand("'" + folder.file("capturedemo") + "' stack");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return std::regex_replace(result.output, std::regex("^[0-9A-F]{16}  ", std::regex::multiline), "");
}

TEST(DamagedMap, TheProgramsOwnDebugInformationNamesTheStack) {
    const std::string map = readAll(HJ_CAPTUREDEMO ".map");
    ASSERT_FALSE(map.empty());
    hj::test::ScratchDir folder;
    fs::copy_file(HJ_CAPTUREDEMO, folder.file("capturedemo"));
    writeAll(folder.file("capturedemo.map"), map);
    const std::string expected = namedStack(folder);
    ASSERT_NE(expected.find("demoLevel1()  "), std::string::npos) << expected;
    ASSERT_NE(expected.find("SymbolsDemo.cpp:"), std::string::npos) << expected;

    // Places in the map: its public names, and the line numbers of the demo's own source.
    const std::size_t publics = map.find("Publics by Value");
    const std::size_t demoLines = map.find("Line numbers for SymbolsDemo.cpp(");
    ASSERT_NE(publics, std::string::npos);
    ASSERT_NE(demoLines, std::string::npos);
    // Every row of the demo's line numbers with a ';' in place of a ':'.
    std::string unreadable = map;
    const std::size_t demoEnd = map.find("Line numbers for", demoLines + 1);
    for (std::size_t at = demoLines; (at = unreadable.find("0001:", at + 1)) < demoEnd;) {
        unreadable[at + 4] = ';';
    }
    std::string otherBuild = map;
    const std::size_t id = otherBuild.find("Build ID: ") + 10;
    otherBuild[id] = otherBuild[id] == '0' ? '1' : '0';

    const struct {
        const char* name;
        std::string text; // empty: no map
    } cases[] = {
        {"cut among the public names", map.substr(0, publics + (demoLines - publics) / 3)},
        {"cut before the demo's line numbers", map.substr(0, demoLines)},
        {"cut before its end", map.substr(0, map.size() - 20)},
        {"rows that do not read", unreadable},
        {"of another build", otherBuild},
        {"none", ""},
    };
    // Each in a folder of its own, run side by side (reading DWARF takes a while); the
    // folders are all made first: a program being written cannot be started, and a
    // started one inherits what is open for writing at that moment.
    std::vector<std::unique_ptr<hj::test::ScratchDir>> folders;
    for (const auto& c : cases) {
        folders.push_back(std::make_unique<hj::test::ScratchDir>());
        fs::copy_file(HJ_CAPTUREDEMO, folders.back()->file("capturedemo"));
        if (!c.text.empty()) {
            writeAll(folders.back()->file("capturedemo.map"), c.text);
        }
    }
    std::vector<std::future<std::string>> stacks;
    for (const auto& own : folders) {
        stacks.push_back(std::async(std::launch::async, [&own] { return namedStack(*own); }));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(stacks[i].get(), expected) << cases[i].name;
    }
}

// A FIFO left where the map should be: the names come from the program's own DWARF
// information at once, the pipe is not waited on (nor is a report's bound).
TEST(DamagedMap, AFifoInPlaceOfTheMapIsPassedOver) {
    hj::test::ScratchDir reference;
    fs::copy_file(HJ_CAPTUREDEMO, reference.file("capturedemo"));
    hj::test::ScratchDir folder;
    fs::copy_file(HJ_CAPTUREDEMO, folder.file("capturedemo"));
    hj::test::FifoInPlace fifo(folder.file("capturedemo.map"));
    ASSERT_TRUE(fifo.made());
    const std::string named = namedStack(folder);
    EXPECT_FALSE(fifo.waitedOn()) << "the map's reader waited on the pipe";
    ASSERT_NE(named.find("demoLevel1()  "), std::string::npos) << named;
    EXPECT_EQ(named, namedStack(reference)) << "named as without a map";
}

} // namespace
