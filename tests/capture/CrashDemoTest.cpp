// Each mode of "capturedemo crash MODE --log DIR" in a child process: it ends the way the
// failure ends a program, and the report in its log names the failing function with file
// and line; run under gdb, the report's frames are the ones gdb's backtrace shows.
#include "capture/Sanitizer.h"
#include "capture/SourceInfo.h"
#include "support/HandlingTime.h"
#include "support/Processes.h"
#include "support/ReportStacks.h"

#include <algorithm>
#include <cctype>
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
#include <sys/stat.h>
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
    // The routine the report names with file and line: the faulting one, or, where its
    // return address is lost, the last frame that can be known.
    const char* routine;
    bool needsOurSignalHandler;
    const char* outermost = nullptr; // the exception thread's last frame
    long long firstAddress = -1;     // entry 0 when the fault lies outside any code
    bool overflow = false;           // a recursion through the whole stack
};

const Mode kModes[] = {
    {"null", SIGSEGV, "crashNull", true, "_start"},
    {"overflow", SIGSEGV, "crashOverflow", true, "_start", -1, true},
    {"abort", SIGABRT, "crashAbort", true, "_start"},
    {"divzero", SIGFPE, "crashDivZero", true, "_start"},
    {"uncaught", SIGABRT, "throwUncaught", false, "_start"},
    {"thread", SIGABRT, "throwInStdThread", false, "clone3"},
    {"pthread", SIGABRT, "throwInPthread", false, "clone3"},
    {"caught", 0, nullptr, false},
    {"wildjump", SIGSEGV, "crashWildJump", true, "_start", 0x12345678},
    {"nullcall", SIGSEGV, "crashNullCall", true, "_start", 0},
    {"smash", SIGSEGV, "runCrashDemo", true, "_start", 0xdead},
    {"threadoverflow", SIGSEGV, "crashOverflow", true, "clone3", -1, true},
};

// The rows of one thread group of the report's call-stack table: the cells of each row
// (address, module, unit, class, procedure, line).
using Row = std::vector<std::string>;
using hj::test::reportStackRows;

int lineOf(const Row& row) {
    return row.size() > 5 && !row[5].empty() ? std::atoi(row[5].c_str()) : 0;
}

bool isGapRow(const Row& row) {
    return row[0].empty() && row[4].rfind("<", 0) == 0;
}

// "The frame above repeats N more times": N.
long long gapRepeats(const Row& row) {
    const std::size_t at = row[4].find("repeat");
    return at == std::string::npos ? -1 : std::atoll(row[4].c_str() + row[4].find(' ', at) + 1);
}

