// The Reporter program as the capture layer uses it: started by a frozen capturedemo's
// watchdog (ending or restarting it) and by capturedemo's leak report at exit. The
// reporter's test hook answers its dialogs (HJ_REPORTER_ANSWER) and records what they
// showed (HJ_REPORTER_RECORD).
#include "capture/Sanitizer.h"
#include "support/FifoInPlace.h"
#include "support/HandlingTime.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Under AddressSanitizer the demo reads its debug information about six times slower
// (14 s for the leak demo here): every wait and the demo's freeze grow by this much.
#if defined(HJ_ASAN)
constexpr int kSlow = 6;
#else
constexpr int kSlow = 1;
#endif

// Starts `args` with this environment, less any restart variables, plus `extra`; output
// goes to `output`.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            const std::string& output) {
    std::vector<std::string> env;
    const auto givenHere = [&](const char* entry) {
        for (const auto& x : extra) {
            const std::size_t name = x.find('=') + 1;
            if (std::strncmp(entry, x.c_str(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "HJ_RESTART_", 11) != 0 && std::strncmp(*e, "HJ_REPORTER_", 12) != 0 &&
            !givenHere(*e)) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    // The reports' names are what the tests read: on a busy machine an instrumented build
    // needs more time to read them than the program's own bound gives.
    env.push_back(hj::test::handlingTimeForNames());
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the child; its wait status, or -1 when it still ran after `limit` (it is then
// killed).
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<std::string> linesOf(const std::string& text, const std::string& prefix = {}) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + key.size() + 1;
    return key == "args" ? line.substr(from) : line.substr(from, line.find(' ', from) - from);
}

// Ended, or only a zombie left (the restarted copy is not our child).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(") ");
    return close == std::string::npos || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

// A frozen capturedemo: its GUI thread blocks for six seconds half a second after the
// start, with a watchdog time-out of half a second; the reporter answers "terminate".
struct FrozenDemo {
    hj::test::ScratchDir dir;
    std::string record = dir.file("record.txt");
    std::string starts = dir.file("capturedemo-starts.log");

    ~FrozenDemo() {
        // Whatever a failed test left running, by the ids the copies wrote.
        for (const auto& line : linesOf(hj::test::readFile(starts), "pid=")) {
            const pid_t pid = std::atoi(field(line, "pid").c_str());
            if (pid > 0 && !ended(pid)) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    pid_t run(int terminateAction, int restartCount) {
        return start({HJ_CAPTUREDEMO, "hang", "--timeout-ms", "500", "--block-ms",
                      std::to_string(20000 * kSlow), "--log", dir.path().string(), "--reporter", HJ_REPORTER,
                      "--terminate-action", std::to_string(terminateAction)},
                     {"HJ_REPORTER_ANSWER=terminate", "HJ_REPORTER_RECORD=" + record,
                      "HJ_RESTART_COUNT=" + std::to_string(restartCount)},
                     dir.file("output.txt"));
    }
    std::string recorded() const { return hj::test::readFile(record); }
    std::string output() const { return hj::test::readFile(dir.file("output.txt")); }
};

} // namespace

TEST(Reporter, EndsAFrozenProgramWhenTheClerkAsks) {
    FrozenDemo demo;
    const pid_t frozen = demo.run(1, 0);
    ASSERT_GT(frozen, 0);
    const int status = waitFor(frozen, 30s * kSlow);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "the demo was not ended\n" << demo.output();
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    ASSERT_TRUE(eventually([&] { return demo.recorded().find("done=") != std::string::npos; }, 10s * kSlow));
    const std::string shown = demo.recorded();
    EXPECT_NE(shown.find("message=The application seems to be frozen.\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("offers=&Terminate\n"), std::string::npos) << shown;
    EXPECT_NE(
        shown.find("group=Exception Thread: ID=" + std::to_string(frozen) + "; Priority=Normal; [Main]"),
        std::string::npos)
        << shown;
    // The demo's report is of the full form: the unit, the class and the procedure apart.
    EXPECT_NE(shown.find("|HangDemo.cpp|hj::capturedemo|blockGuiThread(int)|"), std::string::npos) << shown;
    EXPECT_EQ(linesOf(shown, "done="), std::vector<std::string>{"done=ended"});
    EXPECT_EQ(linesOf(hj::test::readFile(demo.starts), "pid=").size(), 1u) << "ended, not restarted";
}

// The demo starts as the second quick restart in a row: the reporter ends it and starts
// the copy that reaches the cap; that copy freezes too, is offered only its end, and is
// ended.
TEST(Reporter, RestartEndsTheFrozenCopyFirstThenStartsItAgainUntilTheCap) {
    FrozenDemo demo;
    const pid_t first = demo.run(2, 2);
    ASSERT_GT(first, 0);
    const int status = waitFor(first, 30s * kSlow);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "the demo was not ended\n" << demo.output();
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    ASSERT_TRUE(eventually([&] { return linesOf(demo.recorded(), "done=").size() == 2; }, 20s * kSlow))
        << demo.recorded() << demo.output();
    EXPECT_EQ(linesOf(demo.recorded(), "done="),
              (std::vector<std::string>{"done=ended and restarted", "done=ended"}));
    EXPECT_EQ(linesOf(demo.recorded(), "offers="),
              (std::vector<std::string>{"offers=&Restart", "offers=&Terminate"}))
        << "the copy that reached the cap is offered only what comes: its end";
    const auto starts = linesOf(hj::test::readFile(demo.starts), "pid=");
    ASSERT_EQ(starts.size(), 2u) << hj::test::readFile(demo.starts);
    EXPECT_EQ(field(starts[0], "pid"), std::to_string(first));
    EXPECT_EQ(field(starts[1], "args"), field(starts[0], "args")) << "started as the frozen copy was";
    EXPECT_EQ(field(starts[1], "restart-count"), "3");
    EXPECT_EQ(field(starts[1], "predecessor"), std::to_string(first));
    EXPECT_EQ(field(starts[1], "predecessor-running"), "0") << "the frozen copy had ended first";
    const pid_t second = std::atoi(field(starts[1], "pid").c_str());
    EXPECT_TRUE(eventually([&] { return ended(second); }, 10s * kSlow))
        << "the restarted copy froze and was ended";
}

TEST(Reporter, TheLeakListOfAnEndedProgramShowsThePlantedFunctionsGroup) {
    hj::test::ScratchDir dir;
    // The reporter starts once the demo has ended: the program does not wait for it.
    const std::string wrapper = dir.file("reporter.sh");
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "echo \"$2\" > '" << dir.file("leak-file.txt") << "'\n"
                           << "for i in $(seq 200); do [ -e '" << dir.file("go") << "' ] && exec '"
                           << HJ_REPORTER << "' \"$@\"; sleep 0.05; done\nexit 1\n";
    ::chmod(wrapper.c_str(), 0700);
    const std::string record = dir.file("record.txt");
    const pid_t demo = start({HJ_CAPTUREDEMO, "leak", "--log", dir.path().string(), "--reporter", wrapper},
                             {"HJ_REPORTER_ANSWER=ok", "HJ_REPORTER_RECORD=" + record,
                              "ASAN_OPTIONS=detect_leaks=0"}, // it leaks on purpose: ours reports it
                             dir.file("output.txt"));
    ASSERT_GT(demo, 0);
    const int status = waitFor(demo, 20s * kSlow);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << hj::test::readFile(dir.file("output.txt"));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ofstream(dir.file("go")) << "";

    ASSERT_TRUE(eventually([&] { return hj::test::readFile(record).find("done=") != std::string::npos; },
                           20s * kSlow))
        << hj::test::readFile(dir.file("output.txt"));
    const std::string shown = hj::test::readFile(record);
    EXPECT_NE(shown.find("message=Memory Leak: Total size=120 - Count=3\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("offers=\n"), std::string::npos) << "nothing to end: " << shown;
    EXPECT_EQ(linesOf(shown, "group="),
              std::vector<std::string>{"group=Memory Leak: Type=Data; Total size=120; Count=3"})
        << shown;
    const auto rows = linesOf(shown, "row=");
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find("|capturedemo|LeakDemo.cpp|hj::capturedemo|leakPrintRecords()|"),
              std::string::npos)
        << shown;
    std::string leakFile = hj::test::readFile(dir.file("leak-file.txt"));
    leakFile.erase(leakFile.find_last_not_of('\n') + 1);
    ASSERT_FALSE(leakFile.empty());
    EXPECT_FALSE(std::filesystem::exists(leakFile)) << "the reporter removes the leak list it read";
}

namespace {

// The id of a process of ours that has ended: nothing of it is left to end or read.
pid_t endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// A copy of the Reporter program in a folder of its own (the program beside it is that
// folder's), and the hand-over files a program gives it there.
struct HandOver {
    hj::test::ScratchDir dir;
    std::string reporter = dir.file("Reporter");
    std::string record = dir.file("record.txt");
    pid_t pid = endedProcessId();

    HandOver() { std::filesystem::copy_file(HJ_REPORTER, reporter); }

    // The fields of a hand-over followed by the report, as the program writes them.
    std::string text(const std::string& fields) const {
        return fields + "class=EAccessViolation\nmessage=打印时出错\n[report]\nException:\n  2.6 Message: "
                        "打印时出错\n";
    }
    std::string write(const std::string& name, const std::string& contents, mode_t mode = 0600) const {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << contents;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Reporter --frozen PID --report FILE, answering "terminate"; its wait status (-1 when it
    // ran past the bound) and what it wrote.
    int run(const std::string& file, std::string& output) const {
        const pid_t reporterPid =
            start({reporter, "--frozen", std::to_string(pid), "--report", file},
                  {"HJ_REPORTER_ANSWER=terminate", "HJ_REPORTER_RECORD=" + record}, dir.file("output.txt"));
        const int status = waitFor(reporterPid, 30s * kSlow);
        output = hj::test::readFile(dir.file("output.txt"));
        std::filesystem::remove(dir.file("output.txt"));
        return status;
    }
    std::string recorded() const { return hj::test::readFile(record); }
};

} // namespace

// The hand-over file lies in a folder others may write: Reporter believes it only as the
// program writes it (a regular file of this user, mode 0600, one name, reached without a
// link, of bounded size, with whole numbers and no NUL in its fields), says why on stderr
// and leaves a refused file where it is.
TEST(Reporter, TheHandOverFileIsBelievedOnlyAsTheProgramWritesIt) {
    struct Case {
        const char* name;
        std::function<std::string(HandOver&)> make; // the path handed over
        bool staysBehind;                           // refused unread: left where it is
    };
    const std::string good = "pid=%PID%\naction=1\n";
    const auto withPid = [](const HandOver& h, std::string fields) {
        const std::size_t at = fields.find("%PID%");
        if (at != std::string::npos) {
            fields.replace(at, 5, std::to_string(h.pid));
        }
        return h.text(fields);
    };
    const Case cases[] = {
        {"a link to a good file",
         [&](HandOver& h) {
             const std::string target = h.write("target", withPid(h, good));
             std::filesystem::create_symlink(target, h.dir.file("link"));
             return h.dir.file("link");
         },
         true},
        {"readable by others", [&](HandOver& h) { return h.write("open", withPid(h, good), 0644); }, true},
        {"a second name",
         [&](HandOver& h) {
             const std::string first = h.write("first", withPid(h, good));
             std::filesystem::create_hard_link(first, h.dir.file("second"));
             return h.dir.file("second");
         },
         true},
        {"too big",
         [&](HandOver& h) {
             const std::string big = h.write("big", withPid(h, good));
             std::filesystem::resize_file(big, (std::uintmax_t(64) << 20) + 1);
             return big;
         },
         true},
        {"a pid with letters after it",
         [&](HandOver& h) { return h.write("pid", withPid(h, "pid=%PID%abc\n")); }, false},
        {"a pid no process can have", [&](HandOver& h) { return h.write("range", h.text("pid=99999999\n")); },
         false},
        {"an action out of range",
         [&](HandOver& h) { return h.write("action", withPid(h, "pid=%PID%\naction=7\n")); }, false},
        {"a NUL in a field",
         [&](HandOver& h) { return h.write("nul", withPid(h, std::string("pid=%PID%\nclass=E\0x\n", 20))); },
         false},
        {"a NUL in the program to restart",
         [&](HandOver& h) {
             return h.write("exe", withPid(h, "ending=1\nrestart-exe=" + h.dir.file("Brevanta") +
                                                  "%00/../evil\npid=%PID%\naction=2\n"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOver h;
        const std::string file = c.make(h);
        std::string output;
        const int status = h.run(file, output);
        ASSERT_NE(status, -1) << "Reporter did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
        EXPECT_NE(output.find(file), std::string::npos) << "stderr names the file: " << output;
        EXPECT_EQ(h.recorded().find("dialog="), std::string::npos) << "nothing was shown: " << h.recorded();
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(file)), c.staysBehind);
    }

    HandOver h;
    hj::test::FifoInPlace fifo(h.dir.file("fifo"));
    ASSERT_TRUE(fifo.made());
    std::string output;
    const int status = h.run(fifo.path(), output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_FALSE(fifo.waitedOn()) << "Reporter waited on the pipe";
    EXPECT_TRUE(std::filesystem::exists(fifo.path()));

    if (::geteuid() == 0) {
        // Written by another user (root here can make one).
        HandOver other;
        const std::string theirs = other.write("theirs", withPid(other, good));
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_EQ(WEXITSTATUS(other.run(theirs, output)), 1) << output;
        EXPECT_NE(output.find("另一个用户"), std::string::npos) << output;
        EXPECT_TRUE(std::filesystem::exists(theirs));
    }
}

// A program that ended after a fault handed over its restart: Reporter starts only the
// program itself (here gone before it could be read, so the program beside Reporter),
// without the arguments handed over, in its own folder, never one the file names elsewhere,
// and never with the loader variables of the file.
TEST(Reporter, ARestartStartsOnlyTheProgramBesideItNeverWhatTheFileNames) {
    // A program that writes down its environment, its arguments and its folder.
    const auto script = [](const std::string& path) {
        std::ofstream(path) << "#!/bin/sh\nenv > '" << path << ".env'\nprintf '%s\\n' \"$@\" > '" << path
                            << ".args'\npwd > '" << path << ".cwd'\n";
        ::chmod(path.c_str(), 0700);
    };
    const auto handOver = [](const HandOver& h, const std::string& exe) {
        return h.text(
            "ending=1\nrestart-exe=" + exe + "\nrestart-dir=/" + "\nrestart-arg=" + exe +
            "\nrestart-arg=alpha\nrestart-arg=第二 个参数\n" +
            "restart-env=LD_PRELOAD=/nonexistent/evil.so\nrestart-env=LD_LIBRARY_PATH=/nonexistent\n" +
            "restart-env=HJ_RESTART_COUNT=01\nrestart-env=HJ_RESTART_WAIT=" + std::to_string(h.pid) +
            ":0\npid=" + std::to_string(h.pid) + "\naction=2\n");
    };
    {
        SCOPED_TRACE("a program elsewhere, and a link beside Reporter to it");
        for (const bool throughLink : {false, true}) {
            HandOver h;
            std::filesystem::create_directory(h.dir.path() / "elsewhere");
            const std::string evil = h.dir.file("elsewhere/Brevanta");
            script(evil);
            std::string named = evil;
            if (throughLink) {
                named = h.dir.file("Brevanta");
                std::filesystem::create_symlink(evil, named);
            }
            std::string output;
            const int status = h.run(h.write("hand-over", handOver(h, named)), output);
            ASSERT_NE(status, -1) << output;
            std::this_thread::sleep_for(500ms); // what Reporter might have started, it started by now
            EXPECT_FALSE(std::filesystem::exists(evil + ".args")) << "the file's program was started";
            EXPECT_NE(h.recorded().find("done=failed: "), std::string::npos) << h.recorded() << output;
        }
    }
    HandOver h;
    const std::string beside = h.dir.file("Brevanta");
    script(beside);
    std::string output;
    const int status = h.run(h.write("hand-over", handOver(h, beside)), output);
    ASSERT_NE(status, -1) << output;
    EXPECT_NE(h.recorded().find("done=restarted"), std::string::npos) << h.recorded() << output;
    ASSERT_TRUE(eventually([&] { return !hj::test::readFile(beside + ".args").empty(); }, 10s))
        << "the program beside Reporter was not started";
    EXPECT_EQ(hj::test::readFile(beside + ".args"), "\n") << "none of the arguments the file names";
    ASSERT_TRUE(eventually([&] { return !hj::test::readFile(beside + ".cwd").empty(); }, 10s));
    EXPECT_EQ(hj::test::readFile(beside + ".cwd"), std::filesystem::canonical(h.dir.path()).string() + "\n")
        << "its own folder, not the one the file names";
    const std::string environment = hj::test::readFile(beside + ".env");
    EXPECT_EQ(environment.find("/nonexistent"), std::string::npos) << environment;
    EXPECT_NE(environment.find("HJ_RESTART_COUNT=1\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("HJ_RESTART_WAIT="), std::string::npos)
        << "nothing to wait for: the copy was gone before it could be read\n"
        << environment;
}

namespace {

// Clock ticks after boot at which process `pid` started (field 22 of its stat line).
unsigned long long startTimeOf(pid_t pid) {
    const std::string text = hj::test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(") ");
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            return std::stoull(field);
        }
    }
    return 0;
}

// A process of the test's own, started in `folder`, until the object goes.
struct Running {
    pid_t pid = -1;
    Running(const std::vector<std::string>& args, const std::string& folder) {
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Running() { end(); }
    // Still running (not ended, and not only waiting to be collected).
    bool runs() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// The starts that the stand-in program `file` wrote down (RestartTarget.cpp), but the one
// of process `except`: per start its "cwd=", "arg=" and "env=" lines.
std::vector<std::vector<std::string>> startsOf(const std::string& file, pid_t except = 0) {
    std::vector<std::vector<std::string>> starts;
    const std::filesystem::path path(file);
    const std::string prefix = path.filename().string() + ".started.";
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find(".tmp") == std::string::npos &&
            name != prefix + std::to_string(except)) {
            starts.push_back(linesOf(hj::test::readFile(entry.path().string())));
        }
    }
    return starts;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

} // namespace

// Whatever process and program a hand-over file names, Reporter ends or starts only the
// program itself ("Brevanta" beside it here; it was started for no program): a live process
// is ended only when it runs that program, its arguments and folder are taken only from
// /proc while that program ran (with the start time handed over), else the program starts
// without arguments in its own folder; "Upgrader" and any other file never start.
TEST(Reporter, ARestartEndsOrStartsOnlyTheProgramItself) {
    enum class Live { None, OtherProgram, TheProgram };
    enum class Start { Zero, Right, Wrong };
    struct Case {
        const char* name;
        Live live;
        bool ending;     // the program ends by itself (a fault) and handed over its restart
        const char* exe; // what the file names to restart
        Start start;     // the start time of HJ_RESTART_WAIT
        bool liveEnds;   // the test ends the live process once Reporter has read it
        // expected
        bool liveSurvives;
        int startsBeside;       // starts of "Brevanta" beside Reporter
        bool argumentsFromProc; // the live process's arguments and folder, else none and its own
        const char* done;
    };
    const Case cases[] = {
        {"an ended program naming Upgrader", Live::None, true, "Upgrader", Start::Zero, false, true, 0, false,
         "done=failed: "},
        {"an ended program naming itself with arguments and a folder", Live::None, true, "Brevanta",
         Start::Zero, false, true, 1, false, "done=restarted"},
        {"a frozen program that is another program of the user", Live::OtherProgram, false, "Brevanta",
         Start::Right, false, true, 0, false, "done=left running"},
        {"an ending program that is another program of the user", Live::OtherProgram, true, "Brevanta",
         Start::Right, false, true, 1, false, "done=restarted"},
        {"the program, started at another time than handed over", Live::TheProgram, true, "Brevanta",
         Start::Wrong, false, true, 1, false, "done=restarted"},
        {"the program, with a start time of 0 handed over", Live::TheProgram, true, "Brevanta", Start::Zero,
         false, true, 1, false, "done=restarted"},
        {"the program, ending after Reporter read it", Live::TheProgram, true, "Brevanta", Start::Right, true,
         false, 1, true, "done=restarted"},
        {"the program, frozen", Live::TheProgram, false, "Brevanta", Start::Right, false, false, 1, true,
         "done=ended and restarted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOver h;
        const std::string program = h.dir.file("Brevanta");
        const std::string upgrader = h.dir.file("Upgrader");
        std::filesystem::copy_file(HJ_RESTART_TARGET, program);
        std::filesystem::copy_file(HJ_RESTART_TARGET, upgrader);
        std::filesystem::create_directory(h.dir.path() / "work");
        const std::string work = std::filesystem::canonical(h.dir.path() / "work").string();
        std::unique_ptr<Running> live;
        if (c.live == Live::OtherProgram) {
            live = std::make_unique<Running>(std::vector<std::string>{"/bin/sleep", "600"}, work);
        } else if (c.live == Live::TheProgram) {
            live = std::make_unique<Running>(
                std::vector<std::string>{program, "--stay", "alpha", "第二 个参数"}, work);
        }
        if (live) {
            ASSERT_GT(live->pid, 0);
            h.pid = live->pid;
            // Running the program's file (its own start written down) before it is handed over.
            ASSERT_TRUE(
                eventually([&] { return c.live != Live::TheProgram || startsOf(program).size() == 1; }, 10s));
        }
        const pid_t livePid = live ? live->pid : 0;
        const unsigned long long liveStart = live ? startTimeOf(livePid) : 0;
        const unsigned long long handedStart = c.start == Start::Zero    ? 0
                                               : c.start == Start::Right ? liveStart
                                                                         : liveStart + 1;
        std::string fields = "pid=" + std::to_string(h.pid) + "\naction=2\n";
        if (c.ending) {
            fields = "ending=1\nrestart-exe=" + h.dir.file(c.exe) +
                     "\nrestart-dir=/\nrestart-arg=" + h.dir.file(c.exe) +
                     "\nrestart-arg=from the file\nrestart-env=LD_PRELOAD=/nonexistent/evil.so\n" +
                     "restart-env=HJ_RESTART_COUNT=01\nrestart-env=HJ_RESTART_WAIT=" + std::to_string(h.pid) +
                     ":" + std::to_string(handedStart) + "\n" + fields;
        }
        const std::string file = h.write("hand-over", h.text(fields));
        const pid_t reporter = start({h.reporter, "--frozen", std::to_string(h.pid), "--report", file},
                                     {"HJ_REPORTER_ANSWER=terminate", "HJ_REPORTER_RECORD=" + h.record},
                                     h.dir.file("output.txt"));
        ASSERT_GT(reporter, 0);
        if (c.liveEnds) {
            // Reporter has read the program from /proc once it has taken the file.
            ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(file); }, 30s * kSlow));
            live->end();
        }
        const int status = waitFor(reporter, 60s * kSlow);
        const std::string output = hj::test::readFile(h.dir.file("output.txt"));
        ASSERT_NE(status, -1) << output;
        EXPECT_NE(h.recorded().find(c.done), std::string::npos) << h.recorded() << output;
        if (live && !c.liveEnds) {
            EXPECT_EQ(live->runs(), c.liveSurvives) << h.recorded();
        }
        if (c.live == Live::OtherProgram && !c.ending) {
            EXPECT_NE(h.recorded().find("offers=\n"), std::string::npos)
                << "nothing of the program's to end: " << h.recorded();
        }
        // What Reporter started it started by the time it ended; a started copy writes down
        // its start at once.
        std::vector<std::vector<std::string>> starts;
        eventually(
            [&] {
                starts = startsOf(program, livePid);
                return int(starts.size()) >= c.startsBeside;
            },
            c.startsBeside > 0 ? 10s : 500ms);
        EXPECT_TRUE(startsOf(upgrader).empty()) << "Upgrader was started";
        EXPECT_EQ(int(starts.size()), c.startsBeside);
        if (int(starts.size()) != c.startsBeside || c.startsBeside == 0) {
            continue;
        }
        const std::vector<std::string>& started = starts.front();
        const std::vector<std::string> env = withPrefix(started, "env=");
        for (const std::string& e : env) {
            EXPECT_EQ(e.find("/nonexistent"), std::string::npos) << e;
        }
        if (c.argumentsFromProc) {
            EXPECT_EQ(withPrefix(started, "arg="),
                      (std::vector<std::string>{"--stay", "alpha", "第二 个参数"}));
            EXPECT_EQ(withPrefix(started, "cwd="), std::vector<std::string>{work});
            EXPECT_NE(std::find(env.begin(), env.end(),
                                "HJ_RESTART_WAIT=" + std::to_string(h.pid) + ":" + std::to_string(liveStart)),
                      env.end());
        } else {
            EXPECT_EQ(withPrefix(started, "arg="), std::vector<std::string>{})
                << "none of the file's arguments";
            EXPECT_EQ(withPrefix(started, "cwd="),
                      std::vector<std::string>{std::filesystem::canonical(h.dir.path()).string()})
                << "its own folder";
            for (const std::string& e : env) {
                EXPECT_NE(e.rfind("HJ_RESTART_WAIT=", 0), 0u) << "a copy that was not the program's: " << e;
            }
        }
    }
}
