#pragma once

#include "capture/ProgramLeaks.h"

namespace hj::capture {

class ReportSink;
class TrapModuleOptions;

// Brings the capture layer up before the program's first line and takes it down after
// its last. An executable calls installCaptureLayer from an early constructor and
// shutdownCaptureLayer from a late destructor; until installation the hooks pass every
// call straight through.
//
// Installation, in order: the leak catcher when the build switches it on; the library's
// start order (StartOrder.h: emergency reserve and snapshots, code hooks, debug
// information, the exception thread, the raise and fault hooks); the calling thread
// recorded as the main thread the watchdog samples, and the watchdog started when the
// options ask for it (Watchdog.h). The layer's own structures are made with the catcher
// bypassed: they live as long as the process and are no leaks.
// Shutdown, in order: the emergency reserve given back; the watchdog stopped; the
// library's end steps (every hook taken out, its saved entry point put back; the
// exception thread ended); the leak report (an EMemoryLeak handled in this thread, stored
// by `sink` as any report; the list on stderr; the leak list dialog through the reporter
// program when one is set and the options ask for a dialog); last the sink and the
// follow-up (CentralHandler.h) taken out: the dialogs of a fault while the program ends
// (in a worker, or an exit handler) are there until then.
// Neither is for a fault handler; both run on the main thread while no other thread of
// the program runs.

struct CaptureInstallation {
    bool leakCatcher = false;              // the build's switch (programLeakCatcherWanted)
    TrapModuleOptions* options = nullptr;  // not owned, lives for the process
    ReportSink* sink = nullptr;            // not owned; the program may set it later
    bool faultSignals = true;              // false under a sanitizer with its own handlers
    LeakReportSink leakSink = nullptr;     // called with the leak report at exit, once stored
    const char* reporterProgram = nullptr; // shows a frozen program's dialog (Watchdog.h) and
                                           // the leak list at exit; not for console programs
};

bool installCaptureLayer(const CaptureInstallation& settings);
// Safe to call twice, and without installation.
void shutdownCaptureLayer();
bool captureLayerInstalled();
// True while the leak report at the end runs: procedures handed to the raising thread
// are not run then.
bool leakReportRunning();

} // namespace hj::capture
