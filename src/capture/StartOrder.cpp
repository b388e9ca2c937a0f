#include "capture/StartOrder.h"

#include "capture/CentralHandler.h"
#include "capture/CodeHooks.h"
#include "capture/CrashPath.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleList.h"
#include "capture/RaiseHooks.h"
#include "capture/SourceInfo.h"
#include "capture/TrapCore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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

// Whether the symbol thread may begin. Never destroyed: the detached thread may still
// wait on it while the process ends.
struct SymbolGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

SymbolGate& symbolGate() {
    static auto* gate = new SymbolGate;
    return *gate;
}

// Every module's names, the program's own first, on a thread of the layer once the
// program's start is over: start-up (the single-instance guard, the first paint) does not
// wait for the tables. A report made before they are complete loads what is missing
// itself, and waits for the module this thread is reading: the program's own is read at
// the normal priority (a report waiting on a low-priority reader of it, on a busy machine,
// would give up before it and name nothing), the libraries' at a low one, which a user
// cannot raise again.
bool startSymbols() {
    pthread_t loader;
    const auto loadAll = [](void*) -> void* {
        {
            SymbolGate& gate = symbolGate();
            std::unique_lock lock(gate.mutex);
            gate.opened.wait_for(lock, std::chrono::seconds(kSymbolLoadingDelaySeconds),
                                 [&gate] { return gate.open; });
        }
        DebugInfoRegistry::instance().loadModule(mainModuleHandle());
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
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
        g_started[i] = true;
        ok = ok && stepOk;
    }
    return ok;
}

void StopLibrary() {
    for (std::size_t i = std::size(kSteps); i-- > 0;) {
        if (g_started[i]) {
            runEndStep(kSteps[i]);
        }
        g_started[i] = false;
    }
}

void beginSymbolLoading() {
    SymbolGate& gate = symbolGate();
    {
        const std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
}

bool libraryStarted() {
    return g_started[std::size(kSteps) - 1];
}

} // namespace hj::capture
