#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hj::test {

// Runs `body` in a forked copy of this process that must finish within `seconds`
// (a deadlock there ends it by SIGALRM instead of hanging the test). Returns the child's
// exit code, or 128 + the signal that ended it.
inline int runInChild(const std::function<int()>& body, unsigned seconds = 10) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a command through the shell; its exit code and its output (standard output and
// standard error together). In a namespace of its own so that it never links in place of
// RunCommand.h's runCommand, which has the same parameters (a binary may hold both).
struct CommandResult {
    int exitCode = -1;
    std::string output;
};
inline namespace with_status {
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
            result.output.append(buffer, n);
        }
        const int status = ::pclose(p);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}
} // namespace with_status

// Waits until thread `tid` of process `pid` waits in its event loop (poll, ppoll,
// epoll_wait, epoll_pwait) now and at most of the looks over the last `settle` (timers may
// wake it now and then), and at least `notBefore` from now. A fault made in a thread that
// is busy (loading a library, say, with the loader's lock held) is another crash shape than
// the one a test means to make.
inline bool waitForEventLoopIdle(pid_t pid, pid_t tid, std::chrono::milliseconds notBefore,
                                 std::chrono::milliseconds settle = std::chrono::milliseconds(1000),
                                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kStep = std::chrono::milliseconds(50);
    const auto start = Clock::now();
    const std::string file = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall";
    const std::size_t window = static_cast<std::size_t>(settle / kStep);
    std::string looks; // one letter a look: 'w' waiting, 'b' busy
    while (Clock::now() - start < limit) {
        std::ifstream in(file);
        if (!in) {
            return false; // gone, or not ours to look at
        }
        // "running" while it runs, else the number of the call it waits in and its arguments.
        long number = -1;
        const bool waiting =
            (in >> number) && (number == 7 || number == 271 || number == 232 || number == 281);
        looks += waiting ? 'w' : 'b';
        if (looks.size() > window) {
            looks.erase(0, looks.size() - window);
        }
        const auto waited = static_cast<std::size_t>(std::count(looks.begin(), looks.end(), 'w'));
        if (waiting && looks.size() == window && waited * 5 >= window * 4 &&
            Clock::now() - start >= notBefore) {
            return true;
        }
        std::this_thread::sleep_for(kStep);
    }
    return false;
}

} // namespace hj::test
