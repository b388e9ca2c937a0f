// Each mode of "capturedemo crash MODE --log DIR" in a child process: it ends the way the
// failure ends a program, and the report in its log names the failing function with file
// and line.
#include "capture/Sanitizer.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// First and last line of the routine `name` in the demo's source.
bool routineLines(const std::string& name, int& first, int& last) {
    std::ifstream in(std::string(HJ_SOURCE_DIR) + "/tools/capturedemo/CrashDemo.cpp");
    std::string line;
    int number = 0;
    first = last = 0;
    while (std::getline(in, line)) {
        ++number;
        if (first == 0 && line.find(" " + name + "(") != std::string::npos &&
            line.find('{') != std::string::npos) {
            first = number;
        } else if (first != 0 && line == "}") {
            last = number;
            return true;
        }
    }
    return false;
}

struct Mode {
    const char* name;
    int signal; // 0: exits with 0
    const char* routine;
    bool needsOurSignalHandler;
};

const Mode kModes[] = {
    {"null", SIGSEGV, "crashNull", true},          {"overflow", SIGSEGV, "crashOverflow", true},
    {"abort", SIGABRT, "crashAbort", true},        {"divzero", SIGFPE, "crashDivZero", true},
    {"uncaught", SIGABRT, "throwUncaught", false}, {"thread", SIGABRT, "throwInStdThread", false},
    {"pthread", SIGABRT, "throwInPthread", false}, {"caught", 0, nullptr, false},
};

class CrashDemo : public ::testing::TestWithParam<Mode> {};

} // namespace

TEST_P(CrashDemo, EndsAsItShouldAndNamesTheFunction) {
    const Mode& mode = GetParam();
#if defined(HJ_ASAN)
    // The sanitizer keeps its own fault handlers, and its slow start (every module's
    // debug information read under instrumentation) allows one exception mode.
    if (mode.needsOurSignalHandler || std::string(mode.name) != "uncaught") {
        GTEST_SKIP();
    }
#endif
    const fs::path dir =
        fs::temp_directory_path() / ("hj_crashdemo_" + std::to_string(::getpid()) + "_" + mode.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string logDir = dir.string();
    const char* argv[] = {HJ_CAPTUREDEMO, "crash", mode.name, "--log", logDir.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // No core files: the faults are on purpose.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, HJ_CAPTUREDEMO, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const fs::path log = dir / "capturedemo.elf";
    const std::string text = readFile(log);
    fs::remove_all(dir);
    if (mode.signal == 0) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(text.empty()) << "an exception the program catches is not reported";
        return;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), mode.signal);
    ASSERT_FALSE(text.empty());
    // The report's call-stack row: |address|module|unit|class|procedure|line[offset]|
    const std::regex entry("\\|[0-9A-F]{16}\\|[^|]*\\|(CrashDemo\\.cpp) *\\|[^|]*\\|" +
                           std::string(mode.routine) + "\\([^)]*\\) *\\|([0-9]+)\\[");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, entry)) << text;
    int first = 0;
    int last = 0;
    ASSERT_TRUE(routineLines(mode.routine, first, last)) << mode.routine;
    const int line = std::stoi(match[2]);
    EXPECT_GE(line, first);
    EXPECT_LE(line, last);
    if (std::string(mode.name) == "overflow") {
        EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.5 Type +: StackOverflow\r\n")));
    }
    // Registers: a fault's context gives every one; a throw RIP, RSP and the callee-saved
    // ones; RIP is the exception address, inside the module the report names.
    const auto registerValue = [&](const std::string& name) {
        std::smatch m;
        return std::regex_search(text, m, std::regex("(\\n|   )" + name + " ?: ([0-9A-F?]{16})"))
                   ? m[2].str()
                   : std::string("missing");
    };
    const std::vector<std::string> all = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RSP", "RIP", "RBP",
                                          "EFL", "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};
    const std::vector<std::string> atThrow = {"RSP", "RIP", "RBX", "RBP", "R12", "R13", "R14", "R15"};
    for (const std::string& name : all) {
        const bool known =
            mode.needsOurSignalHandler || std::find(atThrow.begin(), atThrow.end(), name) != atThrow.end();
        const std::string value = registerValue(name);
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF") == std::string::npos, known)
            << name << ": " << value;
    }
    std::smatch address;
    ASSERT_TRUE(std::regex_search(text, address, std::regex("  2\\.2 Address +: ([0-9A-F]{16})\r\n")));
    EXPECT_EQ(registerValue("RIP"), address[1].str());
    if (mode.needsOurSignalHandler) {
        // The module row of the module that 2.3 names (the program, or the C library
        // for abort): handle and file size.
        std::smatch name;
        ASSERT_TRUE(std::regex_search(text, name, std::regex("  2\\.3 Module Name +: ([^ \r]+)")));
        std::string escaped;
        for (char c : name[1].str()) {
            escaped +=
                std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string("\\") + c;
        }
        std::smatch module;
        ASSERT_TRUE(std::regex_search(
            text, module, std::regex("\\|([0-9A-F]{16})\\|" + escaped + " *\\|[^|]*\\|[^|]*\\|([0-9]+) Kb")))
            << name[1];
        EXPECT_EQ(name[1].str(), std::string(mode.name) == "abort" ? "libc.so.6" : "capturedemo");
        const std::uint64_t rip = std::stoull(address[1].str(), nullptr, 16);
        const std::uint64_t base = std::stoull(module[1].str(), nullptr, 16);
        EXPECT_GE(rip, base);
        EXPECT_LT(rip, base + std::stoull(module[2].str()) * 1024);
    }
    // A thread's report names the thread that created it: here the main thread, whose id
    // is the process's.
    if (std::string(mode.name) == "thread" || std::string(mode.name) == "pthread") {
        EXPECT_TRUE(std::regex_search(
            text, std::regex("\\|Calling Thread: [^;]*; ID=" + std::to_string(child) + ";[^|]*; Main *\\|")))
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashDemo, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// One run of "capturedemo crash MODE --log DIR" in a child process with at most
// `addressSpace` bytes of address space: how it ended (-1 while it still ran after a
// minute, when it is killed), its report log and what it wrote to stderr.
struct DemoRun {
    int status = -1;
    std::string log;
    std::string errors;
};

DemoRun runDemo(const char* mode, rlim_t addressSpace = RLIM_INFINITY) {
    const fs::path dir =
        fs::temp_directory_path() / ("hj_crashdemo_" + std::to_string(::getpid()) + "_" + mode + "_run");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string logDir = dir.string();
    const std::string errors = (dir / "stderr.txt").string();
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0}; // the faults are on purpose
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit space{addressSpace, addressSpace};
        ::setrlimit(RLIMIT_AS, &space);
        ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        ::execl(HJ_CAPTUREDEMO, HJ_CAPTUREDEMO, "crash", mode, "--log", logDir.c_str(), nullptr);
        ::_exit(127);
    }
    DemoRun run;
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 600 && child > 0 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        ::usleep(100000);
    }
    if (child > 0 && done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    run.status = done == child && child > 0 ? status : -1;
    run.log = readFile(dir / "capturedemo.elf");
    run.errors = readFile(errors);
    fs::remove_all(dir);
    return run;
}

} // namespace