// Runs "capturedemo crash MODE --log DIR" and gives its report text; `status` its end.
std::string runMode(const Mode& mode, int& status, pid_t& child) {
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
    child = 0;
    status = 0;
    // The time its handling needs to read the names looked for.
    const std::string handlingTime = hj::test::handlingTimeForNames();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(handlingTime.c_str()));
    env.push_back(nullptr);
    const int spawned =
        posix_spawn(&child, HJ_CAPTUREDEMO, &actions, nullptr, const_cast<char**>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        child = 0;
        return {};
    }
    ::waitpid(child, &status, 0);
    const std::string text = readFile(dir / "capturedemo.elf");
    fs::remove_all(dir);
    return text;
}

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
    int status = 0;
    pid_t child = 0;
    const std::string text = runMode(mode, status, child);
    ASSERT_NE(child, 0);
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
    if (mode.overflow) {
        EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.5 Type +: StackOverflow\r\n")));
    }
    // The exception thread's rows: every frame stays, named or as its module and offset;
    // the first named frame of the demo is the routine; the last is the thread's start.
    const std::vector<Row> rows = reportStackRows(text, "Exception Thread");
    ASSERT_GE(rows.size(), 3u) << text;
    if (mode.firstAddress >= 0) {
        EXPECT_EQ(std::stoull(rows[0][0], nullptr, 16), static_cast<unsigned long long>(mode.firstAddress))
            << text;
    }
    const auto firstOwn =
        std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r[2] == "CrashDemo.cpp"; });
    ASSERT_NE(firstOwn, rows.end()) << text;
    EXPECT_EQ((*firstOwn)[4].rfind(std::string(mode.routine) + "(", 0), 0u) << text;
    EXPECT_NE(rows.back()[4].find(mode.outermost), std::string::npos) << text;
    int gaps = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (isGapRow(r)) {
            ++gaps;
            EXPECT_GT(gapRepeats(r), 1000) << r[4];
            continue;
        }
        // A frame outside any module (the bad pc) stands alone at the top.
        if (r[1].empty()) {
            EXPECT_EQ(i, 0u) << text;
            continue;
        }
        EXPECT_FALSE(r[4].empty()) << "a frame without a name shows its module and offset\n" << text;
    }
    EXPECT_EQ(gaps, mode.overflow ? 1 : 0) << text;
    if (std::string(mode.name) == "thread") {
        // std::thread's start routine in the C++ library, which nothing names: kept as
        // its module and offset.
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Row& r) {
            return r[1] == "libstdc++.so.6" && r[4].rfind("+0x", 0) == 0;
        })) << text;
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
    // The program's link time, from its map; its module row ends with its build id.
    EXPECT_TRUE(std::regex_search(text, std::regex("  1\\.5 Compilation Date *: [A-Z][a-z]{2}, [0-9]+ ")))
        << text.substr(0, 600);
    const std::string buildId =
        hj::test::runCommand("readelf -n '" + std::string(HJ_CAPTUREDEMO) + "'").output;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(buildId, id, std::regex("Build ID: ([0-9a-f]+)")));
    EXPECT_TRUE(
        std::regex_search(text, std::regex("\\|capturedemo +\\|[^\r\n]*\\|" + id[1].str() + "\\|\r\n")));
    if (mode.firstAddress == 0) {
        // A call through a null pointer: the address row stays empty, RIP shows the 0.
        EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.2 Address +: ?\r\n")));
        EXPECT_EQ(registerValue("RIP"), std::string(16, '0'));
        return;
    }
    std::smatch address;
    ASSERT_TRUE(std::regex_search(text, address, std::regex("  2\\.2 Address +: ([0-9A-F]{16})\r\n")));
    EXPECT_EQ(registerValue("RIP"), address[1].str());
    if (mode.firstAddress > 0) {
        EXPECT_EQ(std::stoull(address[1].str(), nullptr, 16),
                  static_cast<unsigned long long>(mode.firstAddress));
        EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.3 Module Name +: ?\r\n")))
            << "no module holds it";
    } else if (mode.needsOurSignalHandler) {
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
        // Named as the exception thread's stack is: the demo's line that started the thread,
        // below the inlined calls of the thread's constructor.
        const std::vector<Row> creator = reportStackRows(text, "Calling Thread");
        const auto start = std::find_if(creator.begin(), creator.end(), [](const Row& r) {
            return r[2] == "CrashDemo.cpp" && r[4].rfind("runCrashDemo(", 0) == 0;
        });
        ASSERT_NE(start, creator.end()) << text;
        if (std::string(mode.name) == "thread") {
            // The thread's constructor, inlined there, is in the header that holds it.
            ASSERT_NE(start, creator.begin()) << text;
            const Row& constructor = *(start - 1);
            EXPECT_EQ(constructor[3], "std::thread") << text;
            EXPECT_EQ(constructor[2], "std_thread.h") << text;
        }
        int from = 0;
        int to = 0;
        ASSERT_TRUE(routineLines("runCrashDemo", from, to));
        EXPECT_GE(lineOf(*start), from);
        EXPECT_LE(lineOf(*start), to);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashDemo, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

// A thread's stack and the stack of the thread that created it hold none of the capture
// layer's frames (its thread start and its pthread_create, through which every thread of the
// program starts), while the program's and the libraries' frames around them stay: the
// worker's start routine is followed by the C library's thread start, and the creator's
// stack begins where the program (or the C++ library for a std::thread) started it.
TEST(CrashDemoThreads, NoStackOfAWorkerOrItsCreatorShowsTheLayersFrames) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "one exception mode only under the sanitizer";
#endif
    const std::set<std::string> layer = hj::test::layerSourceFileNames();
    ASSERT_TRUE(layer.count("RaiseHooksLinux.cpp") && layer.count("CaptureApplication.cpp"));
    const struct {
        const Mode& mode;
        const char* startRoutine;  // the worker's frame just above the C library's thread start
        const char* startModule;   // and its module
        const char* creatorModule; // the module of the creator's first frame
    } cases[] = {
        {kModes[6], "pthreadMain(", "capturedemo", "capturedemo"},
        {kModes[5], "+0x", "libstdc++.so.6", "libstdc++.so.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.name);
        int status = 0;
        pid_t child = 0;
        const std::string text = runMode(c.mode, status, child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << text;
        const std::vector<Row> worker = reportStackRows(text, "Exception Thread");
        const std::vector<Row> creator = reportStackRows(text, "Calling Thread");
        ASSERT_GE(worker.size(), 3u) << text;
        ASSERT_GE(creator.size(), 2u) << text;
        for (const std::vector<Row>* rows : {&worker, &creator}) {
            for (const Row& r : *rows) {
                EXPECT_EQ(layer.count(r[2]), 0u) << "the layer's frame " << r[4] << " (" << r[2] << ")\n"
                                                 << text;
                EXPECT_EQ(r[4].find("threadTrampoline"), std::string::npos) << text;
            }
        }
        // The worker ends with its start routine, the C library's thread start and clone3.
        const Row& start = worker[worker.size() - 3];
        EXPECT_EQ(start[1], c.startModule) << text;
        EXPECT_EQ(start[4].rfind(c.startRoutine, 0), 0u) << text;
        EXPECT_EQ(worker[worker.size() - 2][1], "libc.so.6") << text;
        EXPECT_NE(worker.back()[4].find("clone3"), std::string::npos) << text;
        // The creator: from the frame that asked for the thread on.
        EXPECT_EQ(creator.front()[1], c.creatorModule) << text;
        EXPECT_TRUE(std::any_of(creator.begin(), creator.end(), [](const Row& r) {
            return r[2] == "CrashDemo.cpp" && r[4].rfind("runCrashDemo(", 0) == 0;
        })) << text;
    }
}

// --- gdb as the oracle ---

namespace {

struct GdbFrame {
    std::string name; // as gdb shows it, "??" when it knows none
    std::string file;
    int line = 0;
    bool tailCall = false; // not on the stack: gdb infers it from call-site information
};

// "(anonymous namespace)::crashNull", "crashNull()", "std::thread::_State_impl<...>::_M_run()":
// the routine's own name, without scope, template arguments and parameters.
std::string baseName(std::string name) {
    for (std::size_t at; (at = name.find("(anonymous namespace)::")) != std::string::npos;) {
        name.erase(at, 23);
    }
    std::string plain;
    int depth = 0;
    for (char c : name) {
        depth += c == '<' ? 1 : 0;
        if (depth == 0) {
            plain += c;
        }
        depth -= c == '>' && depth > 0 ? 1 : 0;
    }
    plain = plain.substr(0, plain.find('('));
    const std::size_t scope = plain.rfind("::");
    return scope == std::string::npos ? plain : plain.substr(scope + 2);
}

// The frames of gdb's "bt" lines: "#3  0x... in NAME (...) at FILE:LINE" (the address
// missing for inlined frames and some first frames, " from LIB" for frames without
// debug information).
std::vector<GdbFrame> gdbFrames(const std::string& output, const std::string& marker) {
    std::vector<GdbFrame> frames;
    std::istringstream lines(
        output.substr(output.find(marker) == std::string::npos ? 0 : output.find(marker)));
    std::string line;
    const std::regex frameLine("^#[0-9]+ +(0x[0-9a-f]+ in )?(.*)$");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, frameLine)) {
            if (!frames.empty() && line.rfind("#", 0) != 0 && line.find("Backtrace") == std::string::npos) {
                break;
            }
            continue;
        }
        std::string rest = m[2];
        GdbFrame frame;
        std::smatch at;
        if (std::regex_search(rest, at, std::regex(" at (\\S+):([0-9]+)$"))) {
            frame.file = at[1];
            frame.line = std::stoi(at[2]);
            rest = rest.substr(0, static_cast<std::size_t>(at.position(0)));
        } else if (std::regex_search(rest, at, std::regex(" from \\S+$"))) {
            rest = rest.substr(0, static_cast<std::size_t>(at.position(0)));
        }
        const std::size_t args = rest.rfind(" (");
        frame.name = args == std::string::npos ? rest : rest.substr(0, args);
        frames.push_back(frame);
    }
    return frames;
}

