#include "FrozenProcess.h"

#include "capture/Restart.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <sstream>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hj::reports::reporter {

namespace {

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::vector<std::string> readZeroSeparated(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\0', at);
        items.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return items;
}

std::string readLink(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Field 22 of /proc/<pid>/stat (start time in clock ticks after boot), 0 when the process
// does not exist; `state` gets field 3.
unsigned long long startTimeOf(pid_t pid, char* state = nullptr) {
    std::ifstream in(procPath(pid, "stat"));
    std::string line;
    std::getline(in, line);
    // The name in parentheses may hold blanks: count the fields after its closing one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 3 && state) {
            *state = field[0];
        }
        if (i == 22) {
            return std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    return 0;
}

// Ended: no such process, or only its exit status left for its parent to collect.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    char state = 0;
    return startTimeOf(pid, &state) == 0 || state == 'Z' || state == 'X';
}

// How long the process has run, from its start time and the system's up time.
std::chrono::seconds runningFor(const FrozenProcess& process) {
    std::ifstream in("/proc/uptime");
    double upSeconds = 0;
    in >> upSeconds;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const double started = ticks > 0 ? double(process.startTime) / double(ticks) : 0.0;
    return std::chrono::seconds(upSeconds > started ? static_cast<long long>(upSeconds - started) : 0);
}

bool isEntry(const std::string& entry, const char* name) {
    const std::size_t n = std::strlen(name);
    return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
}

// A restarted copy's environment: `environment` less the restart's own variables, then the
// restart count and, when given, the copy it waits for.
std::vector<std::string> restartEnvironment(const std::vector<std::string>& environment, long long count,
                                            const FrozenProcess* waitFor) {
    std::vector<std::string> result;
    for (const auto& e : environment) {
        if (!isEntry(e, capture::kRestartCountVariable) && !isEntry(e, capture::kRestartWaitVariable)) {
            result.push_back(e);
        }
    }
    result.push_back(std::string(capture::kRestartCountVariable) + "=" + std::to_string(count));
    if (waitFor != nullptr) {
        result.push_back(std::string(capture::kRestartWaitVariable) + "=" + std::to_string(waitFor->pid) +
                         ":" + std::to_string(waitFor->startTime));
    }
    return result;
}

} // namespace

bool readFrozenProcess(pid_t pid, FrozenProcess& process) {
    process = {};
    process.pid = pid;
    // Still the parent after the reading: what was read is the parent's (its id cannot have
    // gone to another process while this one was its child).
    const bool parent = pid > 0 && ::getppid() == pid;
    process.executable = readLink(procPath(pid, "exe"));
    process.folder = readLink(procPath(pid, "cwd"));
    process.arguments = readZeroSeparated(procPath(pid, "cmdline"));
    process.environment = readZeroSeparated(procPath(pid, "environ"));
    process.startTime = startTimeOf(pid);
    process.startedThisReporter = parent && ::getppid() == pid;
    return pid > 0 && !process.executable.empty() && !process.arguments.empty() && process.startTime != 0;
}

namespace {

// The file's path with every link resolved; empty when it is no executable regular file.
std::string executableFile(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path file =
        path.empty() ? std::filesystem::path() : std::filesystem::canonical(path, failed);
    if (file.empty() || failed || !std::filesystem::is_regular_file(file, failed) ||
        ::access(file.c_str(), X_OK) != 0) {
        return {};
    }
    return file.string();
}

// A file the process still runs from: not replaced or removed since it started.
bool stillThere(const FrozenProcess& process) {
    return !process.executable.empty() && !process.executable.ends_with(" (deleted)");
}

} // namespace

std::string theProgram(const FrozenProcess* ran) {
    if (ran != nullptr && ran->startedThisReporter && stillThere(*ran)) {
        const std::string own = executableFile(ran->executable);
        if (!own.empty()) {
            return own;
        }
    }
    // The program's own file in this reporter's folder: not a link to one elsewhere.
    std::error_code failed;
    const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe", failed).parent_path();
    const std::string beside = failed ? std::string() : executableFile((folder / "Brevanta").string());
    return !beside.empty() && std::filesystem::path(beside).parent_path() == folder ? beside : std::string();
}

bool runsTheProgram(const FrozenProcess& process) {
    const std::string program = theProgram(&process);
    return !program.empty() && stillThere(process) && executableFile(process.executable) == program;
}

