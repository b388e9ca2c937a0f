#include "capture/Installation.h"

#include "capture/CentralHandler.h"
#include "capture/Events.h"
#include "capture/InternalError.h"
#include "capture/ReporterStart.h"
#include "capture/StartOrder.h"
#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"
#include "capture/TrapSupport.h"
#include "capture/Watchdog.h"
#include "files/AtomicSave.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

namespace hj::capture {

namespace {

std::atomic<bool> g_installed{false};
std::atomic<bool> g_leakReportRunning{false};
LeakReportSink g_leakSink = nullptr;
ReportSink* g_reportSink = nullptr;
const TrapModuleOptions* g_options = nullptr;
// A copy: the caller's string may be a static object, destroyed before the shutdown runs.
char g_reporterProgram[4096] = {};

// The report is in the log by now (the sink stored it); the program's own step, then the
// dialog, when the options want one. The application object is gone by now, so the
// reporter program shows it; this process ends without waiting for it and the window
// stays until the clerk closes it.
void onLeakReport(const std::string& text, const LeakReport& report) {
    if (g_leakSink) {
        g_leakSink(text, report);
    }
    if (text.empty()) {
        return; // not reported (capture switched off, or the handling failed)
    }
    if (g_reporterProgram[0] != '\0' && g_options && g_options->Active() && g_options->DialogType() != 0) {
        startReporterWithFile(g_reporterProgram, "--leaks", formatLeakFile(report, text));
    }
}

// The layer's error routine: a step that failed inside a guarded call.
void reportInternalError(const std::string& section) {
    HandleInternalError(section);
}

} // namespace

bool installCaptureLayer(const CaptureInstallation& settings) {
    if (g_installed.exchange(true)) {
        return true;
    }
    setInternalErrorHook(&reportInternalError);
    bool ok = true;
    if (settings.leakCatcher) {
        ok = installProgramLeakCatcher() && ok;
    }
    const LeakCatcherBypass bypass;
    CaptureSetup setup;
    setup.options = settings.options;
    setup.sink = settings.sink;
    setup.faultSignals = settings.faultSignals;
    ok = StartLibrary(setup) && ok;
    Watchdog& watchdog = Watchdog::instance();
    watchdog.recordMainThread();
    if (settings.reporterProgram) {
        watchdog.setReporterProgram(settings.reporterProgram);
    }
    if (settings.options) {
        watchdog.applyOptions(*settings.options);
    }
    g_leakSink = settings.leakSink;
    g_reportSink = settings.sink;
    g_options = settings.options;
    std::snprintf(g_reporterProgram, sizeof g_reporterProgram, "%s",
                  settings.reporterProgram ? settings.reporterProgram : "");
    return ok;
}

void shutdownCaptureLayer() {
    if (!g_installed.exchange(false)) {
        return;
    }
    ReleaseEmergencyMemory();
    {
        const LeakCatcherBypass bypass;
        Watchdog::instance().stop();
        StopLibrary();
    }
    g_leakReportRunning = true;
    // The leak report is a report like any other, stored by the program's sink; only the
    // exception thread is gone by now (it is handled in this thread).
    if (g_reportSink != nullptr && reportSink() == nullptr) {
        setReportSink(g_reportSink);
    }
    try {
        reportProgramLeaks(&onLeakReport);
    } catch (...) {
        // Nothing may escape into exit: the step that failed is named on stderr (the leak
        // report goes there too) and goes to the layer's own fault report.
        try {
            throw;
        } catch (const std::exception& e) {
            files::writeAll(2, std::string("FaultTrap: Error in Internal_ShowLeaks Finalization. ") +
                                   e.what() + "\n");
        } catch (...) {
        }
        HandleInternalError("Internal_ShowLeaks");
    }
    g_leakReportRunning = false;
    // Last of all: nothing is reported from here on.
    setReportSink(nullptr);
    setReportFollowUp(nullptr);
}

bool captureLayerInstalled() {
    return g_installed.load();
}

bool leakReportRunning() {
    return g_leakReportRunning.load();
}

} // namespace hj::capture

namespace hj::capture {

bool CallInRaisingThreadChecked(void (*proc)(void*), void* arg, std::chrono::milliseconds limit) {
    if (leakReportRunning()) {
        return false;
    }
    return CallInRaisingThread(proc, arg, limit);
}

} // namespace hj::capture