// gdb runs the demo and prints the faulting thread's backtrace at the signal (both ends
// of a deep one); the handler then goes on and writes its report.
std::string runUnderGdb(const Mode& mode, const std::string& logDir, bool deep) {
    std::string command = "env -u DEBUGINFOD_URLS gdb -batch -nx -ex 'set pagination off' -ex 'set width 0' "
                          "-ex 'set print frame-arguments none' -ex 'set debuginfod enabled off' -ex run "
                          "-ex 'echo @@BT\\n' ";
    command += deep ? "-ex 'bt 12' -ex 'echo @@BOTTOM\\n' -ex 'bt -12' "
                    : "-ex bt -ex 'echo @@FRAMES\\n' -ex 'frame apply all -q info frame' ";
    command += "-ex continue -ex continue --args '" + std::string(HJ_CAPTUREDEMO) + "' crash " + mode.name +
               " --log '" + logDir + "' < /dev/null";
    return hj::test::runCommand(command).output;
}

// Marks the frames that gdb's "info frame" calls tail call frames: a routine that jumped
// to the next one instead of calling it has no frame on the stack; gdb puts one in from
// the call sites' debug information.
void markTailCalls(const std::string& output, std::vector<GdbFrame>& frames) {
    const std::size_t from = output.find("@@FRAMES");
    if (from == std::string::npos) {
        return;
    }
    const std::string info = output.substr(from);
    const std::regex level("Stack level ([0-9]+), frame at");
    std::vector<std::pair<std::size_t, std::size_t>> starts; // level, position
    for (std::sregex_iterator it(info.begin(), info.end(), level), end; it != end; ++it) {
        starts.emplace_back(std::stoul((*it)[1]), static_cast<std::size_t>(it->position(0)));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t endAt = i + 1 < starts.size() ? starts[i + 1].second : info.size();
        const std::string block = info.substr(starts[i].second, endAt - starts[i].second);
        if (starts[i].first < frames.size() && block.find("tail call frame") != std::string::npos) {
            frames[starts[i].first].tailCall = true;
        }
    }
}

