#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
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
// standard error together).
struct CommandResult {
    int exitCode = -1;
    std::string output;
};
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

} // namespace hj::test
