/*
 * Restarts the running program with the arguments, working folder and environment it started with,
 * and lets the new copy wait for the old one to end. Constructors record the startup state and the
 * inherited restart count at load. PrepareRestart builds everything posix_spawn needs ahead of
 * time and publishes it through an atomic pointer. TerminateApplication then only patches two
 * count digits and spawns. The same preparation can be written out as key=value lines and parsed
 * back into a RestartCommand that startRestartCommand runs. Each copy that ends within a minute of
 * starting raises the count until kMaxQuickRestarts, after which no restart is due.
 */
#include "capture/Restart.h"

#include "capture/ReporterStart.h"
#include "capture/SpawnSettings.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hj::capture {

namespace {

// The restart count this copy was started with, and when it started.
int g_inheritedRestarts = 0;
// Monotonic load time set by the constructor below; runningFor counts from it.
timespec g_loadTime{};

__attribute__((constructor)) void recordRestartCount() {
    ::clock_gettime(CLOCK_MONOTONIC, &g_loadTime);
    // An absent variable leaves 0; atoi also gives 0 for text that is not a number.
    if (const char* value = std::getenv(kRestartCountVariable)) {
        g_inheritedRestarts = std::atoi(value);
    }
}

std::chrono::seconds runningFor() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Only whole seconds are subtracted: loaded at 10.9 s and asked at 11.1 s gives 1 s.
    return std::chrono::seconds(now.tv_sec - g_loadTime.tv_sec);
}

// "HJ_RESTART_COUNT=NN": the digits are written in place when the restart happens.
std::string countEntry(int count) {
    // Always two digits, so patching later never changes the string's size: count 7 gives "=07",
    // and 123 gives "=23".
    std::string entry = std::string(kRestartCountVariable) + "=00";
    entry[entry.size() - 2] = static_cast<char>('0' + (count / 10) % 10);
    entry[entry.size() - 1] = static_cast<char>('0' + count % 10);
    return entry;
}

StartupState readStartupState() {
    StartupState state;
    state.executable = GetApplicationExeName();
    state.arguments = GetCommandLine();
    char folder[4096];
    if (::getcwd(folder, sizeof folder) != nullptr) {
        state.folder = folder;
    }
    return state;
}

StartupState& recordedState() {
    // A function-local static: the first caller reads the state, every later call returns the same
    // object.
    static StartupState state = readStartupState();
    return state;
}

// Recorded as the capture code is loaded, before main can change the folder.
__attribute__((constructor)) void recordStartupState() {
    recordedState();
}

// Field 22 of /proc/<pid>/stat (start time in clock ticks) and the state letter; false
// when the process does not exist.
bool processStart(pid_t pid, unsigned long long& startTime, char& state) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[1024];
    // One byte is kept for the terminator; a line cut before field 22 ends on '\0' and returns
    // false.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    buffer[n] = '\0';
    // The command name in parentheses may itself hold spaces or ')', so fields are counted from
    // the last ')'. In "42 (a b) S 1 ..." field 3 is 'S'.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) {
        return false;
    }
    const char* p = close + 1;
    for (int fieldNumber = 3; fieldNumber <= 22; ++fieldNumber) {
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0') {
            return false;
        }
        if (fieldNumber == 3) {
            state = *p;
        }
        if (fieldNumber == 22) {
            startTime = std::strtoull(p, nullptr, 10);
            return true;
        }
        while (*p != ' ' && *p != '\0') {
            ++p;
        }
    }
    return false;
}

} // namespace

const StartupState& startupState() {
    StartupState& state = recordedState();
    // If nothing could be read at load, every call tries again.
    if (state.executable.empty()) {
        state = readStartupState();
    }
    return state;
}

