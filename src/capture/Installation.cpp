#include "capture/Installation.h"

#include "capture/CrashPath.h"
#include "capture/TrapSupport.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace hj::capture {

namespace {

constexpr std::size_t kMaxSteps = 16;
CaptureInstallStep g_steps[kMaxSteps];
bool g_stepInstalled[kMaxSteps] = {};
std::size_t g_stepCount = 0;
std::mutex g_stepsLock;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_leakReportRunning{false};
LeakReportSink g_leakSink = nullptr;

void installStep(std::size_t i) {
    try {
        g_stepInstalled[i] = g_steps[i].install ? g_steps[i].install() : true;
    } catch (...) {
        g_stepInstalled[i] = false;
    }
}

} // namespace

void addCaptureInstallStep(const CaptureInstallStep& step) {
    const std::lock_guard<std::mutex> lock(g_stepsLock);
    if (g_stepCount == kMaxSteps) {
        return;
    }
    g_steps[g_stepCount] = step;
    if (g_installed.load()) {
        installStep(g_stepCount);
    }
    ++g_stepCount;
}

bool installCaptureLayer(const CaptureInstallation& settings) {
    if (g_installed.exchange(true)) {
        return true;
    }
    bool ok = true;
    if (settings.leakCatcher) {
        ok = installProgramLeakCatcher() && ok;
    }
    // The layer's own structures live as long as the process: none of them is a leak.
    const LeakCatcherBypass bypass;
    ok = PrepareCrashPath() && ok;
    {
        const std::lock_guard<std::mutex> lock(g_stepsLock);
        for (std::size_t i = 0; i < g_stepCount; ++i) {
            installStep(i);
            ok = g_stepInstalled[i] && ok;
        }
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
        const std::lock_guard<std::mutex> lock(g_stepsLock);
        for (std::size_t i = g_stepCount; i-- > 0;) {
            if (g_stepInstalled[i] && g_steps[i].remove) {
                try {
                    g_steps[i].remove();
                } catch (...) {
                }
            }
            g_stepInstalled[i] = false;
        }
    }
    g_leakReportRunning = true;
    try {
        reportProgramLeaks(g_leakSink);
    } catch (...) {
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
