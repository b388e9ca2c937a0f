// The exception dialogs of the real program on a virtual X server, worked as the clerk works
// them: the link, the boxes and the buttons reached by mouse and keys through the X server,
// the clipboard read with xclip. An exception is thrown through the program's event loop
// (a preloaded test library queues it, gdb asks it to), or gdb makes the program fault; the
// dialog then shows in the program, or in the Reporter program beside it.
#include "capture/Sanitizer.h"
#include "support/Processes.h"
#include "support/ProgramUnderX.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using hj::test::reportCount;
using namespace std::chrono_literals;

const std::string& display() {
    return hj::test::sharedDisplay();
}

std::string readText(const fs::path& path) {
    return hj::test::readFile(path.string());
}

// A command of the test's own (fixed texts) run against the virtual display; its output.
std::string onDisplay(const std::string& command) {
    return hj::test::runCommand("export DISPLAY=" + display() + "; " + command).output;
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string clipboard() {
    return onDisplay("/usr/bin/xclip -o -selection clipboard 2>/dev/null");
}

// Another program takes the clipboard with `text` (xclip serves it from the background).
void ownClipboard(const std::string& text) {
    onDisplay("printf '%s' '" + text + "' | /usr/bin/xclip -selection clipboard -in >/dev/null 2>&1");
}

// The visible windows of process `pid` titled `title`.
std::vector<std::string> windowsOf(pid_t pid, const std::string& title) {
    std::vector<std::string> ids;
    std::istringstream lines(onDisplay("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                       " --name '" + title + "'"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(line);
        }
    }
    return ids;
}

// Waits for a visible window of `pid` titled `title` other than `other`.
std::string waitForWindow(pid_t pid, const std::string& title, const std::string& other = {}) {
    std::string found;
    eventually(
        [&] {
            for (const std::string& id : windowsOf(pid, title)) {
                if (id != other) {
                    found = id;
                }
            }
            return !found.empty();
        },
        60s);
    return found;
}

// Where the window shows the blue of a link ("click here."): the middle of the blue
// pixels in a picture of the window taken from the X server (into `file`), relative to the
// window.
bool findLink(const std::string& window, const fs::path& file, int& x, int& y) {
    onDisplay("import -depth 8 -window " + window + " ppm:" + file.string() + " >/dev/null 2>&1");
    const std::string picture = readText(file);
    std::istringstream in(picture);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    if (picture.size() < start + std::size_t(width) * height * 3) {
        return false;
    }
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const auto* p = reinterpret_cast<const unsigned char*>(picture.data() + start +
                                                                   (std::size_t(row) * width + column) * 3);
            if (p[0] < 60 && p[1] < 60 && p[2] > 180) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    if (right < 0) {
        return false;
    }
    x = (left + right) / 2;
    y = (top + bottom) / 2;
    return true;
}

// Clicks the short dialog's "click here." link with the mouse.
bool clickLink(const std::string& window, const fs::path& picture) {
    int x = 0;
    int y = 0;
    if (!eventually([&] { return findLink(window, picture, x, y); }, 30s)) {
        return false;
    }
    onDisplay("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
    return true;
}

// Gives the window the keyboard focus (the virtual X server has no window manager) and
// presses `keys` there, one after the other.
void press(const std::string& window, const std::vector<std::string>& keys) {
    onDisplay("xdotool windowfocus --sync " + window);
    for (const std::string& key : keys) {
        onDisplay("xdotool key --window " + window + " " + key);
    }
}

// The short dialog's link leads to the detailed dialog, where "Copy to Clipboard" is ticked
// (Alt+C) and the dialog left with OK (Alt+O); all in the dialogs of process `pid`.
::testing::AssertionResult copyThroughTheDialogs(pid_t pid, const fs::path& picture) {
    const std::string shortDialog = waitForWindow(pid, "Error occurred");
    if (shortDialog.empty()) {
        return ::testing::AssertionFailure() << "no dialog";
    }
    if (!clickLink(shortDialog, picture)) {
        return ::testing::AssertionFailure() << "no link in the short dialog";
    }
    const std::string detailed = waitForWindow(pid, "Error occurred", shortDialog);
    if (detailed.empty()) {
        return ::testing::AssertionFailure() << "the link opened no detailed dialog";
    }
    press(detailed, {"alt+c", "alt+o"});
    return ::testing::AssertionSuccess();
}

// The last report of a report log, without the line breaks that end it.
std::string lastReport(const std::string& log) {
    const std::size_t at = log.rfind("FaultTrap ");
    if (at == std::string::npos) {
        return {};
    }
    std::string report = log.substr(at);
    report.erase(report.find_last_not_of("\r\n") + 1);
    return report;
}

std::string trimmedEnd(std::string text) {
    text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
}

// A line of the Reporter program's record ("offers=", "done=").
std::vector<std::string> recordLines(const std::string& record, const std::string& key) {
    std::vector<std::string> found;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

class ProgramDialogs : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(HJ_ASAN)
        GTEST_SKIP()
            << "the sanitizer keeps its own fault handlers and refuses a library preloaded before it";
#endif
        if (display().empty()) {
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        }
        program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
        record = program->workFolder() / "reporter.txt";
        program->setEnv("HJ_REPORTER_RECORD", record.string());
    }

    void startAndWait() {
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForWindow()) << program->errorText();
        ASSERT_TRUE(
            hj::test::waitForEventLoopIdle(program->pid(), program->pid(), std::chrono::milliseconds(4000)));
    }

    std::vector<pid_t> reporters() const {
        return hj::test::processesRunning((program->programFolder() / "Reporter").string());
    }

    std::unique_ptr<ProgramUnderX> program;
    fs::path record;
};

} // namespace

