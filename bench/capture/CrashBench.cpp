// From a fault of the real program to its report in the log and to the program's end:
// kill -SEGV, a null write on the GUI thread and one in a worker (Qt's X event thread),
// the last two made by gdb attached to it. Target: the report written within 1 s of the
// fault, also with every core busy; the program ended within 2 s on a quiet machine.
//
// Each iteration starts the program on a virtual X server of its own (a program folder
// outside the temporary folder), waits until its window shows and its start-up is over,
// makes the fault and watches the report log beside the program and the process. The
// Reporter program answers its dialog by itself. Reported: the medians report_ms and
// end_ms, from the moment the fault happened (kill sent, or gdb letting the thread run
// into the null write), and report_cpu_ms, the CPU time the program spent from just
// before the fault until its report was in the log (all its threads; /proc's clock ticks).
#include "ProcessCpu.h"
#include "support/ProgramUnderX.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using hj::test::ProgramUnderX;
using namespace std::chrono_literals;

enum class Fault { KillSegv = 0, GuiNullWrite = 1, WorkerNullWrite = 2 };

const std::string& display() {
    static const hj::test::VirtualDisplay server;
    return server.name();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Timing {
    double reportMs = -1;
    double endMs = -1;
    double reportCpuMs = -1;
};

Timing oneFault(Fault fault, std::string& error) {
    Timing timing;
    ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
    program.setEnv("HJ_REPORTER_ANSWER", "ok");
    if (!program.start() || !program.waitForWindow()) {
        error = "the program did not show its window: " + program.errorText();
        return timing;
    }
    // Start-up over: the threads that read the address book and draw the window are idle.
    std::this_thread::sleep_for(8s);
    const pid_t worker = program.threadNamed("QXcbEventQueue");
    const double cpuBefore = processCpuMs(program.pid());
    long long faultAt = 0;
    switch (fault) {
    case Fault::KillSegv:
        faultAt = hj::test::monotonicNanoseconds();
        ::kill(program.pid(), SIGSEGV);
        break;
    case Fault::GuiNullWrite:
        faultAt = program.nullWrite();
        break;
    case Fault::WorkerNullWrite:
        faultAt = worker != 0 ? program.nullWrite(worker) : 0;
        break;
    }
    if (faultAt == 0) {
        error = "the fault could not be made";
        return timing;
    }
    const std::string log = (program.programFolder() / "Brevanta.elf").string();
    const auto since = [faultAt] { return double(hj::test::monotonicNanoseconds() - faultAt) / 1e6; };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    double cpu = cpuBefore;
    while (std::chrono::steady_clock::now() < deadline && (timing.reportMs < 0 || timing.endMs < 0)) {
        struct stat st {};
        if (timing.reportMs < 0) {
            const double now = processCpuMs(program.pid());
            cpu = now >= 0 ? now : cpu;
        }
        if (timing.reportMs < 0 && ::stat(log.c_str(), &st) == 0 && st.st_size > 0) {
            timing.reportMs = since();
            timing.reportCpuMs = cpu - cpuBefore;
        }
        if (timing.endMs < 0 && program.waitForEnd(0ms) != -1) {
            timing.endMs = since();
        }
        std::this_thread::sleep_for(1ms);
    }
    if (timing.reportMs < 0 || timing.endMs < 0) {
        error = "no report or no end within two minutes";
    }
    return timing;
}

void BM_FaultToReportAndEnd(benchmark::State& state) {
    if (display().empty()) {
        state.SkipWithError("no Xvfb to start a virtual X server");
        return;
    }
    const auto fault = static_cast<Fault>(state.range(0));
    std::vector<double> reports;
    std::vector<double> ends;
    std::vector<double> cpus;
    for (auto _ : state) {
        std::string error;
        const Timing t = oneFault(fault, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        reports.push_back(t.reportMs);
        ends.push_back(t.endMs);
        cpus.push_back(t.reportCpuMs);
        state.SetIterationTime(t.endMs / 1000.0);
    }
    state.counters["report_ms"] = median(reports);
    state.counters["report_cpu_ms"] = median(cpus);
    state.counters["end_ms"] = median(ends);
}
BENCHMARK(BM_FaultToReportAndEnd)
    ->ArgName("fault") // 0 kill -SEGV, 1 null write on the GUI thread, 2 in the X event thread
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
