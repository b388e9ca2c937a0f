// The real program on a virtual X server, made to fail as a bug would: gdb attached to it
// has the GUI thread or a worker write through a null pointer, stops it in the report
// builder or in exit() first, or sends it to a wild address; a signal comes from kill. Each
// ends with the fault's status and its report in the log beside the program (or, at the
// least, a line on stderr naming the signal and the address), and the dialog goes to the
// Reporter program. Bounds on time here are safety limits far above what the program
// takes; bench/capture measures it.
#include "capture/Sanitizer.h"
#include "support/Processes.h"
#include "support/ProgramUnderX.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using hj::test::reportCount;
using namespace std::chrono_literals;

const std::string& display() {
    static const hj::test::VirtualDisplay server;
    return server.name();
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value of a General row ("2.5") of the last report in the log.
std::string row(const std::string& log, const std::string& id) {
    std::smatch match;
    std::string value;
    auto from = log.cbegin();
    const std::regex line("\r\n  " + std::regex_replace(id, std::regex("\\."), "\\.") +
                          " [^:\r\n]*: ([^\r\n]*)");
    while (std::regex_search(from, log.cend(), match, line)) {
        value = match[1];
        from = match.suffix().first;
    }
    return value;
}

bool endedBy(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

std::string describe(int status) {
    if (status == -1) {
        return "still running";
    }
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit code " + std::to_string(WEXITSTATUS(status));
}

// Waits for the Reporter program to write its outcome into the record file.
std::string reporterOutcome(const fs::path& record, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = readText(record);
        if (text.find("done=") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return text;
}

// gdb commands, for a program stopped with the main thread at the start of exit(): thread
// `tid` writes through a null pointer while every other thread stays where it is, until the
// fault's handling has begun (its gathered report started). Only then do they all go on. So
// the fault is under way before exit() can end the process, whatever the scheduler does;
// let go together, exit() could end the process first, with status 0 and no report.
std::vector<std::string> faultWhileTheRestIsHeld(pid_t tid) {
    return {"set scheduler-locking on",
            ProgramUnderX::selectThread(tid),
            "break 'hj::capture::beginGatheredReport'",
            "call (void*)memset((void*)0, 0, 1)",
            "continue",
            "delete",
            "set scheduler-locking off"};
}

class ProgramCrash : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(HJ_ASAN)
        GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
        if (display().empty()) {
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        }
        program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
        record = program->workFolder() / "reporter.txt";
        // The Reporter program answers its dialog with OK and writes down what it showed.
        program->setEnv("HJ_REPORTER_ANSWER", "ok");
        program->setEnv("HJ_REPORTER_RECORD", record.string());
    }

    void startAndWait(const std::vector<std::string>& arguments = {}) {
        ASSERT_TRUE(program->start(arguments));
        ASSERT_TRUE(program->waitForWindow()) << program->errorText();
        // Past the work the program defers until after its start (the printer is read 3 s
        // after the first paint): the GUI thread waits in its event loop, as while the
        // clerk reads.
        ASSERT_TRUE(
            hj::test::waitForEventLoopIdle(program->pid(), program->pid(), std::chrono::milliseconds(4000)));
    }

    std::unique_ptr<ProgramUnderX> program;
    fs::path record;
};

} // namespace

// A null write on the GUI thread: the GUI thread waits in its fault handler and serves
// nothing, so nothing waits for it; the screen and the active window are known all the
// same (gathered before), the dialog goes to the Reporter program at once and the program
// ends with the fault's status.
TEST_F(ProgramCrash, AFaultOnTheGuiThreadIsReportedWithoutWaitingForIt) {
    startAndWait();
    ASSERT_TRUE(program->focusWindow());
    const long long faultAt = program->nullWrite();
    ASSERT_NE(faultAt, 0);
    const int status = program->waitForEnd(120s);
    const double seconds = double(hj::test::monotonicNanoseconds() - faultAt) / 1e9;
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status);
    EXPECT_LT(seconds, 10.0) << "a safety bound: the handling waits for no GUI thread";
    const std::string log = program->logText();
    EXPECT_EQ(reportCount(log), 1) << log;
    EXPECT_EQ(row(log, "2.5"), "SIGSEGV") << log;
    EXPECT_EQ(row(log, "5.8"), "1280 x 1024, 24 bit") << "the screen, gathered before the fault";
    EXPECT_EQ(row(log, "4.1"), "hj::mainwindow::MainWindow")
        << "the active window, gathered before the fault";
    const std::string shown = reporterOutcome(record);
    EXPECT_NE(shown.find("dialog="), std::string::npos) << shown;
    EXPECT_NE(shown.find("done=ended by itself"), std::string::npos) << shown;
}

