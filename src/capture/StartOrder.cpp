#include "capture/StartOrder.h"

#include "capture/CentralHandler.h"
#include "capture/CodeHooks.h"
#include "capture/CrashPath.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleList.h"
#include "capture/RaiseHooks.h"
#include "capture/SourceInfo.h"

#include <atomic>
#include <iterator>
#include <pthread.h>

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

// The program's own names at once (its map file reads fast); every other module's on a
// thread of the layer, so that start-up does not wait for the libraries' symbol tables.
bool startSymbols() {
    DebugInfoRegistry::instance().loadModule(mainModuleHandle());
    pthread_t loader;
    const auto loadAll = [](void*) -> void* {
        DebugInfoRegistry::instance().loadModules();
        return nullptr;
    };
    if (createUnregisteredThread(&loader, loadAll, nullptr) != 0) {
        DebugInfoRegistry::instance().loadModules();
        return true;
    }
    pthread_detach(loader);
    return true;
}

bool startDispatcher() {
    setHandlerOptions(g_setup.options);
    setReportSink(g_setup.sink);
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
    {"Symbols", &startSymbols, nullptr},
    {"Dispatcher", &startDispatcher, &endDispatcher},
    {"RaiseHooks", &startRaiseHooks, &uninstallRaiseHooks},
};
bool g_started[std::size(kSteps)] = {};

} // namespace

const StartStep* libraryStartOrder(std::size_t& count) {
    count = std::size(kSteps);
    return kSteps;
}

bool StartLibrary(const CaptureSetup& setup) {
    g_setup = setup;
    bool ok = true;
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        if (g_started[i]) {
            continue;
        }
        const bool stepOk = kSteps[i].start == nullptr || kSteps[i].start();
        g_started[i] = true;
        ok = ok && stepOk;
    }
    return ok;
}

void StopLibrary() {
    for (std::size_t i = std::size(kSteps); i-- > 0;) {
        if (g_started[i] && kSteps[i].end != nullptr) {
            kSteps[i].end();
        }
        g_started[i] = false;
    }
}

bool libraryStarted() {
    return g_started[std::size(kSteps) - 1];
}

} // namespace hj::capture