// An exception thrown through the event loop: the short dialog's link, "Copy to Clipboard"
// ticked in the detailed dialog, OK. The report is on the clipboard then, in place of what
// another program had put there.
TEST_F(ProgramDialogs, CopyToClipboardInTheProgramPutsTheReportThere) {
    program->setEnv("LD_PRELOAD", HJ_EVENT_LOOP_THROW);
    startAndWait();
    ownClipboard("clipboard sentinel");
    ASSERT_EQ(clipboard(), "clipboard sentinel");
    const std::string said = program->gdb(
        {ProgramUnderX::selectThread(program->pid()), "call (void)hj_test_throw_in_event_loop()"});
    ASSERT_TRUE(copyThroughTheDialogs(program->pid(), program->workFolder() / "dialog.ppm"))
        << said << program->errorText();
    ASSERT_TRUE(eventually([] { return clipboard() != "clipboard sentinel"; }, 30s))
        << "the clipboard still holds what was there";
    const std::string copied = trimmedEnd(clipboard());
    const std::string stored = lastReport(program->logText());
    EXPECT_NE(stored.find("thrown by an event handler of the test"), std::string::npos) << stored;
    EXPECT_TRUE(copied == stored) << "not the report as the log keeps it: the clipboard holds "
                                  << copied.substr(0, 200);
    EXPECT_EQ(program->waitForEnd(0ms), -1) << "the program goes on";
}

// A fault ends the program; the Reporter program asks. "Copy to Clipboard" there puts the
// report on the clipboard, where it stays after Reporter has ended, until another program
// takes the clipboard.
TEST_F(ProgramDialogs, CopyToClipboardInTheReporterOutlivesIt) {
    startAndWait();
    ownClipboard("clipboard sentinel");
    ASSERT_EQ(clipboard(), "clipboard sentinel");
    ASSERT_NE(program->nullWrite(), 0);
    const int status = program->waitForEnd(120s);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    pid_t reporter = 0;
    ASSERT_FALSE(program->reporterWindow(60s, &reporter).empty()) << program->errorText();
    ASSERT_TRUE(copyThroughTheDialogs(reporter, program->workFolder() / "dialog.ppm"))
        << program->errorText();
    ASSERT_TRUE(eventually([&] { return reporters().empty(); }, 60s)) << "Reporter did not end";
    EXPECT_NE(readText(record).find("done=ended by itself"), std::string::npos) << readText(record);
    const std::string stored = lastReport(program->logText());
    ASSERT_NE(stored.find("SIGSEGV"), std::string::npos) << stored;
    const std::string copied = trimmedEnd(clipboard());
    EXPECT_TRUE(copied == stored) << "not the report, after Reporter has ended: the clipboard holds "
                                  << copied.substr(0, 200);
    ownClipboard("the next owner");
    EXPECT_EQ(clipboard(), "the next owner");
}

