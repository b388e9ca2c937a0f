#pragma once

#include "capture/ProgramLeaks.h"

namespace hj::capture {

// Brings the capture layer up before the program's first line and takes it down after
// its last. An executable calls installCaptureLayer from an early constructor and
// shutdownCaptureLayer from a late destructor (CaptureInstallation.h in app/ and the
// demo); until installation the hooks pass every call straight through.
//
// Installation, in order: the internal-fault routine; the leak catcher when the build
// switches it on; what a fault needs ready (emergency reserve, snapshots, restart line);
// the hooks of the capture core; the watchdog when the options ask for it; the leak
// report's sink. Shutdown, in order: the emergency reserve given back; the hooks taken out
// with their saved entry points put back; the watchdog stopped; the leak report (stderr
// and the sink); temporary files removed.
// Neither is for a fault handler; both run on the main thread while no other thread of
// the program runs.

struct CaptureInstallation {
    bool leakCatcher = false;          // the build's switch (programLeakCatcherWanted)
    LeakReportSink leakSink = nullptr; // the log writer of the leak report at exit
};

// One step of the layer that is put in and taken out (hooks of the capture core, the
// watchdog). Steps are put in in the order added and taken out in the reverse order.
struct CaptureInstallStep {
    const char* name = "";
    bool (*install)() = nullptr;
    void (*remove)() = nullptr;
};
// Adds a step before installation (later additions are put in at once).
void addCaptureInstallStep(const CaptureInstallStep& step);

bool installCaptureLayer(const CaptureInstallation& settings);
// Safe to call twice, and without installation.
void shutdownCaptureLayer();
bool captureLayerInstalled();
// True while the leak report at the end runs: procedures handed to the raising thread
// are not run then.
bool leakReportRunning();

} // namespace hj::capture
