// The leak report of a whole program: capturedemo with the catcher behind operator new.
#include "capture/ProgramLeaks.h"
#include "support/HandlingTime.h"
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

std::string runLeakDemo(const std::string& extra, const hj::test::ScratchDir& dir) {
    // The sanitizer's own leak check would end the demo before its report; the handling of
    // an overrun gets the time it needs to read the names looked for.
    return hj::test::runCommand("ASAN_OPTIONS=detect_leaks=0 " + hj::test::handlingTimeForNames() +
                                " '" HJ_CAPTUREDEMO "' leak " + extra + " --log '" + dir.path().string() +
                                "' 2>&1");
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

TEST(LeakReport, TheReportersLeakFileRoundTrips) {
    hj::capture::LeakReport report;
    report.groups.resize(2);
    report.groups[0].totalSize = 120;
    report.groups[0].count = 3;
    report.groups[0].frames.push_back(
        {0x401000, "capturedemo", "LeakDemo.cpp", "hj::capturedemo", "leak\tPrint\nRecords()", 27});
    report.groups[0].frames.push_back({0x401100, "capturedemo", "", "", "_start", 0});
    report.groups[1].totalSize = 16;
    report.groups[1].count = 1;
    hj::capture::LeakReport back;
    std::string text;
    ASSERT_TRUE(hj::capture::parseLeakFile(hj::capture::formatLeakFile(report, "report\r\n[report]\r\n"),
                                           back, text));
    EXPECT_EQ(text, "report\r\n[report]\r\n");
    ASSERT_EQ(back.groups.size(), 2u);
    EXPECT_EQ(back.totalSize, 136u);
    EXPECT_EQ(back.totalCount, 4u);
    ASSERT_EQ(back.groups[0].frames.size(), 2u);
    EXPECT_EQ(back.groups[0].frames[0].address, 0x401000u);
    EXPECT_EQ(back.groups[0].frames[0].procedure, "leak Print Records()") << "one field a name";
    EXPECT_EQ(back.groups[0].frames[0].line, 27u);
    EXPECT_EQ(back.groups[0].frames[1].procedure, "_start");
    EXPECT_TRUE(back.groups[1].frames.empty());
    EXPECT_FALSE(hj::capture::parseLeakFile("group=1\t1\n", back, text)) << "no report line";
    EXPECT_FALSE(hj::capture::parseLeakFile("[report]\ntext", back, text)) << "no group";
}

// A write past a block's end and a second release are raised as named errors through the
// dispatcher, where the program released the block: the demo's exception log holds the
// class, the text and the releasing function; the program goes on to its end.
TEST(LeakReport, AnOverrunAndASecondReleaseAreNamedReportsInTheLog) {
    const struct {
        const char* option;
        const char* className;
        const char* message;
        const char* function;
    } cases[] = {
        {"--overrun", "EMemoryOverrun", "Memory Overrun leak.", "overrunPrintRecord"},
        {"--twice", "EMultiFree", "Multi Free memory leak.", "freePrintRecordTwice"},
    };
    for (const auto& c : cases) {
        hj::test::ScratchDir dir;
        const std::string output = runLeakDemo(std::string("--clean ") + c.option, dir);
        const std::string log = hj::test::readFile(dir.file("capturedemo.log"));
        EXPECT_EQ(countOf(log, std::string("Exception: ") + c.className + "\n"), 1u) << output << log;
        EXPECT_NE(log.find(std::string("Message: ") + c.message + "\n"), std::string::npos) << log;
        // The stack starts in the function that released the block, not in the catcher.
        const std::size_t stack = log.find("Call stack:\n");
        ASSERT_NE(stack, std::string::npos) << log;
        const std::string firstFrame = log.substr(stack + 12, log.find('\n', stack + 12) - stack - 12);
        EXPECT_NE(firstFrame.find(c.function), std::string::npos) << log;
        EXPECT_EQ(output.find("Memory Leak:"), std::string::npos) << "no leak besides: " << output;
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("capturedemo.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the report is the owner's alone";
    }
}