// gdb makes the Reporter program fault while its dialog is up: Reporter reports its own
// fault to its own log beside it, and stderr says that the dialog could not be completed.
TEST_F(ProgramDialogs, AFaultOfTheReporterWhileItsDialogIsUpIsReportedToItsOwnLog) {
    startAndWait();
    ASSERT_NE(program->nullWrite(), 0);
    ASSERT_NE(program->waitForEnd(120s), -1);
    pid_t reporter = 0;
    ASSERT_FALSE(program->reporterWindow(60s, &reporter).empty()) << program->errorText();
    const std::string said = program->gdbOn(
        reporter, {ProgramUnderX::selectThread(reporter), "call (void*)memset((void*)0, 0, 1)"});
    ASSERT_TRUE(eventually([&] { return reporters().empty(); }, 60s)) << "Reporter did not end\n" << said;
    const std::string own = readText(program->programFolder() / "Reporter.elf");
    const std::string report = lastReport(own);
    EXPECT_TRUE(std::regex_search(report, std::regex("\r\n  2\\.5 [^:\r\n]*: SIGSEGV\r\n"))) << own;
    EXPECT_NE(
        program->errorText().find("Reporter: 错误对话框未能完成：Reporter 本身出错（SIGSEGV），报告见 " +
                                  (program->programFolder() / "Reporter.elf").string()),
        std::string::npos)
        << program->errorText();
    // Only the program's own report: the process list of that report may name the Reporter
    // programs of other tests running beside this one.
    const std::string log = program->logText();
    EXPECT_EQ(reportCount(log), 1) << "the program's log keeps the program's report only";
    EXPECT_NE(lastReport(log).find("Exception Thread: "), std::string::npos) << log;
}

// A program that fails right at its start is restarted at most three times in a row: the
// copy started as the third quick restart that faults gets a dialog without the restart box
// (nothing would start), and ends; as the second, it is still offered and restarts.
TEST_F(ProgramDialogs, PastTheQuickRestartLimitTheFatalDialogOffersNoRestart) {
    struct Case {
        const char* restartCount;
        const char* offers;
        const char* done;
        std::size_t copies;
    };
    const Case cases[] = {{"2", "offers=&Restart", "done=restarted", 1},
                          {"3", "offers=", "done=ended by itself", 0}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("restart count ") + c.restartCount);
        if (i > 0) {
            program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
            record = program->workFolder() / "reporter.txt";
            program->setEnv("HJ_REPORTER_RECORD", record.string());
        }
        program->setEnv("HJ_RESTART_COUNT", c.restartCount);
        program->setEnv("HJ_REPORTER_ANSWER", "terminate"); // ticks the restart box when it shows
        startAndWait();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(program->nullWrite(), 0);
        ASSERT_NE(program->waitForEnd(120s), -1);
        ASSERT_TRUE(eventually([&] { return !recordLines(readText(record), "done").empty(); }, 60s))
            << readText(record) << program->errorText();
        const std::string shown = readText(record);
        EXPECT_EQ(recordLines(shown, "offers"), std::vector<std::string>{c.offers}) << shown;
        EXPECT_EQ(recordLines(shown, "done"), std::vector<std::string>{c.done}) << shown;
        std::vector<pid_t> copies;
        eventually(
            [&] {
                copies = program->otherCopies();
                return copies.size() >= c.copies;
            },
            c.copies > 0 ? 30s : 0s);
        EXPECT_EQ(copies.size(), c.copies);
    }
}
