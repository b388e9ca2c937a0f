// The program's exported events as a user's module meets them: a module preloaded into the
// real program on a virtual X server carries the events of a copy of its own of the layer
// (FaultTrap_DataVersion, FaultTrap_*), throws from a slot of the GUI thread, and is
// called, in the GUI thread, for each step of that exception's handling in order. What it
// answers takes effect: the exception taken over, data added, a failed log save tried
// again; a handler that throws or never returns costs the report nothing.
#include "capture/Sanitizer.h"
#include "reports/ReportLog.h"
#include "reports/ReportText.h"
#include "support/Processes.h"
#include "support/ProgramUnderX.h"
#include "support/ScratchDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using namespace std::chrono_literals;

std::string readText(const fs::path& path) {
    return hj::test::readFile(path.string());
}

// The record's lines of throw `n`, without the number.
std::vector<std::string> eventsOf(const fs::path& record, int n) {
    std::vector<std::string> lines;
    std::istringstream in(readText(record));
    const std::string prefix = std::to_string(n) + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line.substr(prefix.size()));
        }
    }
    return lines;
}

// The events alone ("notify", "action 2" ...).
std::vector<std::string> namesOf(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        std::string name = line.substr(0, line.find(' '));
        if (name == "action" || name == "error") {
            name += " " + line.substr(line.find("action=") + 7, 1);
        }
        names.push_back(name);
    }
    return names;
}

// Waits until the record holds `line` for throw `n` (a safety bound far above the need).
bool waitForEvent(const fs::path& record, int n, const std::string& name, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        for (const std::string& event : namesOf(eventsOf(record, n))) {
            if (event == name) {
                return true;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The stored report of throw `n` ("thrown by the user's module (n)." in its message row).
std::string reportOf(const std::string& log, int n) {
    const std::string message = "thrown by the user's module (" + std::to_string(n) + ").";
    for (const std::string& report : hj::reports::splitLogReports(log)) {
        if (hj::reports::reportFieldValue(report, "2.6") == message) {
            return report;
        }
    }
    return {};
}

class ProgramEvents : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(HJ_ASAN)
        GTEST_SKIP() << "the sanitizer's runtime must come first among preloaded libraries";
#endif
        if (hj::test::sharedDisplay().empty()) {
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        }
        program = std::make_unique<ProgramUnderX>(hj::test::sharedDisplay(), HJ_PROGRAM, HJ_REPORTER);
        record = program->workFolder() / "events.txt";
        control = program->workFolder() / "control.txt";
        program->setEnv("LD_PRELOAD", HJ_EVENTS_RECORDER);
        program->setEnv("HJ_EVENTS_RECORD", record.string());
        program->setEnv("HJ_EVENTS_CONTROL", control.string());
        program->setEnv("HJ_REPORTER_ANSWER", "ok");
        program->setEnv("HJ_REPORTER_RECORD", (program->workFolder() / "reporter.txt").string());
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForWindow()) << program->errorText();
        ASSERT_TRUE(
            hj::test::waitForEventLoopIdle(program->pid(), program->pid(), std::chrono::milliseconds(4000)));
    }

    // Throw number `n`, answered as `behaviour` says.
    void raise(int n, const std::string& behaviour) {
        std::ofstream(control) << behaviour << "\n";
        ASSERT_EQ(::kill(program->pid(), SIGUSR1), 0);
        ASSERT_TRUE(waitForEvent(record, n, "notify")) << behaviour << ": no exception notified\n"
                                                       << program->errorText();
    }
    // Closes the exception dialog of throw `n` as the clerk would, with Escape, until the
    // module hears that the dialog is over (a safety bound far above the need).
    void closeDialog(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!waitForEvent(record, n, "action 1", 0s) && std::chrono::steady_clock::now() < deadline) {
            program->typeIntoProgramWindow("Error occurred", {"Escape"}, 2s);
        }
        ASSERT_TRUE(waitForEvent(record, n, "action 1", 0s)) << "the dialog's end is not told\n"
                                                             << readText(record) << program->errorText();
    }

    std::unique_ptr<ProgramUnderX> program;
    fs::path record;
    fs::path control;
};

} // namespace

