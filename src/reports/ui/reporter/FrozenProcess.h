#pragma once

#include "capture/Restart.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hj::reports::reporter {

// A frozen program as the reporter finds it: what it takes to end it and start it again,
// read while it still runs.
struct FrozenProcess {
    pid_t pid = 0;
    std::string executable;
    std::vector<std::string> arguments; // argv[0] first
    std::string folder;
    std::vector<std::string> environment;
    unsigned long long startTime = 0; // clock ticks after boot: tells a reused id apart
};

// Reads /proc/<pid>; false when the process is gone or not ours to read.
bool readFrozenProcess(pid_t pid, FrozenProcess& process);
// Ends it (SIGTERM, then SIGKILL after two seconds) and waits for it to go (at most ten
// seconds; a zombie has gone). Nothing is done when the id now belongs to another
// process. False with a message when it did not end.
bool endFrozenProcess(const FrozenProcess& process, std::string* error);
// Waits, without a signal, until the process has ended by itself (a program that ends
// after a fault); false when it still runs after `timeout`.
bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout);
// The restart count the new copy gets, by the program's own rule (Restart.h): 0 when the
// frozen copy was itself one of too many quick restarts in a row and is not started again.
int restartCountAfter(const FrozenProcess& process);
// Starts the program again as it was started, in its folder and environment, in a process
// group of its own; the new copy gets `restartCount` and is told to wait for the frozen
// one. False with a message when it could not be started.
bool startAgain(const FrozenProcess& process, int restartCount, std::string* error);

// The restart of a program that ended by itself after a fault (process `pid`), from what it
// handed over. The program started is the one that ran: its file as /proc showed it while
// it still ran (`ran`, read at this program's start), else the handed-over file when it
// lies in this program's own folder (the program beside the reporter); a program named
// only by the hand-over is never started. The arguments and folder are those `ran` shows,
// else those handed over; the environment is the one `ran` shows, else this program's own
// (the program gave it). Of the handed-over environment only the restart count and the
// copy to wait for are taken, as checked numbers: never a loader variable. False with a
// message when no program may be started.
bool restartOfEndedProgram(const capture::RestartCommand& handed, pid_t pid, const FrozenProcess* ran,
                           capture::RestartCommand& command, std::string* error);

} // namespace hj::reports::reporter