bool libcDebugInstalled() {
    std::string libc;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libc.so.6") != std::string::npos) {
            libc = line.substr(slash);
            break;
        }
    }
    const std::string id =
        hj::test::runCommand("readelf -n '" + libc + "' | sed -n 's/.*Build ID: //p'").output;
    return id.size() > 3 && fs::exists("/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" +
                                       id.substr(2, id.find_first_of("\r\n") - 2) + ".debug");
}

// A frame of the capture layer's own code, which reports leave out.
bool isLayerFrame(const GdbFrame& f) {
    return hj::capture::isLayerSourceFile(f.file);
}

// Report rows and gdb frames in order: each frame gdb names is a row of the same routine
// (and file and line, where gdb gives them: the row's unit is the file's name), in the
// same order; a row the report adds in between would be a frame gdb does not see. The
// capture layer's own frames are not rows.
void expectSameFrames(const std::vector<GdbFrame>& gdb, const std::vector<Row>& rows, std::size_t rowFrom,
                      const std::string& context) {
    std::size_t r = rowFrom;
    for (const GdbFrame& f : gdb) {
        if (f.tailCall || isLayerFrame(f)) {
            continue; // no frame on the stack to report, or the layer's own
        }
        ASSERT_LT(r, rows.size()) << "gdb's frame " << f.name << " is missing\n" << context;
        if (f.name == "??") {
            // gdb knows no name: the report shows the frame as module and offset.
            EXPECT_EQ(rows[r][4].rfind("+0x", 0), 0u) << context;
        } else {
            EXPECT_EQ(baseName(rows[r][4]), baseName(f.name)) << context;
            if (f.line != 0) {
                EXPECT_EQ(lineOf(rows[r]), f.line) << f.name << "\n" << context;
            }
            if (!f.file.empty()) {
                EXPECT_EQ(rows[r][2], f.file.substr(f.file.rfind('/') + 1)) << f.name << "\n" << context;
            }
        }
        ++r;
    }
}

