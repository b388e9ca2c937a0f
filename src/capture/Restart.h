#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace hj::capture {

// Ending and restarting the program after a handled exception.
//
// A restart starts the program's file again with the arguments and the current folder
// it was started with (recorded when the capture code is loaded, before main). The new
// copy learns the old one's process id from the environment (kRestartWaitVariable) and
// must call WaitForRestartedPredecessor early, before the single-instance guard, so that
// the old copy, still ending, does not turn it away.

inline constexpr const char* kRestartWaitVariable = "HJ_RESTART_WAIT";
// How many copies in a row were restarted within a minute of their start; carried from
// copy to copy, so that a program that fails right at start is not restarted forever.
inline constexpr const char* kRestartCountVariable = "HJ_RESTART_COUNT";
inline constexpr int kMaxQuickRestarts = 3;
// The count the next copy gets, or 0 when no restart is due any more: a copy that ran
// for a minute or longer starts a new count. Signal-safe.
int nextRestartCount(int inheritedCount, std::chrono::seconds runningFor);
// Whether a restart of this copy would start a new one now: false while it is one of too
// many quick restarts in a row (it then only ends). Turns true, never back, once it has
// run for a minute.
bool RestartDue();

struct StartupState {
    std::string executable;             // the program file
    std::vector<std::string> arguments; // argv, argv[0] first
    std::string folder;                 // the current folder at start
};
// What was recorded at load time (read again when that failed).
const StartupState& startupState();

// Starts a new copy of the program as recorded, in a process group of its own, with no
// inherited descriptors beyond 0-2 and default signal handling, telling it to wait for
// this process. False with a message when it cannot be started.
bool StartRestartedCopy(std::string* error = nullptr);

// Builds the restart's command line, environment and spawn settings ahead, in storage
// that lives for the process, so that a restart from the crash path needs neither the
// allocator nor the dynamic loader's lock. The environment is the one at this call.
// Called by PrepareCrashPath (CrashPath.h); again to take a changed environment.
bool PrepareRestart();
bool IsRestartPrepared();

// Ends the process at once with exit code 1, after starting a new copy when `restart`
// is true and the restart cap allows it (a failed start is not reported: the program ends
// anyway). No cleanup runs.
// With the restart prepared, nothing here allocates or takes a lock.
[[noreturn]] void TerminateApplication(bool restart);

// --- a restart handed to the reporter program ---
//
// A program that ends after a fault hands its restart to the reporter program with the
// report: the reporter starts it when the clerk asks for it, after the program has gone,
// and so reads nothing of the ended program from /proc.

struct RestartCommand {
    std::string executable;
    std::string folder;
    std::vector<std::string> arguments;   // argv[0] first
    std::vector<std::string> environment; // the restart count and the copy to wait for in it
};
// The prepared restart as "restart-...=value" lines of a reporter file (ReporterStart.h),
// with the restart count this copy gives the next one; "" when none is prepared or no
// restart is due any more (too many quick restarts in a row). Not signal-safe.
std::string formatRestartHandOver();
// The restart those lines of a reporter file's `text` hold; false when it holds none, or
// when a value holds a NUL byte (`damaged`, when given, is then set).
bool parseRestartHandOver(const std::string& text, RestartCommand& command, bool* damaged = nullptr);
// Starts `command` in its folder and environment, in a process group of its own, with no
// descriptors beyond 0-2 and default signal handling. False with a message when it could
// not be started.
bool startRestartCommand(const RestartCommand& command, std::string* error = nullptr);

// In a restarted copy: waits until the predecessor named in the environment has ended
// and removes the variable. True at once when the variable is absent or the predecessor
// is gone; false when it still runs after `timeout`.
bool WaitForRestartedPredecessor(std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace hj::capture