namespace {

// What a restart hands to posix_spawn, built ahead. The strings own the bytes the
// pointer arrays point into; nothing changes after it is published.
struct PreparedRestart {
    // argv and envp point into these strings' buffers, so the strings must not grow or be
    // reassigned once the pointers are built.
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string executable;
    std::string folder;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The preparation this one replaced: kept, and reachable, since a crash path may be
    // using it.
    PreparedRestart* earlier = nullptr;
};

// Newest preparation; older ones stay reachable through earlier and are never freed.
std::atomic<PreparedRestart*> g_prepared{nullptr};

// argv and the environment of the new copy, the wait variable set to this process.
void commandLine(const StartupState& state, std::vector<std::string>& args, std::vector<std::string>& env) {
    args = state.arguments;
    if (args.empty()) {
        args.push_back(state.executable);
    }
    unsigned long long startTime = 0;
    char runState = 0;
    // The result is ignored: on failure startTime stays 0, and the waiting copy then skips the
    // start-time check.
    processStart(::getpid(), startTime, runState);
    env.clear();
    // Existing wait and count entries are dropped so that each appears once, appended last in the
    // order count then wait. putRestartHandOver and TerminateApplication find the count entry by
    // that position.
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, kRestartWaitVariable, std::strlen(kRestartWaitVariable)) == 0 &&
            (*e)[std::strlen(kRestartWaitVariable)] == '=') {
            continue;
        }
        if (std::strncmp(*e, kRestartCountVariable, std::strlen(kRestartCountVariable)) == 0 &&
            (*e)[std::strlen(kRestartCountVariable)] == '=') {
            continue;
        }
        env.emplace_back(*e);
    }
    // The count as of now; it is rewritten in place when the restart actually happens.
    env.push_back(countEntry(nextRestartCount(g_inheritedRestarts, runningFor())));
    // The value is "<pid>:<start ticks>", such as "=4321:98765", which WaitForRestartedPredecessor
    // splits at ':'.
    env.push_back(std::string(kRestartWaitVariable) + "=" + std::to_string(::getpid()) + ":" +
                  std::to_string(startTime));
}

// Pointers into each string's buffer plus the terminating null that exec expects; valid only while
// texts is left unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& t : texts) {
        list.push_back(t.data());
    }
    list.push_back(nullptr);
    return list;
}

} // namespace

bool PrepareRestart() {
    const StartupState& state = startupState();
    if (state.executable.empty()) {
        return false;
    }
    auto* prepared = new PreparedRestart;
    prepared->executable = state.executable;
    prepared->folder = state.folder;
    commandLine(state, prepared->arguments, prepared->environment);
    prepared->argv = pointers(prepared->arguments);
    prepared->envp = pointers(prepared->environment);
    // The spawn settings live as long as the preparation and are never destroyed.
    initDetachedSpawnSettings(prepared->actions, prepared->attributes, prepared->folder);
    // An earlier preparation stays allocated: a crash path may be using it right now.
    PreparedRestart* earlier = g_prepared.load();
    // On failure compare_exchange_weak reloads earlier, so the link is refreshed before each retry
    // and concurrent preparations all stay chained.
    do {
        prepared->earlier = earlier;
    } while (!g_prepared.compare_exchange_weak(earlier, prepared));
    return true;
}

bool IsRestartPrepared() {
    return g_prepared.load() != nullptr;
}

namespace {

bool spawnPrepared(const PreparedRestart& p) {
    pid_t child = 0;
    return ::posix_spawn(&child, p.executable.c_str(), &p.actions, &p.attributes, p.argv.data(),
                         p.envp.data()) == 0;
}

} // namespace

bool startRestartCommand(const RestartCommand& command, std::string* error) {
    // Fills *error, when given, with the failing item and the strerror text of code, and yields
    // false.
    const auto fail = [&](const std::string& what, int code) {
        if (error) {
            *error = "无法重新启动程序：" + what + "（" + std::strerror(code) + "）";
        }
        return false;
    };
    if (command.executable.empty()) {
        return fail("找不到程序文件", ENOENT);
    }
    // Copies, so command is left as is; with no arguments the executable alone becomes argv[0].
    std::vector<std::string> args = command.arguments;
    if (args.empty()) {
        args.push_back(command.executable);
    }
    std::vector<std::string> env = command.environment;
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    // The settings are destroyed after the spawn whatever its outcome.
    initDetachedSpawnSettings(actions, attr, command.folder);
    pid_t child = 0;
    const int rc =
        ::posix_spawn(&child, command.executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return fail(command.executable, rc);
    }
    return true;
}

