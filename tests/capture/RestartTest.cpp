/*
 * Tests restarting a program: the probe started below restarts itself, and the two copies' reports
 * must agree on arguments and starting folder, with the new copy having waited for the old one.
 * The first copy must exit with code 1; the second writes a temporary file and renames it, so the
 * polling loop sees either a complete report or none. Further tests cover the wait with and
 * without a predecessor and the restart fields handed to the reporter program, which must read
 * back unchanged even with line breaks, "%" and "=" in values.
 */
#include "capture/Restart.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Returns the lines of a file without their line ends; a missing file gives no lines.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Starts the probe, which restarts itself; compares what both copies report.
void checkRestart(bool crashPath) {
    hj::test::ScratchDir dir;
    const std::string out = dir.file("probe");
    const std::string start = dir.file("start folder");
    ASSERT_EQ(::mkdir(start.c_str(), 0755), 0);

    // Arguments with a space, non-ASCII text and an empty string, each of which must reach the
    // restarted copy unchanged.
    std::vector<std::string> args = {HJ_RESTART_PROBE, "alpha", "two words", "票据", ""};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HJ_PROBE_OUT=" + out};
    if (crashPath) {
        env.push_back("HJ_PROBE_CRASHPATH=1");
    }
    // An inherited wait variable is left out, or the first copy would act as a restarted one and
    // wait for a predecessor.
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("HJ_RESTART_WAIT=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The first copy starts in a folder whose name contains a space; the probe then changes to "/"
    // before restarting, so the second copy's folder shows that the restart uses the starting
    // folder.
    posix_spawn_file_actions_addchdir_np(&actions, start.c_str());
    pid_t first = 0;
    ASSERT_EQ(::posix_spawn(&first, HJ_RESTART_PROBE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 1) << "the old copy ends with exit code 1";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 seconds; on time-out the line-count check below reports that the
    // restarted copy never wrote its report.
    while (::access((out + ".2").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto before = readLines(out + ".1");
    const auto after = readLines(out + ".2");
    // Four fixed lines (pid, folder, waited, leftover) precede one line for each argument.
    ASSERT_EQ(before.size(), 4 + args.size());
    ASSERT_EQ(after.size(), before.size()) << "the restarted copy did not report";
    EXPECT_EQ(before[0], std::to_string(first));
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(before[1], start);
    EXPECT_EQ(after[1], start) << "started in the folder of the first start";
    EXPECT_EQ(after[2], "waited=1");
    EXPECT_EQ(after[3], "leftover=0") << "the wait variable is not passed on";
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(before[4 + i], args[i]);
        EXPECT_EQ(after[4 + i], args[i]);
    }
}

} // namespace

TEST(Restart, NewCopyGetsTheSameArgumentsAndFolderAndWaits) {
    checkRestart(false);
}

// From the crash path: prepared at start, it restarts with every allocation failing and
// the loader's locks held by another thread.
TEST(Restart, PreparedRestartNeedsNoAllocationAndNoLoaderLock) {
    checkRestart(true);
}

TEST(Restart, WaitIsImmediateWithoutAPredecessor) {
    ::unsetenv(hj::capture::kRestartWaitVariable);
    // Without the variable there is nothing to wait for, so even a 1 ms limit succeeds.
    EXPECT_TRUE(hj::capture::WaitForRestartedPredecessor(std::chrono::milliseconds(1)));
    // A predecessor that still runs (this very process) is waited for until the time-out.
    ::setenv(hj::capture::kRestartWaitVariable, std::to_string(::getpid()).c_str(), 1);
    // Our own pid never exits, so the wait times out and returns false; the variable is removed
    // either way.
    EXPECT_FALSE(hj::capture::WaitForRestartedPredecessor(std::chrono::milliseconds(50)));
    EXPECT_EQ(std::getenv(hj::capture::kRestartWaitVariable), nullptr);
}

// The restart a program hands to the reporter program in its file reads back as it was:
// arguments with line ends, "%" and "=" in them, the folder and the environment with the
// next restart count and the copy to wait for.
TEST(Restart, TheHandedOverRestartReadsBackWhole) {
    ASSERT_TRUE(hj::capture::PrepareRestart());
    const std::string fields = hj::capture::formatRestartHandOver();
    ASSERT_FALSE(fields.empty());
    hj::capture::RestartCommand command;
    // Parsing stops at the "[report]" section, so the report text after it does not disturb the
    // restart fields.
    ASSERT_TRUE(hj::capture::parseRestartHandOver(fields + "pid=1\n[report]\ntext\n", command));
    const hj::capture::StartupState& state = hj::capture::startupState();
    EXPECT_EQ(command.executable, state.executable);
    EXPECT_EQ(command.folder, state.folder);
    EXPECT_EQ(command.arguments, state.arguments);
    const auto has = [&](const std::string& prefix) {
        return std::any_of(command.environment.begin(), command.environment.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has(std::string(hj::capture::kRestartCountVariable) + "="));
    // The wait value starts with this process's pid followed by ':'.
    EXPECT_TRUE(has(std::string(hj::capture::kRestartWaitVariable) + "=" + std::to_string(::getpid()) + ":"));

    // Values that would break a line-per-value file.
    const std::string odd = "line\nend\r%0A=100%";
    ::setenv("HJ_RESTART_TEST_ODD", odd.c_str(), 1);
    // PrepareRestart takes the environment as it is when called, so the variable still appears
    // after the unsetenv that follows.
    ASSERT_TRUE(hj::capture::PrepareRestart());
    ::unsetenv("HJ_RESTART_TEST_ODD");
    ASSERT_TRUE(
        hj::capture::parseRestartHandOver(hj::capture::formatRestartHandOver() + "[report]\n", command));
    EXPECT_TRUE(has("HJ_RESTART_TEST_ODD=" + odd));
    // Input holding only a pid and the report section carries no restart and is refused.
    EXPECT_FALSE(hj::capture::parseRestartHandOver("pid=1\n[report]\n", command)) << "no restart handed over";
}
