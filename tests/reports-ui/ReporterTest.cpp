// The Reporter program as the capture layer uses it: started by a frozen capturedemo's
// watchdog (ending or restarting it) and by capturedemo's leak report at exit. The
// reporter's test hook answers its dialogs (HJ_REPORTER_ANSWER) and records what they
// showed (HJ_REPORTER_RECORD).
#include "capture/Sanitizer.h"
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
                      std::to_string(6000 * kSlow), "--log", dir.path().string(), "--reporter", HJ_REPORTER,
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
    const int status = waitFor(frozen, 9s * kSlow);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "the demo was not ended\n" << demo.output();
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    ASSERT_TRUE(eventually([&] { return demo.recorded().find("done=") != std::string::npos; }, 3s * kSlow));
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
// the copy that reaches the cap; that copy freezes too and is only ended.
TEST(Reporter, RestartEndsTheFrozenCopyFirstThenStartsItAgainUntilTheCap) {
    FrozenDemo demo;
    const pid_t first = demo.run(2, 2);
    ASSERT_GT(first, 0);
    const int status = waitFor(first, 9s * kSlow);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "the demo was not ended\n" << demo.output();
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    ASSERT_TRUE(eventually([&] { return linesOf(demo.recorded(), "done=").size() == 2; }, 9s * kSlow))
        << demo.recorded() << demo.output();
    EXPECT_EQ(linesOf(demo.recorded(), "done="),
              (std::vector<std::string>{"done=ended and restarted", "done=ended"}));
    const auto starts = linesOf(hj::test::readFile(demo.starts), "pid=");
    ASSERT_EQ(starts.size(), 2u) << hj::test::readFile(demo.starts);
    EXPECT_EQ(field(starts[0], "pid"), std::to_string(first));
    EXPECT_EQ(field(starts[1], "args"), field(starts[0], "args")) << "started as the frozen copy was";
    EXPECT_EQ(field(starts[1], "restart-count"), "3");
    EXPECT_EQ(field(starts[1], "predecessor"), std::to_string(first));
    EXPECT_EQ(field(starts[1], "predecessor-running"), "0") << "the frozen copy had ended first";
    const pid_t second = std::atoi(field(starts[1], "pid").c_str());
    EXPECT_TRUE(eventually([&] { return ended(second); }, 3s * kSlow))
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
    const int status = waitFor(demo, 5s * kSlow);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << hj::test::readFile(dir.file("output.txt"));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ofstream(dir.file("go")) << "";

    ASSERT_TRUE(
        eventually([&] { return hj::test::readFile(record).find("done=") != std::string::npos; }, 8s * kSlow))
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