bool StartRestartedCopy(std::string* error) {
    const StartupState& state = startupState();
    RestartCommand command;
    command.executable = state.executable;
    command.folder = state.folder;
    commandLine(state, command.arguments, command.environment);
    return startRestartCommand(command, error);
}

namespace {

constexpr std::string_view kRestartKeys[] = {"restart-exe", "restart-dir", "restart-arg", "restart-env"};

// Reverses the escaping of putRestartHandOver: "a%25b" becomes "a%b". A '%' not followed by two
// hex digits is kept literally.
std::string unescapedValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const std::string hex(value.substr(i + 1, 2));
            char* end = nullptr;
            const long code = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(code);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

} // namespace

namespace {

// The restart lines as they are due now, a piece at a time through `put`; false when no
// restart is prepared or due. Allocates nothing itself.
template <typename Put> bool putRestartHandOver(Put&& put) {
    // A count of 0 means the quick restarts are used up, so nothing is written.
    const PreparedRestart* prepared = g_prepared.load();
    const int count = nextRestartCount(g_inheritedRestarts, runningFor());
    if (prepared == nullptr || count <= 0) {
        return false;
    }
    // A value on one line: '%', CR and LF as %25, %0D and %0A.
    const auto line = [&put](std::string_view key, std::string_view value) {
        put(key);
        put("=");
        for (const char c : value) {
            if (c == '%' || c == '\r' || c == '\n') {
                static constexpr char kHex[] = "0123456789ABCDEF";
                const char escaped[] = {'%', kHex[static_cast<unsigned char>(c) >> 4],
                                        kHex[static_cast<unsigned char>(c) & 15]};
                put(std::string_view(escaped, 3));
            } else {
                put(std::string_view(&c, 1));
            }
        }
        put("\n");
    };
    line(kRestartKeys[0], prepared->executable);
    line(kRestartKeys[1], prepared->folder);
    for (const std::string& argument : prepared->arguments) {
        line(kRestartKeys[2], argument);
    }
    // The count entry sits before the wait entry, the last two of the environment.
    const std::size_t countAt =
        prepared->environment.size() >= 2 ? prepared->environment.size() - 2 : SIZE_MAX;
    // With 5 environment entries countAt is 3 and the wait entry is 4; with fewer than 2 entries
    // no index matches SIZE_MAX.
    for (std::size_t i = 0; i < prepared->environment.size(); ++i) {
        if (i != countAt) {
            line(kRestartKeys[3], prepared->environment[i]);
            continue;
        }
        // The digits are patched into a stack copy, so the published entry stays unchanged and
        // nothing is allocated.
        char entry[64];
        const std::size_t n = std::min(prepared->environment[i].size(), sizeof entry);
        std::memcpy(entry, prepared->environment[i].data(), n);
        if (n >= 2) {
            entry[n - 2] = static_cast<char>('0' + (count / 10) % 10);
            entry[n - 1] = static_cast<char>('0' + count % 10);
        }
        line(kRestartKeys[3], std::string_view(entry, n));
    }
    return true;
}

} // namespace

std::string formatRestartHandOver() {
    std::string text;
    putRestartHandOver([&text](std::string_view piece) { text += piece; });
    return text;
}