class CrashDemoOracle : public ::testing::TestWithParam<Mode> {};

} // namespace

// The report's frames are gdb's: the same routines, files and lines in the same order, for every
// fault mode, down to the thread's start (libc's frames named when its debug package is
// installed, as gdb names them then).
TEST_P(CrashDemoOracle, ReportNamesTheFramesGdbShows) {
    const Mode& mode = GetParam();
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
    if (!libcDebugInstalled()) {
        GTEST_SKIP() << "libc6-dbg for the running C library is not installed (scripts/setup.sh installs it; "
                        "the archive may lag behind a libc6 update)";
    }
    const fs::path dir =
        fs::temp_directory_path() / ("hj_crashoracle_" + std::to_string(::getpid()) + "_" + mode.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string output = runUnderGdb(mode, dir.string(), mode.overflow);
    const std::string text = readFile(dir / "capturedemo.elf");
    fs::remove_all(dir);
    ASSERT_FALSE(text.empty()) << output;
    const std::vector<Row> rows = reportStackRows(text, "Exception Thread");
    const std::string context = output + "\n" + text;
    std::vector<GdbFrame> top = gdbFrames(output, "@@BT");
    ASSERT_FALSE(top.empty()) << output;
    markTailCalls(output, top);
    // A fault outside any code: gdb has no name for frame 0; the report's entry 0 is the
    // address, and the callers follow as gdb finds them.
    if (mode.firstAddress >= 0) {
        EXPECT_EQ(top[0].name, "??") << output;
        EXPECT_EQ(std::stoull(rows.at(0)[0], nullptr, 16),
                  static_cast<unsigned long long>(mode.firstAddress));
        top.erase(top.begin());
        expectSameFrames(top, rows, 1, context);
        return;
    }
    if (!mode.overflow) {
        expectSameFrames(top, rows, 0, context);
        return;
    }
    // A recursion: the report's rows with the repeated ones written out again are gdb's
    // frames: its top frames begin them, its bottom frames end them, and gdb counts as
    // many.
    const auto gap = std::find_if(rows.begin(), rows.end(), &isGapRow);
    ASSERT_NE(gap, rows.end()) << text;
    std::vector<Row> expanded(rows.begin(), gap);
    const std::size_t period = gap->at(4).find("the frame above") != std::string::npos
                                   ? 1
                                   : std::strtoul(gap->at(4).c_str() + 5, nullptr, 10);
    ASSERT_GE(expanded.size(), period);
    const std::vector<Row> repeated(expanded.end() - static_cast<std::ptrdiff_t>(period), expanded.end());
    for (long long i = 0; i < gapRepeats(*gap); ++i) {
        expanded.insert(expanded.end(), repeated.begin(), repeated.end());
    }
    expanded.insert(expanded.end(), gap + 1, rows.end());
    expectSameFrames(top, expanded, 0, context);
    const std::vector<GdbFrame> bottom = gdbFrames(output, "@@BOTTOM");
    ASSERT_EQ(bottom.size(), 12u) << output;
    const auto layerFrames =
        static_cast<std::size_t>(std::count_if(bottom.begin(), bottom.end(), &isLayerFrame));
    expectSameFrames(bottom, expanded, expanded.size() - (bottom.size() - layerFrames), context);
    // gdb numbers its frames from 0.
    const std::string afterBottom = output.substr(output.find("@@BOTTOM"));
    const std::regex number("\n#([0-9]+) ");
    std::size_t count = 0;
    for (std::sregex_iterator it(afterBottom.begin(), afterBottom.end(), number), end; it != end; ++it) {
        count = std::stoul((*it)[1]) + 1;
    }
    EXPECT_EQ(expanded.size() + layerFrames, count) << text;
}

INSTANTIATE_TEST_SUITE_P(SignalModes, CrashDemoOracle,
                         // The frames of the C library (abort), a bad pc and deep stacks; the
                         // other modes' frames are the program's own, checked above.
                         ::testing::Values(kModes[1], kModes[2], kModes[8], kModes[9], kModes[11]),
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
    std::string logFile;
    unsigned folderMode = 0; // of the log's folder, 0 when there is none
};

// Where the log goes: a folder that is there, one that is not there yet, one that cannot be
// made (a plain file stands where its parent should be).
enum class LogPlace { Present, New, Impossible };

DemoRun runDemo(const char* mode, rlim_t addressSpace = RLIM_INFINITY, LogPlace place = LogPlace::Present) {
    const fs::path dir =
        fs::temp_directory_path() / ("hj_crashdemo_" + std::to_string(::getpid()) + "_" + mode + "_run");
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path logFolder = dir;
    if (place == LogPlace::New) {
        logFolder = dir / "new" / "logs";
    } else if (place == LogPlace::Impossible) {
        std::ofstream(dir / "plain") << "a file where a folder should be";
        logFolder = dir / "plain" / "logs";
    }
    const std::string logDir = logFolder.string();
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
    run.log = readFile(logFolder / "capturedemo.elf");
    run.errors = readFile(errors);
    run.logFile = (logFolder / "capturedemo.elf").string();
    struct stat st {};
    run.folderMode = ::stat(logDir.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    fs::remove_all(dir);
    return run;
}

// A report as far as gathered can be named afterwards: every frame of its call stack
// names its module and either its procedure or its offset in the module, and the modules
// table lists the program with its folder and build id.
void expectResolvableAfterwards(const std::string& log) {
    const std::size_t stack = log.find("Call Stack Information:");
    const std::size_t modules = log.find("Modules Information:");
    ASSERT_NE(stack, std::string::npos) << log;
    ASSERT_NE(modules, std::string::npos) << log;
    const std::string table = log.substr(stack, modules - stack);
    const std::regex frame("\\|([0-9A-F]{16})\\|([^|]*)\\|[^|]*\\|[^|]*\\|([^|]*)\\|[^|]*\\|");
    int frames = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), frame); it != std::sregex_iterator();
         ++it) {
        ++frames;
        std::string module = (*it)[2];
        std::string where = (*it)[3];
        module.erase(module.find_last_not_of(' ') + 1);
        where.erase(where.find_last_not_of(' ') + 1);
        EXPECT_FALSE(module.empty()) << (*it)[0];
        EXPECT_FALSE(where.empty()) << "neither a procedure nor an offset: " << (*it)[0];
    }
    EXPECT_GE(frames, 2) << table;
    EXPECT_TRUE(std::regex_search(
        log.substr(modules),
        std::regex("\\|[0-9A-F]{16}\\|capturedemo *\\|[^\r\n]*\\|/[^|]*\\|[0-9a-f]{40} *\\|")))
        << log.substr(modules);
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