TEST_F(ProgramEvents, AUsersModuleHearsEachStepAndItsAnswersTakeEffect) {
    // 1: each step in order, in the GUI thread that raised it, with the exception's record.
    raise(1, "record");
    closeDialog(1);
    const std::vector<std::string> first = eventsOf(record, 1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(namesOf(first), (std::vector<std::string>{"notify", "custom-data", "action 2", "action 3",
                                                        "action 0", "action 1"}));
    for (const std::string& line : first) {
        EXPECT_NE(line.find("main=1"), std::string::npos) << line;
        EXPECT_NE(line.find("message=thrown by the user's module (1)"), std::string::npos) << line;
    }
    EXPECT_NE(first.front().find("flag=1"), std::string::npos) << "the exception is the library's to handle";
    EXPECT_FALSE(reportOf(program->logText(), 1).empty());

    // 2: the module takes the exception over: nothing more is done with it.
    raise(2, "cancel");
    // 3: custom data, megabytes of it and NUL bytes: a bounded section of its own.
    raise(3, "custom");
    closeDialog(3);
    EXPECT_EQ(namesOf(eventsOf(record, 2)), std::vector<std::string>{"notify"});
    EXPECT_TRUE(reportOf(program->logText(), 2).empty()) << "the module took it over";
    const std::string custom = reportOf(program->logText(), 3);
    ASSERT_FALSE(custom.empty());
    EXPECT_NE(custom.find("\r\nCustom Information:\r\n-"), std::string::npos);
    EXPECT_EQ(hj::reports::reportFieldValue(custom, "8.1"), "42");
    EXPECT_EQ(hj::reports::reportFieldValue(custom, "8.2"), "a b c");
    const std::string large = hj::reports::reportFieldValue(custom, "8.3");
    EXPECT_GT(large.size(), 4000u);
    EXPECT_LE(large.size(), hj::reports::kMaxCustomDataLineBytes + 3);
    const std::string general = hj::reports::splitReportSections(custom).general;
    EXPECT_LT(general.size() - general.find("Custom Information:"), 3 * hj::reports::kMaxCustomDataLineBytes)
        << "4 MB of data cost the report no more than its bounds";

    // 4: the log cannot be saved; the module clears the way and asks for another try.
    raise(4, "retry");
    closeDialog(4);
    EXPECT_EQ(namesOf(eventsOf(record, 4)),
              (std::vector<std::string>{"notify", "custom-data", "action 2", "error 3", "action 3",
                                        "action 0", "action 1"}));
    EXPECT_FALSE(reportOf(program->logText(), 4).empty()) << "stored at the second try";
    EXPECT_FALSE(reportOf(program->logText(), 1).empty()) << "the earlier reports are all kept";

    // 5: every handler of the module throws: the handling goes on as without them.
    raise(5, "throw");
    closeDialog(5);
    EXPECT_EQ(namesOf(eventsOf(record, 5)), namesOf(first));
    EXPECT_FALSE(reportOf(program->logText(), 5).empty());

    // 6: a handler that never returns holds the GUI thread, not the report: after the
    // event's bound the report is stored, and the Reporter program asks the clerk, as for a
    // GUI thread that does not answer.
    raise(6, "hang");
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (reportOf(program->logText(), 6).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(reportOf(program->logText(), 6).empty());
    EXPECT_EQ(namesOf(eventsOf(record, 6)), (std::vector<std::string>{"notify", "custom-data"}));
    std::string shown;
    while (shown.find("done=") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        shown = readText(program->workFolder() / "reporter.txt");
    }
    EXPECT_NE(shown.find("message=thrown by the user's module (6)"), std::string::npos) << shown;
}