// A null write in Qt's X event thread: the dialog no longer goes to the GUI thread (whose
// calls to the X server that thread would answer); the program ends with the fault's
// status and the Reporter program asks.
TEST_F(ProgramCrash, AFaultInAWorkerEndsTheProgramWithItsStatus) {
    startAndWait();
    const pid_t worker = program->threadNamed("QXcbEventQueue");
    ASSERT_NE(worker, 0) << "the X event thread";
    ASSERT_NE(program->nullWrite(worker), 0);
    const int status = program->waitForEnd(120s);
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status);
    const std::string log = program->logText();
    EXPECT_EQ(reportCount(log), 1) << log;
    EXPECT_EQ(row(log, "2.5"), "SIGSEGV") << log;
    EXPECT_NE(log.find("Exception Thread: QXcbEventQueue"), std::string::npos) << log;
    const std::string shown = reporterOutcome(record);
    EXPECT_NE(shown.find("done=ended by itself"), std::string::npos) << shown << program->errorText();
}

// kill -SEGV: no access violation at the sender's id, but the signal and who sent it.
TEST_F(ProgramCrash, ASignalSentWithKillNamesItsSender) {
    startAndWait();
    ASSERT_EQ(::kill(program->pid(), SIGSEGV), 0);
    const int status = program->waitForEnd(120s);
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status);
    std::string self = readText("/proc/self/comm");
    self.erase(self.find_last_not_of('\n') + 1);
    const std::string log = program->logText();
    EXPECT_EQ(row(log, "2.6"),
              "Signal SIGSEGV sent by process " + std::to_string(::getpid()) + " (" + self + ").")
        << log;
    EXPECT_EQ(log.find("Access violation"), std::string::npos) << log;
}

// The report builder faults while it builds the report of a fault: the log keeps the
// report as far as it was gathered, stderr says what happened, and the program ends with
// the status of the fault it was reporting (SIGFPE here), not the builder's (SIGSEGV).
TEST_F(ProgramCrash, AFaultInTheReportBuilderKeepsTheReportAsFarAsGathered) {
    startAndWait();
    const fs::path attached = program->workFolder() / "gdb-attached";
    std::string said;
    std::thread gdb([&] {
        said = program->gdb(
            {"handle SIGFPE nostop noprint pass", "break 'hj::reports::FullReportSink::writeReport'",
             "shell touch " + attached.string(), "continue", "call (void*)memset((void*)0, 0, 1)", "delete"});
    });
    for (int i = 0; i < 1200 && !fs::exists(attached); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(fs::exists(attached));
    ::kill(program->pid(), SIGFPE); // delivered once gdb lets the program run
    gdb.join();
    const int status = program->waitForEnd(120s);
    EXPECT_TRUE(endedBy(status, SIGFPE)) << describe(status) << said;
    const std::string log = program->logText();
    EXPECT_EQ(reportCount(log), 1) << log;
    EXPECT_EQ(row(log, "2.5"), "SIGFPE") << log;
    EXPECT_EQ(row(log, "2.10"), "The report could not be completed.") << log;
    // The builder's own fault says so; with the program held in gdb long enough, the
    // faulting thread's bound ran out first and it wrote the gathered report itself.
    EXPECT_TRUE(std::regex_search(
        program->errorText(), std::regex("FaultTrap: SIGFPE at \\$[0-9A-F]{16}: the (report handler failed "
                                         "with SIGSEGV|handling did not finish)")))
        << program->errorText();
}

// A worker faults while the main thread runs exit(): the program does not end with exit's
// status 0 before the fault's handling is over, but with the fault's status.
TEST_F(ProgramCrash, AWorkerThatFaultsDuringExitEndsTheProgramWithTheFaultsStatus) {
    startAndWait();
    const pid_t worker = program->threadNamed("QXcbEventQueue");
    ASSERT_NE(worker, 0);
    std::vector<std::string> commands{"break -qualified exit", ProgramUnderX::selectThread(program->pid()),
                                      "call (void)exit(0)"};
    const std::vector<std::string> fault = faultWhileTheRestIsHeld(worker);
    commands.insert(commands.end(), fault.begin(), fault.end());
    const std::string said = program->gdb(commands);
    ASSERT_NE(said.find("hit Breakpoint 1, "), std::string::npos) << "held at exit: " << said;
    ASSERT_NE(said.find("hit Breakpoint 2, "), std::string::npos) << "the handling begun: " << said;
    const int status = program->waitForEnd(120s);
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status) << said;
    const std::string log = program->logText();
    EXPECT_GE(reportCount(log), 1) << log;
}