// "handlerfault": the report builder faults (a division by zero) while it builds the report
// of a null write. The log keeps exactly one report, the one as far as it was gathered, with
// the faulting function, its file and line; stderr names both faults; the process ends with
// the first fault's status.
TEST(CrashDemoHandlerFault, TheLogKeepsTheReportAsFarAsGatheredAndTheFirstFaultsStatus) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
    const DemoRun run = runDemo("handlerfault");
    const std::string& text = run.log;
    ASSERT_NE(run.status, -1) << "still running after a minute";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV) << "the status of the fault being reported";
    const std::regex header("(^|\n)FaultTrap [0-9.]+\r\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), header), std::sregex_iterator()),
              1)
        << text;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match,
                                  std::regex("\\|[0-9A-F]{16}\\|[^|]*\\|CrashDemo\\.cpp *\\|[^|]*\\|"
                                             "crashBeforeHandlerFault\\([^)]*\\) *\\|([0-9]+)\\[")))
        << text;
    int first = 0;
    int last = 0;
    ASSERT_TRUE(routineLines("crashBeforeHandlerFault", first, last));
    EXPECT_GE(std::stoi(match[1]), first);
    EXPECT_LE(std::stoi(match[1]), last);
    EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.5 Type +: SIGSEGV\r\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.10 Note +: The report could not be completed\\.")))
        << text;
    EXPECT_TRUE(std::regex_search(run.errors, std::regex("FaultTrap: SIGSEGV at \\$[0-9A-F]{16}: the report "
                                                         "handler failed with SIGFPE at \\$[0-9A-F]{16}")))
        << run.errors;
}

// A fault with the address space nearly used up (ulimit -v 120000): the handling cannot
// read the debug information it would like, and neither it nor the faulting thread waits
// on that without bound. Within a safety bound far above the handling's own ten seconds,
// the process has ended with the fault's status and left its report in the log, or at the
// least a line on stderr naming the signal and the address.
TEST(CrashDemoMemoryPressure, AFaultEndsInTimeWithItsReportOrALine) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit gives";
#endif
    const DemoRun run = runDemo("null", 120000 * 1024UL);
    ASSERT_NE(run.status, -1) << "still handling the fault after a minute";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const bool reported = std::regex_search(run.log, std::regex("  2\\.5 Type +: SIGSEGV\r\n"));
    const bool line = std::regex_search(run.errors, std::regex("FaultTrap: SIGSEGV at \\$[0-9A-F]{16}"));
    EXPECT_TRUE(reported || line) << run.log << run.errors;
}
