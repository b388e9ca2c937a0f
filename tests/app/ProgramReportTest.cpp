// What the reports of the real program (on a virtual X server) show: the stack of an
// exception thrown through its event loop, and a fault handled with little address space
// left. Bounds on time here are safety limits far above what the program takes.
#include "capture/Dispatcher.h"
#include "capture/Sanitizer.h"
#include "support/Processes.h"
#include "support/ProgramUnderX.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using namespace std::chrono_literals;

const std::string& display() {
    static const hj::test::VirtualDisplay server;
    return server.name();
}

// The cells of the call-stack rows of one thread group (address, module, unit, class,
// procedure, line), the group found by its header's start.
using Row = std::vector<std::string>;
std::vector<Row> stackRows(const std::string& log, const std::string& header) {
    std::vector<Row> rows;
    const std::size_t start = log.find("|" + header);
    if (start == std::string::npos) {
        return rows;
    }
    std::istringstream lines(log.substr(log.find('\n', start) + 1));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() < 2 || line.front() != '|') {
            break;
        }
        Row cells;
        std::size_t at = 1;
        for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string cell = line.substr(at, bar - at);
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        if (cells.size() < 6) {
            break; // the next thread's header
        }
        rows.push_back(cells);
    }
    return rows;
}

// The base names of the capture and report layers' source files, and of the program's glue
// that puts them into its event loop.
std::set<std::string> layerFileNames() {
    std::set<std::string> names;
    for (const char* folder : {"src/capture", "src/reports", "src/app"}) {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(HJ_SOURCE_DIR) / folder)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && (std::string(folder) != "src/app" || name.rfind("Capture", 0) == 0)) {
                names.insert(name);
            }
        }
    }
    return names;
}

// Waits until the log beside the program holds a report (or the program ended).
std::string waitForReport(ProgramUnderX& program, std::chrono::seconds limit = 120s) {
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

class ProgramReport : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(HJ_ASAN)
        GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
        if (display().empty()) {
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        }
        program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
    }

    void startAndWait() {
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForWindow()) << program->errorText();
        ASSERT_TRUE(
            hj::test::waitForEventLoopIdle(program->pid(), program->pid(), std::chrono::milliseconds(4000)));
    }

    std::unique_ptr<ProgramUnderX> program;
};

} // namespace

// An event handler throws and nothing of the program catches it: the report's stack is where
// the program was, from the throw through Qt's delivery of the event down to main, and none of
// the capture layer's frames (the application's guard around each event among them) shows.
TEST_F(ProgramReport, AnExceptionThroughTheEventLoopShowsNoneOfTheLayersFrames) {
    program->setEnv("LD_PRELOAD", HJ_EVENT_LOOP_THROW);
    startAndWait();
    const std::string said = program->gdb({"call (void)hjThrowThroughEventLoop()"});
    const std::string log = waitForReport(*program);
    ASSERT_NE(log.find("Modules Information:"), std::string::npos) << said << program->errorText();
    EXPECT_NE(log.find("thrown by an event handler"), std::string::npos) << log;
    const std::vector<Row> rows = stackRows(log, "Exception Thread");
    ASSERT_GE(rows.size(), 5u) << log;
    const std::set<std::string> layer = layerFileNames();
    ASSERT_TRUE(layer.count("CaptureApplication.cpp"));
    for (const Row& r : rows) {
        EXPECT_EQ(layer.count(r[2]), 0u) << "the layer's frame " << r[4] << " (" << r[2] << ")\n" << log;
        EXPECT_EQ(r[4].find("notifyGuarded"), std::string::npos) << log;
    }
    // The program's frames around: the handler that threw first, Qt's delivery of the event
    // (its QApplication's helper directly above the call into the application, where the
    // program's guard sat between them), the program's main last of the program's own.
    EXPECT_EQ(rows.front()[4].rfind("throwFromAnEventHandler(", 0), 0u) << log;
    const auto delivered = std::find_if(rows.begin(), rows.end(), [](const Row& r) {
        return r[1] == "libQt6Widgets.so.6" && r[3] == "QApplicationPrivate" &&
               r[4].rfind("notify_helper(", 0) == 0;
    });
    ASSERT_NE(delivered, rows.end()) << log;
    ASSERT_NE(delivered + 1, rows.end()) << log;
    EXPECT_EQ((delivered + 1)->at(3), "QCoreApplication") << log;
    EXPECT_EQ((delivered + 1)->at(4).rfind("notifyInternal2(", 0), 0u) << log;
    const auto mainRow = std::find_if(rows.begin(), rows.end(), [](const Row& r) {
        return r[1] == "Brevanta" && r[2] == "main.cpp" && (r[4] == "main" || r[4].rfind("main(", 0) == 0);
    });
    EXPECT_NE(mainRow, rows.end()) << log;
    EXPECT_LT(delivered, mainRow) << log;
}

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value of a General row ("2.10") of the last report in the log.
std::string row(const std::string& log, const std::string& id) {
    std::smatch match;
    std::string value;
    auto from = log.cbegin();
    const std::regex line("\r\n  " + std::regex_replace(id, std::regex("\\."), "\\.") +
                          " [^:\r\n]*: ?([^\r\n]*)");
    while (std::regex_search(from, log.cend(), match, line)) {
        value = match[1];
        from = match.suffix().first;
    }
    return value;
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
        const std::string text = readText(m_out);
        int all = 0;
        int refused = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("mmap(") != std::string::npos ||
                line.find("<... mmap resumed>") != std::string::npos) {
                all += line.find("<... mmap resumed>") == std::string::npos ? 1 : 0;
                refused += line.find("ENOMEM") != std::string::npos ? 1 : 0;
            }
        }
        return {all, refused};
    }

private:
    fs::path m_out;
    std::string m_said;
    pid_t m_pid = -1;
};

bool endedBy(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

} // namespace

// The program idles at some 450 MB of address space and may map little more (a limit such
// as `prlimit --as`): a fault's handling maps nothing the limit refuses (it reads names in
// its own thread where reader threads would find no room for the allocator's arenas, and
// maps no file the space cannot hold), finishes with its report and its dialog. Where the
// program's map and debug information do not fit, the report says in its Note row that it
// is reduced and why.
TEST_F(ProgramReport, UnderAnAddressSpaceLimitAFaultsHandlingMapsNothingItCannotGet) {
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
            program = std::make_unique<ProgramUnderX>(display(), HJ_PROGRAM, HJ_REPORTER);
        }
        const fs::path record = program->workFolder() / "reporter.txt";
        program->setEnv("HJ_REPORTER_ANSWER", "ok");
        program->setEnv("HJ_REPORTER_RECORD", record.string());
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
            EXPECT_TRUE(endedBy(status, SIGSEGV)) << program->errorText();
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
TEST_F(ProgramReport, AHandlingThatEndsAtItsBoundStillGetsItsDialog) {
    const fs::path record = program->workFolder() / "reporter.txt";
    program->setEnv("HJ_REPORTER_ANSWER", "ok");
    program->setEnv("HJ_REPORTER_RECORD", record.string());
    program->setEnv(hj::capture::kFatalLimitVariable, "0");
    startAndWait();
    const std::uint64_t room = std::uint64_t(247) << 20;
    const rlimit limit{mappedBytes(program->pid()) + room, mappedBytes(program->pid()) + room};
    ASSERT_EQ(::prlimit(program->pid(), RLIMIT_AS, &limit, nullptr), 0);
    ASSERT_NE(program->nullWrite(), 0);
    EXPECT_TRUE(endedBy(program->waitForEnd(120s), SIGSEGV)) << program->errorText();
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