// The clerk is done and the program ends (its event loop has returned, its windows are
// gone): a fault then, in an exit handler on the main thread or in a thread still running,
// is reported, the program ends with the fault's status, and the dialog still comes, from
// the Reporter program.
TEST_F(ProgramCrash, AFaultWhileTheProgramEndsAfterItsWindowClosedStillGetsItsDialog) {
    struct Case {
        const char* name;
        const char* thread; // the faulting thread's system name; nullptr: the main thread
    };
    const Case cases[] = {{"an exit handler on the main thread", nullptr},
                          {"a thread that still runs", "QDBusConnection"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {
            program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
            record = program->workFolder() / "reporter.txt";
            program->setEnv("HJ_REPORTER_ANSWER", "ok");
            program->setEnv("HJ_REPORTER_RECORD", record.string());
        }
        startAndWait();
        if (HasFatalFailure()) {
            return;
        }
        const pid_t faulting = c.thread != nullptr ? program->threadNamed(c.thread) : program->pid();
        if (faulting == 0) {
            std::cout << "no thread " << c.thread << " in this session: case left out\n";
            continue;
        }
        // As when the clerk closes the window: the event loop returns, main's objects go
        // (the windows among them), and exit() runs; there the thread faults, its handling
        // under way before exit() goes on.
        std::vector<std::string> commands{"break -qualified exit",
                                          "call (void)_ZN16QCoreApplication4quitEv()", "continue"};
        const std::vector<std::string> fault = faultWhileTheRestIsHeld(faulting);
        commands.insert(commands.end(), fault.begin(), fault.end());
        const std::string said = program->gdb(commands);
        ASSERT_NE(said.find("Breakpoint 1, "), std::string::npos) << said;
        ASSERT_NE(said.find("hit Breakpoint 2, "), std::string::npos) << "the handling begun: " << said;
        const int status = program->waitForEnd(120s);
        EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status) << said;
        const std::string log = program->logText();
        EXPECT_EQ(reportCount(log), 1) << log;
        EXPECT_EQ(row(log, "2.5"), "SIGSEGV") << log;
        const std::string shown = reporterOutcome(record);
        EXPECT_NE(shown.find("dialog="), std::string::npos) << "no dialog: " << shown << program->errorText();
        EXPECT_NE(shown.find("done=ended by itself"), std::string::npos) << shown;
    }
}

