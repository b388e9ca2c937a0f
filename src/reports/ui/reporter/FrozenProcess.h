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
    bool startedThisReporter = false; // this reporter's parent while it was read
};

// Reads /proc/<pid>; false when the process is gone or not ours to read.
bool readFrozenProcess(pid_t pid, FrozenProcess& process);

// The only program a restart ever ends or starts: the executable this reporter was started
// for (`ran`, when it is the reporter's parent and its file still exists), else "Brevanta"
// beside this reporter. Empty when there is none.
std::string theProgram(const FrozenProcess* ran);
// `process` runs the program itself (theProgram), not any other of the user's programs.
bool runsTheProgram(const FrozenProcess& process);
// Ends it (SIGTERM, then SIGKILL after two seconds) and waits for it to go (at most ten
// seconds; a zombie has gone). Nothing is done when the id now belongs to another
// process. False with a message when it did not end.
bool endFrozenProcess(const FrozenProcess& process, std::string* error);
// Waits, without a signal, until the process has ended by itself (a program that ends
// after a fault); false when it still runs after `timeout`. A process that started at
// another time than `startTime` has the id of one that ended.
bool waitForProcessEnd(pid_t pid, unsigned long long startTime, std::chrono::milliseconds timeout);
// The restart count the new copy gets, by the program's own rule (Restart.h): 0 when the
// frozen copy was itself one of too many quick restarts in a row and is not started again.
int restartCountAfter(const FrozenProcess& process);
// Starts the program again as it was started, in its folder and environment, in a process
// group of its own; the new copy gets `restartCount` and is told to wait for the frozen
// one. False with a message when it could not be started.
bool startAgain(const FrozenProcess& process, int restartCount, std::string* error);

// The process that ran is the program that handed `handed` over: it runs the program and
// started when the hand-over says (a start time of 0 says nothing).
bool handedOverBy(const capture::RestartCommand& handed, const FrozenProcess& ran);
// The restart of a program that ended by itself after a fault (process `pid`), from what it
// handed over. Only the program itself (theProgram) is started, and only when the
// hand-over names it. Its arguments, folder and environment are those /proc showed while
// it still ran (`ran`, read at this program's start, when it runs the program and its
// start time is the one handed over); else it starts without arguments in its own folder,
// with this program's environment (the program gave it). Of the hand-over only the restart
// count and the copy to wait for are taken, as checked numbers: never a path, an argument
// or a loader variable. The new copy waits for the one that ran; for none when it was
// gone before it could be read. False with a message when no program may be started.
bool restartOfEndedProgram(const capture::RestartCommand& handed, pid_t pid, const FrozenProcess* ran,
                           capture::RestartCommand& command, std::string* error);

} // namespace hj::reports::reporter