// Nothing due writes nothing and still returns true. Once a write fails, ok stays false, later
// flushes write nothing, and the function returns false.
bool writeRestartHandOver(int fd) {
    // Gathered in a buffer of its own, written a buffer at a time.
    char buffer[4096];
    std::size_t used = 0;
    bool ok = true;
    const auto flush = [&] {
        for (std::size_t done = 0; ok && done < used;) {
            const ssize_t n = ::write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        used = 0;
    };
    putRestartHandOver([&](std::string_view piece) {
        for (const char c : piece) {
            if (used == sizeof buffer) {
                flush();
            }
            buffer[used++] = c;
        }
    });
    flush();
    return ok;
}

// Unknown keys are ignored, and repeated arg and env keys are appended in order. command is
// replaced only on success, which needs a body, no NUL in any value and an executable.
bool parseRestartHandOver(const std::string& text, RestartCommand& command, bool* damaged) {
    RestartCommand read;
    bool cut = false;
    const std::size_t body = readReporterFile(text, [&](std::string_view key, std::string_view value) {
        std::string* into = nullptr;
        if (key == kRestartKeys[0]) {
            into = &read.executable;
        } else if (key == kRestartKeys[1]) {
            into = &read.folder;
        } else if (key == kRestartKeys[2]) {
            into = &read.arguments.emplace_back();
        } else if (key == kRestartKeys[3]) {
            into = &read.environment.emplace_back();
        }
        if (into != nullptr) {
            *into = unescapedValue(value);
            // Passed on as a C string, a NUL would cut it short.
            cut = cut || into->find('\0') != std::string::npos;
        }
        // False from the first value that holds a NUL on.
        return !cut;
    });
    if (damaged) {
        *damaged = cut;
    }
    if (body == std::string::npos || cut || read.executable.empty()) {
        return false;
    }
    command = std::move(read);
    return true;
}

// Running 30 s with 2 inherited gives 3, and running 90 s gives 1 whatever was inherited. Once the
// inherited count reaches kMaxQuickRestarts the result is 0, which means no restart.
int nextRestartCount(int inheritedCount, std::chrono::seconds runningFor) {
    if (runningFor >= std::chrono::minutes(1)) {
        return 1;
    }
    return inheritedCount >= kMaxQuickRestarts ? 0 : inheritedCount + 1;
}

bool RestartDue() {
    return nextRestartCount(g_inheritedRestarts, runningFor()) > 0;
}

// The process always ends with _exit(1), whether or not a restart was started, so atexit handlers
// and stdio flushing do not run.
void TerminateApplication(bool restart) {
    const int count = nextRestartCount(g_inheritedRestarts, runningFor());
    if (restart && count > 0) {
        if (PreparedRestart* prepared = g_prepared.load()) {
            // The count entry sits before the wait entry, the last two of the environment.
            const std::size_t n = prepared->environment.size();
            // The digits are overwritten in the same two places, so the entry keeps its size and
            // the envp pointers stay valid.
            if (n >= 2) {
                std::string& entry = prepared->environment[n - 2];
                entry[entry.size() - 2] = static_cast<char>('0' + (count / 10) % 10);
                entry[entry.size() - 1] = static_cast<char>('0' + count % 10);
            }
            spawnPrepared(*prepared);
        } else {
            // Without a preparation everything is built now, allocating on this path.
            StartRestartedCopy();
        }
    }
    ::_exit(1);
}

// Returns true at once when no predecessor is named, or false once timeout passes with the
// predecessor still running. The variable is removed so later calls and child processes do not
// wait again.
bool WaitForRestartedPredecessor(std::chrono::milliseconds timeout) {
    const char* value = std::getenv(kRestartWaitVariable);
    if (value == nullptr) {
        return true;
    }
    char* stop = nullptr;
    const long pid = std::strtol(value, &stop, 10);
    unsigned long long expectedStart = 0;
    // A value without ':' leaves expectedStart 0, and the start time is then not compared.
    if (stop && *stop == ':') {
        expectedStart = std::strtoull(stop + 1, nullptr, 10);
    }
    ::unsetenv(kRestartWaitVariable);
    if (pid <= 0) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        unsigned long long start = 0;
        char state = 0;
        // Gone, replaced by another process of the same id, or only a zombie left.
        if (!processStart(static_cast<pid_t>(pid), start, state) ||
            (expectedStart != 0 && start != expectedStart) || state == 'Z' || state == 'X') {
            // A different start time means the id now belongs to another process; 'Z' and 'X' mean
            // the predecessor has already ended.
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Polled every 20 ms until one of the cases above or the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace hj::capture
