#pragma once

#include <cstddef>

namespace hj::capture {

class ReportSink;
class TrapModuleOptions;

// The capture library's start order, as an explicit list: each step starts once, in list
// order; the end steps run in reverse. Installation (and a later installer) goes through
// StartLibrary; tests may start the steps they need.
//   1. "Core"        the emergency reserve, memory-map, module and restart snapshots
//   2. "Hooks"       the code-hook registry (its end step restores every hook)
// The modules' debug information is read when a report first needs it (SourceInfo.h).
//   3. "Dispatcher"  the exception thread
//   4. "RaiseHooks"  main thread registered, fault signals, terminate handler, raise hooks
// Not for fault handlers; call from the main thread before the program's own threads.

struct StartStep {
    const char* name;
    bool (*start)();
    void (*end)();
};

// The steps in start order.
const StartStep* libraryStartOrder(std::size_t& count);

// One step's start or end, run through GuardedCall (TrapCore.h) as "<name>.Init" or
// "<name>.Done": what it throws goes to the layer's internal-error report (or, without
// one, is dropped), never into the program's start or end. A start that throws or
// returns false has failed.
bool runStartStep(const StartStep& step);
void runEndStep(const StartStep& step);

struct CaptureSetup {
    TrapModuleOptions* options = nullptr; // not owned; nullptr: defaults
    ReportSink* sink = nullptr;           // not owned
    bool faultSignals = true;             // false under a sanitizer with its own handlers
};

// Runs every start step not yet run; false when one failed (the rest still run).
bool StartLibrary(const CaptureSetup& setup);
// Runs the end steps of the started ones, last first.
void StopLibrary();
bool libraryStarted();

} // namespace hj::capture