bool endFrozenProcess(const FrozenProcess& process, std::string* error) {
    if (gone(process.pid)) {
        return true;
    }
    if (!runsTheProgram(process)) {
        if (error) {
            *error = "进程 " + std::to_string(process.pid) + " 不是本程序，没有结束它。";
        }
        return false;
    }
    if (startTimeOf(process.pid) != process.startTime) {
        return true; // it ended meanwhile and its id went to another process
    }
    ::kill(process.pid, SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    bool killed = false;
    while (!gone(process.pid) && startTimeOf(process.pid) == process.startTime) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!killed && waited > std::chrono::seconds(2)) {
            ::kill(process.pid, SIGKILL);
            killed = true;
        }
        if (waited > std::chrono::seconds(10)) {
            if (error) {
                *error = "程序没有结束（进程 " + std::to_string(process.pid) + "）。";
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool waitForProcessEnd(pid_t pid, unsigned long long startTime, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!gone(pid) && startTimeOf(pid) == startTime) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int restartCountAfter(const FrozenProcess& process) {
    int inherited = 0;
    for (const auto& e : process.environment) {
        if (isEntry(e, capture::kRestartCountVariable)) {
            inherited = std::atoi(e.c_str() + std::strlen(capture::kRestartCountVariable) + 1);
        }
    }
    return capture::nextRestartCount(inherited, runningFor(process));
}

bool startAgain(const FrozenProcess& process, int restartCount, std::string* error) {
    capture::RestartCommand command;
    command.executable = process.executable;
    command.folder = process.folder;
    command.arguments = process.arguments;
    command.environment = restartEnvironment(process.environment, restartCount, &process);
    return capture::startRestartCommand(command, error);
}

namespace {

// The value of "NAME=value" in `environment`; empty when it is not there.
std::string entryValue(const std::vector<std::string>& environment, const char* name) {
    std::string value;
    for (const auto& e : environment) {
        if (isEntry(e, name)) {
            value = e.substr(std::strlen(name) + 1);
        }
    }
    return value;
}

// A whole number of digits only, at most `high`; -1 for anything else.
long long digitsUpTo(const std::string& text, long long high) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const long long value = std::stoll(text);
    return value <= high ? value : -1;
}

// The copy to wait for the hand-over names ("pid:start"); -1 for what is no such number.
struct HandedWait {
    long long pid = -1;
    long long start = -1;
};
HandedWait handedWait(const capture::RestartCommand& handed) {
    const std::string wait = entryValue(handed.environment, capture::kRestartWaitVariable);
    const std::size_t colon = wait.find(':');
    return {digitsUpTo(wait.substr(0, colon), 4194304),
            colon == std::string::npos ? -1 : digitsUpTo(wait.substr(colon + 1), 999999999999999999LL)};
}

} // namespace

bool handedOverBy(const capture::RestartCommand& handed, const FrozenProcess& ran) {
    const HandedWait wait = handedWait(handed);
    return wait.pid == ran.pid && wait.start > 0 &&
           ran.startTime == static_cast<unsigned long long>(wait.start) && runsTheProgram(ran);
}

bool restartOfEndedProgram(const capture::RestartCommand& handed, pid_t pid, const FrozenProcess* ran,
                           capture::RestartCommand& command, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) {
            *error = "无法重新启动程序：" + why;
        }
        return false;
    };
    // The count this copy gives the next, and the copy to wait for ("pid:start").
    const long long count = digitsUpTo(entryValue(handed.environment, capture::kRestartCountVariable),
                                       capture::kMaxQuickRestarts);
    const HandedWait wait = handedWait(handed);
    if (count < 1 || wait.pid != pid || wait.start < 0) {
        return fail("交接的重启次数或进程号无效");
    }
    const std::string program = theProgram(ran);
    if (program.empty()) {
        return fail("找不到本程序的程序文件");
    }
    if (executableFile(handed.executable) != program) {
        return fail("交接文件所指的程序 " + handed.executable + " 不是本程序");
    }
    // What /proc showed is believed only of the program that handed over.
    const bool ranKnown = ran != nullptr && ran->pid == pid && handedOverBy(handed, *ran);
    command = {};
    command.executable = program;
    if (ranKnown) {
        command.folder = ran->folder;
        command.arguments = ran->arguments;
        command.environment = restartEnvironment(ran->environment, count, ran);
    } else {
        // Gone before it could be read: none of its arguments, in its own folder, with the
        // environment the program gave this reporter; nothing left to wait for.
        command.folder = std::filesystem::path(program).parent_path().string();
        command.arguments = {program};
        std::vector<std::string> own;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            own.emplace_back(*e);
        }
        command.environment = restartEnvironment(own, count, nullptr);
    }
    return true;
}

} // namespace hj::reports::reporter
