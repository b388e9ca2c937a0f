#pragma once

#include <functional>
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

} // namespace hj::test