// The same with a log folder that is not there yet: the gathered report makes it (for the
// owner only) as the log itself would, and can be named afterwards.
TEST(CrashDemoHandlerFault, ALogFolderNotThereYetIsMadeForTheGatheredReport) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
    const DemoRun run = runDemo("handlerfault", RLIM_INFINITY, LogPlace::New);
    ASSERT_NE(run.status, -1) << "still running after a minute";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_EQ(run.folderMode, 0700u) << run.errors;
    EXPECT_TRUE(std::regex_search(run.log, std::regex("  2\\.5 Type +: SIGSEGV\r\n")))
        << run.log << run.errors;
    EXPECT_NE(run.log.find("crashBeforeHandlerFault"), std::string::npos) << run.log;
    expectResolvableAfterwards(run.log);
    EXPECT_NE(run.errors.find("; the report as far as gathered is in " + run.logFile), std::string::npos)
        << run.errors;
}

// Nowhere to write the report: stderr says so, why, and gives the stack as module + offset.
TEST(CrashDemoHandlerFault, WhenNoReportCanBeWrittenStderrSaysSoAndGivesTheStack) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
    const DemoRun run = runDemo("handlerfault", RLIM_INFINITY, LogPlace::Impossible);
    ASSERT_NE(run.status, -1) << "still running after a minute";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_NE(run.errors.find("; no report could be written to " + run.logFile + " (Not a directory)"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(std::regex_search(run.errors, std::regex("\n  [0-9A-F]{16} capturedemo\\+0x[0-9A-F]+\n")))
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

// `capturedemo --help` lists every command and every crash mode; the modes it lists are
// the ones `crash` takes, and the ones this test runs.
TEST(CrashDemoHelp, ListsTheCommandsAndTheCrashModes) {
    const auto help = hj::test::runCommand("'" HJ_CAPTUREDEMO "' --help");
    ASSERT_EQ(help.exitCode, 0) << help.output;
    const std::vector<std::string> commands{"[modules] [processes] [options]",
                                            "report xml",
                                            "report zip",
                                            "report send",
                                            "stack",
                                            "disasm",
                                            "crash",
                                            "leak",
                                            "hang"};
    for (const std::string& command : commands) {
        EXPECT_NE(help.output.find("  capturedemo " + command), std::string::npos) << command << "\n"
                                                                                   << help.output;
    }
    // "  NAME   what it does" under the modes' heading.
    const auto listedModes = [](const std::string& text) {
        std::vector<std::string> modes;
        const std::size_t from = text.find("MODE");
        std::istringstream lines(
            text.substr(from == std::string::npos ? text.size() : text.find('\n', from)));
        const std::regex row("^  ([a-z]+) +[a-z].*");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, row)) {
                modes.push_back(m[1]);
            }
        }
        return modes;
    };
    std::vector<std::string> expected;
    for (const Mode& mode : kModes) {
        expected.push_back(mode.name);
    }
    expected.push_back("handlerfault");
    expected.push_back("exitfault");
    const std::size_t modesHeading = help.output.rfind("MODE");
    std::vector<std::string> listed =
        listedModes(modesHeading == std::string::npos ? std::string() : help.output.substr(modesHeading));
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << help.output;

    const auto wrongMode = hj::test::runCommand("'" HJ_CAPTUREDEMO "' crash nosuchmode --log /nonexistent");
    EXPECT_EQ(wrongMode.exitCode, 2);
    std::vector<std::string> taken = listedModes(wrongMode.output);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, expected) << wrongMode.output;

    const auto unknown = hj::test::runCommand("'" HJ_CAPTUREDEMO "' nosuchcommand");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("capturedemo crash MODE --log DIR"), std::string::npos) << unknown.output;
}

// Under memory pressure, with a log folder not there yet: whatever the handling could not
// read, the report is written, with the stack as module + offset (or named) and the
// modules table, in the folder made for it.
TEST(CrashDemoMemoryPressure, ANewLogFolderGetsAReportThatCanBeNamedAfterwards) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit gives";
#endif
    for (const rlim_t kb : {120000, 200000}) {
        SCOPED_TRACE(std::to_string(kb) + " KB of address space");
        const DemoRun run = runDemo("null", kb * 1024UL, LogPlace::New);
        ASSERT_NE(run.status, -1) << "still handling the fault after a minute";
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        EXPECT_EQ(run.folderMode, 0700u) << run.errors;
        EXPECT_TRUE(std::regex_search(run.log, std::regex("  2\\.5 Type +: SIGSEGV\r\n")))
            << run.log << run.errors;
        expectResolvableAfterwards(run.log);
    }
}
