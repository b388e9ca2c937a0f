// The leak report of a whole program: capturedemo with the catcher behind operator new.
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::string runLeakDemo(const std::string& extra, const hj::test::ScratchDir& dir) {
    // The sanitizer's own leak check would end the demo before its report.
    return hj::test::runCommand("ASAN_OPTIONS=detect_leaks=0 '" HJ_CAPTUREDEMO "' leak " + extra +
                                " --log '" + dir.path().string() + "' 2>&1");
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(LeakReport, APlantedLeakGivesOneGroupWithItsFunctionAndTotalsInTheLog) {
    hj::test::ScratchDir dir;
    const std::string output = runLeakDemo("", dir);
    const std::string log = hj::test::readFile(dir.file("capturedemo.elf"));
    ASSERT_FALSE(log.empty()) << output;
    EXPECT_EQ(countOf(log, "Memory Leak: Type=Data;"), 1u) << log;
    EXPECT_NE(log.find("Memory Leak: Type=Data; Total size=120; Count=3"), std::string::npos) << log;
    EXPECT_NE(log.find("Message    : Memory Leak: Total size=120 - Count=3"), std::string::npos) << log;
    EXPECT_NE(log.find("|leakPrintRecords()"), std::string::npos) << log;
    EXPECT_NE(log.find("|LeakDemo.cpp"), std::string::npos) << log;
    // The layer's own frames are left out of the stack.
    EXPECT_EQ(log.find("LeakCatcher.cpp"), std::string::npos) << log;
    EXPECT_NE(output.find("leakPrintRecords()"), std::string::npos) << "the report goes to stderr too";
}

TEST(LeakReport, ACleanRunReportsNothing) {
    hj::test::ScratchDir dir;
    const std::string output = runLeakDemo("--clean", dir);
    EXPECT_FALSE(std::filesystem::exists(dir.file("capturedemo.elf"))) << output;
    EXPECT_EQ(output.find("Memory Leak"), std::string::npos) << output;
}