// "Restart application." ticked in the dialog after a real fault: the Reporter program,
// started when the program had already gone, starts a new copy in the same folder with the
// same arguments, from the restart the program handed over with its report.
TEST_F(ProgramCrash, TheRestartTickedAfterAFaultStartsANewCopyAsTheProgramWasStarted) {
    program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
    record = program->workFolder() / "reporter.txt";
    program->setEnv("HJ_REPORTER_RECORD", record.string()); // answered by keys here
    const std::vector<std::string> arguments{"alpha", "第二 个参数"};
    startAndWait(arguments);
    ASSERT_NE(program->nullWrite(), 0);
    EXPECT_TRUE(endedBy(program->waitForEnd(120s), SIGSEGV));
    // The short dialog: the focus goes from the message to the restart box, which a space
    // ticks; Return answers with the default button.
    ASSERT_TRUE(program->typeIntoReporter({"Tab", "space", "Return"}));
    EXPECT_NE(reporterOutcome(record).find("done=restarted"), std::string::npos) << readText(record);
    std::vector<pid_t> copies;
    for (int i = 0; i < 600 && copies.empty(); ++i) {
        copies = program->otherCopies();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(copies.size(), 1u) << "a new copy of the program";
    const std::string proc = "/proc/" + std::to_string(copies.front());
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), program->workFolder());
    std::string expected = program->programFile() + '\0';
    for (const std::string& a : arguments) {
        expected += a + '\0';
    }
    EXPECT_EQ(readText(proc + "/cmdline"), expected);
}

// A fault at any pc and with any stack pointer ends with the fault's status and a report,
// or at the least a line on stderr naming the signal and the address; never a hang.
TEST_F(ProgramCrash, AFaultAtAWildPlaceEndsWithAReportOrALine) {
    struct Case {
        const char* name;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"a jump to an unmapped address", {"set $pc = 0x10"}},
        {"an unmapped stack pointer", {"set $pc = (long)&getpid", "set $sp = 0x10"}},
        {"both wild", {"set $sp = 0x1000", "set $pc = 0x20"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {
            program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
            program->setEnv("HJ_REPORTER_ANSWER", "ok");
        }
        startAndWait();
        if (HasFatalFailure()) {
            return;
        }
        std::vector<std::string> commands{ProgramUnderX::selectThread(program->pid())};
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        program->gdb(commands);
        const int status = program->waitForEnd(120s);
        EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status);
        const std::string log = program->logText();
        const bool reported = reportCount(log) == 1 && row(log, "2.5") == "SIGSEGV";
        const bool said =
            std::regex_search(program->errorText(), std::regex("FaultTrap: SIGSEGV at \\$[0-9A-F]{16}"));
        EXPECT_TRUE(reported || said) << log << program->errorText();
    }
}

// Started by a web server as a WinCGI program (the first argument a profile that names the
// output file), the program answers a fault with the error page in the output file, as a
// web visitor gets it, and shows no dialog: nobody would see it.
TEST_F(ProgramCrash, AsAWinCgiProgramAFaultIsAnsweredInTheOutputFile) {
    const fs::path profile = program->workFolder() / "request.ini";
    const fs::path output = program->workFolder() / "answer.html";
    std::ofstream(profile) << "[CGI]\r\nRequest Method=GET\r\n[System]\r\nOutput File=" << output.string()
                           << "\r\n";
    std::ofstream(output) << "";
    startAndWait({profile.string(), (program->workFolder() / "content.txt").string()});
    ASSERT_NE(program->nullWrite(), 0);
    EXPECT_TRUE(endedBy(program->waitForEnd(120s), SIGSEGV));
    const std::string answer = readText(output);
    ASSERT_EQ(answer.rfind("Status: 200 Error\r\n", 0), 0u) << answer;
    const std::size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << answer;
    const std::string page = answer.substr(end + 4);
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos)
        << answer;
    EXPECT_NE(page.find("<title>Error occurred</title>"), std::string::npos) << page;
    EXPECT_EQ(page.find("Access violation"), std::string::npos)
        << "nothing of the program's inside: " << page;
    EXPECT_EQ(row(program->logText(), "2.5"), "SIGSEGV") << "the report is logged as well";
    EXPECT_EQ(readText(record).find("dialog="), std::string::npos) << "no dialog: " << readText(record);
}
