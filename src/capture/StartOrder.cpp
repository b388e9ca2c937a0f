/*
 * Runs the capture library's start steps in table order and their end steps in reverse, each
 * through GuardedCall so that a throw counts as a failed step. StartLibrary copies the setup into
 * g_setup, which the Dispatcher and RaiseHooks steps read when they start. It marks every
 * attempted step in g_started, whether it succeeded or not, so a later call skips it and
 * StopLibrary still runs its end step.
 */
#include "capture/StartOrder.h"

#include "capture/CentralHandler.h"
#include "capture/CodeHooks.h"
#include "capture/CrashPath.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleList.h"
#include "capture/RaiseHooks.h"
#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"

#include <iterator>
#include <string>

namespace hj::capture {

namespace {

CaptureSetup g_setup;

bool startCore() {
    return PrepareCrashPath();
}

bool startHooks() {
    return true;
}

void endHooks() {
    restoreAllHooks();
}

bool startDispatcher() {
    setHandlerOptions(g_setup.options);
    setReportSink(g_setup.sink);
    // Where a handling that gets no further than the crash path writes its report.
    if (g_setup.sink != nullptr) {
        // When no options are given, these defaults give logFileName a reference to read.
        static const TrapModuleOptions defaults;
        setCrashLogFile(g_setup.sink->logFileName(g_setup.options != nullptr ? *g_setup.options : defaults));
    }
    setReportHandledExceptions(g_setup.options != nullptr &&
                               reportsHandledExceptions(g_setup.options->BehaviourOptions()));
    if (!startExceptionThread()) {
        return false;
    }
    setCaptureActive(true);
    return true;
}

void endDispatcher() {
    setCaptureActive(false);
    stopExceptionThread();
    setReportSink(nullptr);
}

bool startRaiseHooks() {
    return installRaiseHooks(g_setup.faultSignals);
}

const StartStep kSteps[] = {
    {"Core", &startCore, nullptr},
    {"Hooks", &startHooks, &endHooks},
    {"Dispatcher", &startDispatcher, &endDispatcher},
    {"RaiseHooks", &startRaiseHooks, &uninstallRaiseHooks},
};
// One flag per kSteps entry, by index. A flag means the step's start was attempted, not that it
// succeeded.
bool g_started[std::size(kSteps)] = {};

} // namespace

const StartStep* libraryStartOrder(std::size_t& count) {
    count = std::size(kSteps);
    return kSteps;
}

bool runStartStep(const StartStep& step) {
    if (step.start == nullptr) {
        return true;
    }
    bool ok = false;
    try {
        GuardedCall([&] { ok = step.start(); }, std::string(step.name) + ".Init");
    } catch (...) {
        return false; // reported by GuardedCall's hook, or nobody to tell
    }
    return ok;
}

void runEndStep(const StartStep& step) {
    if (step.end == nullptr) {
        return;
    }
    try {
        GuardedCall([&] { step.end(); }, std::string(step.name) + ".Done");
    } catch (...) {
    }
}

bool StartLibrary(const CaptureSetup& setup) {
    g_setup = setup;
    bool ok = true;
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        if (g_started[i]) {
            continue;
        }
        const bool stepOk = runStartStep(kSteps[i]);
        // The flag is set even on failure, so the step is not retried. StopLibrary then runs its
        // end step too, for example stopping the dispatcher after its thread failed to start.
        g_started[i] = true;
        ok = ok && stepOk;
    }
    return ok;
}

void StopLibrary() {
    // The check i-- > 0 visits the indices from last to first without unsigned underflow: with 4
    // steps it gives 3, 2, 1, 0.
    for (std::size_t i = std::size(kSteps); i-- > 0;) {
        if (g_started[i]) {
            runEndStep(kSteps[i]);
        }
        g_started[i] = false;
    }
}

bool libraryStarted() {
    // This is true once StartLibrary has reached the last step, even if that step or an earlier
    // one failed.
    return g_started[std::size(kSteps) - 1];
}

} // namespace hj::capture
