// The real program on a virtual X server, made to fail as a bug would: gdb attached to it
// has the GUI thread or a worker write through a null pointer, stops it in the report
// builder or in exit() first, or sends it to a wild address; a signal comes from kill. Each
// ends with the fault's status and its report in the log beside the program (or, at the
// least, a line on stderr naming the signal and the address), and the dialog goes to the
// Reporter program. Bounds on time here are safety limits far above what the program
// takes; bench/capture measures it.
#include "capture/Dispatcher.h"
#include "capture/Sanitizer.h"
#include "support/Processes.h"
#include "support/ProgramUnderX.h"
#include "support/ReportStacks.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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
        newProgram();
    }

    // A copy of the program in a folder of its own. The Reporter program answers its dialog
    // with OK and writes down what it showed.
    void newProgram() {
        program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
        record = program->workFolder() / "reporter.txt";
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
    EXPECT_NE(shown.find("dialog="), std::string::npos) << shown << program->errorText();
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
    EXPECT_EQ(reportCount(log), 1) << log << said;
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
            newProgram();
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

namespace {

// Waits until the log beside the program holds a whole report.
std::string waitForReport(const ProgramUnderX& program, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
        log = program.logText();
        if (log.find("Modules Information:") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return log;
}

// The bytes of address space the process has mapped (VmSize).
std::uint64_t mappedBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// strace following every thread of a running process, writing its mmap calls to a file;
// ended (by its id) when the object goes.
class MmapTrace {
public:
    MmapTrace(pid_t pid, const fs::path& out) : m_out(out), m_said(out.string() + ".said") {
        const std::string target = std::to_string(pid);
        const std::string file = out.string();
        const char* argv[] = {"strace",     "-f", "-e",           "trace=mmap", "-o",
                              file.c_str(), "-p", target.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&m_pid, "strace", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~MmapTrace() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Waits until strace has attached to the process's threads.
    bool attached(std::chrono::seconds limit = 60s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (readText(m_said).find(" attached") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The mmap calls traced, and those the system refused for want of memory.
    std::pair<int, int> calls() const {
        std::istringstream lines(readText(m_out));
        int all = 0;
        int refused = 0;
        for (std::string line; std::getline(lines, line);) {
            all += line.find("mmap(") != std::string::npos ? 1 : 0;
            refused += line.find("ENOMEM") != std::string::npos ? 1 : 0;
        }
        return {all, refused};
    }

private:
    fs::path m_out;
    std::string m_said;
    pid_t m_pid = -1;
};

} // namespace

// An event handler throws and nothing of the program catches it (a preloaded library that
// gdb calls posts the throwing call to the event loop): the report's stack is where the
// program was, from the throw through Qt's delivery of the event down to main, and none of
// the capture layer's frames (the application's guard around each event among them) shows.
TEST_F(ProgramCrash, AnExceptionThroughTheEventLoopShowsNoneOfTheLayersFrames) {
    program->setEnv("LD_PRELOAD", HJ_EVENT_LOOP_THROW);
    startAndWait();
    const std::string said = program->gdb({"call (void)hj_test_throw_in_event_loop()"});
    const std::string log = waitForReport(*program);
    ASSERT_NE(log.find("Modules Information:"), std::string::npos) << said << program->errorText();
    EXPECT_NE(log.find("thrown by an event handler"), std::string::npos) << log;
    const auto rows = hj::test::reportStackRows(log, "Exception Thread");
    ASSERT_GE(rows.size(), 5u) << log;
    const std::set<std::string> layer = hj::test::layerSourceFileNames();
    ASSERT_TRUE(layer.count("CaptureApplication.cpp"));
    for (const auto& r : rows) {
        EXPECT_EQ(layer.count(r[2]), 0u) << "the layer's frame " << r[4] << " (" << r[2] << ")\n" << log;
        EXPECT_EQ(r[4].find("notifyGuarded"), std::string::npos) << log;
    }
    // The program's frames around: the handler that threw first, Qt's delivery of the event
    // (its QApplication's helper directly above the call into the application, where the
    // program's guard sat between them), the program's main last of the program's own.
    EXPECT_EQ(rows.front()[4].rfind("throwFromAnEventHandler(", 0), 0u) << log;
    const auto delivered = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
        return r[1] == "libQt6Widgets.so.6" && r[3] == "QApplicationPrivate" &&
               r[4].rfind("notify_helper(", 0) == 0;
    });
    ASSERT_NE(delivered, rows.end()) << log;
    ASSERT_NE(delivered + 1, rows.end()) << log;
    EXPECT_EQ((delivered + 1)->at(3), "QCoreApplication") << log;
    EXPECT_EQ((delivered + 1)->at(4).rfind("notifyInternal2(", 0), 0u) << log;
    const auto mainRow = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
        return r[1] == "Brevanta" && r[2] == "main.cpp" && (r[4] == "main" || r[4].rfind("main(", 0) == 0);
    });
    EXPECT_NE(mainRow, rows.end()) << log;
    EXPECT_LT(delivered, mainRow) << log;
}

// The program idles at some 450 MB of address space and may map little more (a limit such
// as `prlimit --as`): a fault's handling maps nothing the limit refuses (it reads names in
// its own thread where reader threads would find no room for the allocator's arenas, and
// maps no file the space cannot hold), finishes with its report and its dialog. Where the
// program's map and debug information do not fit, the report says in its Note row that it
// is reduced and why. (The fault is a SIGSEGV sent with kill: strace holds the program, gdb
// cannot.)
TEST_F(ProgramCrash, UnderAnAddressSpaceLimitAFaultsHandlingMapsNothingItCannotGet) {
    const struct {
        const char* name;
        std::uint64_t room; // above what the program maps when idle
        const char* note;   // the Note row starts with it
    } cases[] = {
        {"247 MB left", std::uint64_t(247) << 20, ""},
        {"40 MB left: less than its map", std::uint64_t(40) << 20,
         "Reduced: too little address space was left to read the names of Brevanta"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {
            newProgram();
        }
        // The program's own bound on a busy machine: what is checked here is not the time.
        program->setEnv(hj::capture::kFatalLimitVariable, "100000");
        startAndWait();
        if (HasFatalFailure()) {
            return;
        }
        const std::uint64_t idle = mappedBytes(program->pid());
        ASSERT_GT(idle, 0u);
        const rlimit limit{idle + c.room, idle + c.room};
        ASSERT_EQ(::prlimit(program->pid(), RLIMIT_AS, &limit, nullptr), 0);
        {
            MmapTrace trace(program->pid(), program->workFolder() / "mmap.txt");
            ASSERT_TRUE(trace.attached()) << "strace (scripts/setup.sh installs it)";
            ASSERT_EQ(::kill(program->pid(), SIGSEGV), 0);
            const int status = program->waitForEnd(120s);
            EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status) << program->errorText();
            const auto [mmaps, refused] = trace.calls();
            EXPECT_GT(mmaps, 0) << "the trace saw the handling";
            EXPECT_LE(refused, 2) << refused << " of " << mmaps << " mappings refused";
        }
        const std::string log = program->logText();
        EXPECT_EQ(row(log, "2.5"), "SIGSEGV") << log;
        EXPECT_EQ(row(log, "2.10").rfind(c.note, 0), 0u) << row(log, "2.10");
        EXPECT_NE(log.find("|Brevanta"), std::string::npos) << log;
        EXPECT_EQ(program->errorText().find("did not finish"), std::string::npos) << program->errorText();
        const std::string shown = reporterOutcome(record);
        EXPECT_NE(shown.find("dialog="), std::string::npos) << shown;
        EXPECT_NE(shown.find("done=ended by itself"), std::string::npos) << shown;
    }
}

// A handling that ends at its bound (forced here: a bound of nothing, which no handling
// meets) under the same limit: the report as far as gathered is in the log, says so, and
// still goes to the Reporter program, whose short dialog shows from the text alone (the
// exception, its stack as module and offset) and offers the restart.
TEST_F(ProgramCrash, AHandlingThatEndsAtItsBoundStillGetsItsDialog) {
    program->setEnv(hj::capture::kFatalLimitVariable, "0");
    startAndWait();
    const std::uint64_t room = std::uint64_t(247) << 20;
    const rlimit limit{mappedBytes(program->pid()) + room, mappedBytes(program->pid()) + room};
    ASSERT_EQ(::prlimit(program->pid(), RLIMIT_AS, &limit, nullptr), 0);
    ASSERT_NE(program->nullWrite(), 0);
    const int status = program->waitForEnd(120s);
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << describe(status) << program->errorText();
    const std::string log = program->logText();
    EXPECT_EQ(row(log, "2.5"), "SIGSEGV") << log;
    EXPECT_EQ(row(log, "2.10"), "The report could not be completed.") << log;
    EXPECT_NE(program->errorText().find("the handling did not finish"), std::string::npos)
        << program->errorText();
    const std::string shown = reporterOutcome(record);
    EXPECT_NE(shown.find("dialog=ShortExceptionDialog"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nrow="), std::string::npos) << "its stack, from the text: " << shown;
    EXPECT_NE(shown.find("offers=&Restart"), std::string::npos) << shown;
    EXPECT_NE(shown.find("done=ended by itself"), std::string::npos) << shown;
}
