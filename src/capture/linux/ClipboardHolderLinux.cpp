#include "capture/ClipboardHolder.h"

#include "capture/SpawnSettings.h"
#include "files/AtomicSave.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hj::capture {

namespace {

bool hasVariable(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// Starts the holder with the text on its standard input and waits for its first
// process: both holders go on serving from a child of their own and let it end.
bool runHolder(const std::vector<const char*>& command, const std::string& text) {
    if (::access(command[0], X_OK) != 0) {
        return false;
    }
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    // A group of its own: a terminal's Ctrl+C for the program does not end the holder.
    initDetachedSpawnAttributes(attr);
    std::vector<char*> argv;
    for (const char* a : command) {
        argv.push_back(const_cast<char*>(a));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, command[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(input[0]);
    if (rc != 0) {
        ::close(input[1]);
        return false;
    }
    // A holder that ends early must not end us with SIGPIPE.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool written = files::writeAll(input[1], text);
    ::close(input[1]);
    if (!written) {
        // Take a pending SIGPIPE of our own write before unblocking.
        const timespec zero{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Still at work: it has the text and serves it; leave it be.
            return written;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool handToClipboardHolder(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    if (hasVariable("WAYLAND_DISPLAY") &&
        runHolder({"/usr/bin/wl-copy", "--type", "text/plain;charset=utf-8"}, text)) {
        return true;
    }
    return hasVariable("DISPLAY") && runHolder({"/usr/bin/xclip", "-selection", "clipboard", "-in"}, text);
}

} // namespace hj::capture
