// The leak report of a whole program: capturedemo with the catcher behind operator new.
#include "capture/ProgramLeaks.h"
#include "support/HandlingTime.h"
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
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

// The leak report is a report like any other, of the full form: an EMemoryLeak whose call
// stack lists the group of leaks with its allocation stack, with the modules; the log's XML
// form reads its stack. The catcher's own frames are in no stack, stderr's included.
TEST(LeakReport, APlantedLeakIsAFullReportInTheLogWithItsGroupAndFunction) {
    hj::test::ScratchDir dir;
    const std::string output = runLeakDemo("", dir);
    const std::string log = hj::test::readFile(dir.file("capturedemo.elf"));
    ASSERT_FALSE(log.empty()) << output;
    EXPECT_EQ(countOf(log, "FaultTrap "), 1u) << log;
    EXPECT_EQ(log.rfind("FaultTrap 6.", 0), 0u) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\r\n  2\\.5 Type +: EMemoryLeak\r\n"))) << log;
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\r\n  2\\.6 Message +: Memory Leak: Total size=120 - Count=3\\.\r\n")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\r\n  3\\.1 ID +: ")))
        << "the General part is whole: " << log;
    EXPECT_EQ(countOf(log, "|Memory Leak: Type=Data; Total size=120; Count=3"), 1u) << log;
    EXPECT_NE(log.find("|leakPrintRecords()"), std::string::npos) << log;
    EXPECT_NE(log.find("|LeakDemo.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("Modules Information:"), std::string::npos) << log;
    for (const char* own :
         {"LeakCatcher.cpp", "captureAllocationStack", "programAllocate", "operator new", "|allocate("}) {
        EXPECT_EQ(log.find(own), std::string::npos) << own << " in " << log;
        EXPECT_EQ(output.find(own), std::string::npos) << own << " on stderr: " << output;
    }
    EXPECT_NE(output.find("leakPrintRecords()"), std::string::npos) << "the leaks are listed on stderr too";

    const std::string xml = dir.file("capturedemo.xml");
    EXPECT_EQ(hj::test::runCommand(std::string("'" HJ_CAPTUREDEMO "' report xml '") +
                                   dir.file("capturedemo.elf") + "' '" + xml +
                                   "' >/dev/null 2>&1 && xmllint --noout '" + xml + "' && echo valid"),
              "valid\n");
    const std::string document = hj::test::readFile(xml);
    const std::size_t stack = document.find("<CallStack>");
    ASSERT_NE(stack, std::string::npos) << document;
    EXPECT_NE(document.find("Procedure=\"leakPrintRecords()\"", stack), std::string::npos) << document;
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
        SCOPED_TRACE(c.option);
        hj::test::ScratchDir dir;
        const std::string output = runLeakDemo(std::string("--clean ") + c.option, dir);
        const std::string log = hj::test::readFile(dir.file("capturedemo.elf"));
        EXPECT_EQ(countOf(log, "FaultTrap "), 1u) << output << log;
        EXPECT_TRUE(
            std::regex_search(log, std::regex(std::string("\r\n  2\\.5 Type +: ") + c.className + "\r\n")))
            << log;
        EXPECT_TRUE(std::regex_search(
            log, std::regex(std::string("\r\n  2\\.6 Message +: ") +
                            std::regex_replace(c.message, std::regex("\\."), "\\.") + "\r\n")))
            << log;
        // The stack starts in the function that released the block, not in the catcher.
        std::smatch first;
        ASSERT_TRUE(
            std::regex_search(log, first, std::regex("\\|Exception Thread:[^\r\n]*\r\n([^\r\n]*)\r\n")))
            << log;
        EXPECT_NE(first[1].str().find(std::string("|") + c.function + "()"), std::string::npos) << log;
        EXPECT_EQ(output.find("Memory Leak:"), std::string::npos) << "no leak besides: " << output;
        // The block's allocation stack on stderr is the program's, not the catcher's.
        EXPECT_NE(output.find(c.function), std::string::npos) << output;
        for (const char* own : {"captureAllocationStack", "programAllocate", "operator new", " allocate("}) {
            EXPECT_EQ(output.find(own), std::string::npos) << own << " on stderr: " << output;
        }
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("capturedemo.elf").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the report is the owner's alone";
    }
}

// The leak report reads what names the leaks' allocation stacks, as a fault's report does
// with its stacks: of the program's own debug information only the few compilation units
// the stacks pass through, not every unit (which cost a leak report seconds of CPU).
TEST(LeakReport, NamingTheLeaksReadsOnlyTheUnitsTheirStacksPassThrough) {
    const std::string said =
        hj::test::runCommand("ASAN_OPTIONS=detect_leaks=0 '" HJ_LEAK_UNITS_PROBE "' 2>&1");
    std::smatch units;
    ASSERT_TRUE(std::regex_search(said, units, std::regex("units read: ([0-9]+) of ([0-9]+)"))) << said;
    const unsigned long read = std::stoul(units[1]);
    const unsigned long all = std::stoul(units[2]);
    EXPECT_GT(all, 30u) << "the probe's map holds the units of the capture layer it links";
    EXPECT_GE(read, 1u) << "the leak's own function is named";
    EXPECT_LE(read * 5, all) << read << " of " << all << " units read";
    EXPECT_NE(said.find("leakOneRecord"), std::string::npos) << said;
}
