// A throw caught one frame up, with and without the raise hooks, in one run.
#include "capture/DecisionCache.h"
#include "capture/Dispatcher.h"
#include "capture/RaiseHooks.h"

#include <benchmark/benchmark.h>

using namespace hj::capture;

namespace {

// Times one int throw from a noinline function, caught in its caller, in three benchmarks: without
// raise hooks, with them, and with them while DecisionCache is cleared before each throw. With
// hooks, setup starts the exception thread, marks capture active and installs the hooks before
// timing. Teardown undoes these in reverse order and reports raiseCounters().dispatched.
__attribute__((noinline)) void throwOne(int value) {
    throw value;
}

void throwCaughtOneFrameUp(benchmark::State& state, bool hooks, bool clearCache) {
    if (hooks) {
        startExceptionThread();
        setCaptureActive(true);
        installRaiseHooks(false);
    }
    for (auto _ : state) {
        // Clearing it before every throw means no hooked throw can reuse a result cached by an
        // earlier one.
        if (clearCache) {
            DecisionCache::instance().clear();
        }
        try {
            throwOne(1);
        } catch (int caught) {
            benchmark::DoNotOptimize(caught);
        }
    }
    if (hooks) {
        uninstallRaiseHooks();
        setCaptureActive(false);
        stopExceptionThread();
        state.counters["dispatched"] = static_cast<double>(raiseCounters().dispatched);
    }
}

void BM_ThrowWithoutHooks(benchmark::State& state) {
    throwCaughtOneFrameUp(state, false, false);
}
void BM_ThrowWithHooks(benchmark::State& state) {
    throwCaughtOneFrameUp(state, true, false);
}
void BM_ThrowWithHooksPredictingEachTime(benchmark::State& state) {
    throwCaughtOneFrameUp(state, true, true);
}

} // namespace

BENCHMARK(BM_ThrowWithoutHooks);
BENCHMARK(BM_ThrowWithHooks);
BENCHMARK(BM_ThrowWithHooksPredictingEachTime);

BENCHMARK_MAIN();
