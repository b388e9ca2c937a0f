#include "capture/Installation.h"

#include "capture/Events.h"
#include "capture/StartOrder.h"
#include "capture/TrapModuleOptions.h"
#include "capture/TrapSupport.h"
#include "capture/Watchdog.h"

#include <atomic>

namespace hj::capture {

namespace {

std::atomic<bool> g_installed{false};
std::atomic<bool> g_leakReportRunning{false};
LeakReportSink g_leakSink = nullptr;

} // namespace

bool installCaptureLayer(const CaptureInstallation& settings) {
    if (g_installed.exchange(true)) {
        return true;
    }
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
    try {
        reportProgramLeaks(g_leakSink);
    } catch (...) {
        // the report is a courtesy at the very end: nothing may escape into exit
    }
    g_leakReportRunning = false;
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
