// From a fault to its report in the log, per crash mode of "capturedemo crash MODE --log DIR":
// the wall time and the CPU time the demo spends. Target: the report written within 1 s of
// the fault, also with every core busy. Beside them the leak report at the end of
// "capturedemo leak --log DIR" (mode "leak"), from the start of the demo.
//
// Each iteration starts the demo, which faults as soon as its capture layer is installed,
// and watches its log and its CPU time (/proc's clock ticks) until the report is there.
// What the start costs is measured by the mode "caught" (the same start, a throw the demo
// catches, no report): it is taken off both times. Reported, as medians: report_ms (wall)
// and report_cpu_ms (all the demo's threads).
#include "ProcessCpu.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kModes[] = {"null",    "overflow", "abort",    "divzero", "uncaught",       "thread",
                              "pthread", "wildjump", "nullcall", "smash",   "threadoverflow", "leak"};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double wallMs = -1; // to the report (or, for "caught", to the end)
    double cpuMs = -1;
};

// One run of the demo in a folder of its own; false when it gave no report within a minute.
bool runOnce(const std::string& mode, Run& run) {
    const fs::path dir = fs::temp_directory_path() / ("hj_crashbench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string logDir = dir.string();
    const std::string log = (dir / "capturedemo.elf").string();
    const bool leak = mode == "leak";
    const char* argv[] = {HJ_CAPTUREDEMO,
                          leak ? "leak" : "crash",
                          leak ? "--log" : mode.c_str(),
                          leak ? logDir.c_str() : "--log",
                          leak ? nullptr : logDir.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const rlimit noCore{0, 0}; // the faults are on purpose
    ::setrlimit(RLIMIT_CORE, &noCore);
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, HJ_CAPTUREDEMO, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    const auto since = [started] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    const bool reports = mode != "caught";
    double cpu = 0;
    int status = 0;
    rusage usage{};
    for (const auto deadline = started + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (!reports) {
            if (::wait4(child, &status, WNOHANG, &usage) == child) {
                run.wallMs = since();
                run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
                break;
            }
        } else {
            const double now = processCpuMs(child);
            cpu = now >= 0 ? now : cpu;
            struct stat st {};
            if (::stat(log.c_str(), &st) == 0 && st.st_size > 0) {
                run.wallMs = since();
                run.cpuMs = cpu;
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    if (reports || run.wallMs < 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    fs::remove_all(dir);
    return run.wallMs >= 0;
}

// The start's cost, from the mode that reports nothing.
const Run& startCost() {
    static const Run cost = [] {
        std::vector<double> walls, cpus;
        for (int i = 0; i < 5; ++i) {
            Run run;
            if (runOnce("caught", run)) {
                walls.push_back(run.wallMs);
                cpus.push_back(run.cpuMs);
            }
        }
        return Run{median(walls), median(cpus)};
    }();
    return cost;
}

void BM_FaultToReport(benchmark::State& state) {
    const std::string mode = kModes[state.range(0)];
    state.SetLabel(mode);
    const Run& start = startCost();
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        Run run;
        if (!runOnce(mode, run)) {
            state.SkipWithError("no report within a minute");
            return;
        }
        walls.push_back(std::max(0.0, run.wallMs - start.wallMs));
        cpus.push_back(std::max(0.0, run.cpuMs - start.cpuMs));
        state.SetIterationTime(walls.back() / 1000.0);
    }
    state.counters["report_ms"] = median(walls);
    state.counters["report_cpu_ms"] = median(cpus);
}
BENCHMARK(BM_FaultToReport)
    ->ArgName("mode") // kModes: 0 null ... 10 threadoverflow, 11 leak
    ->DenseRange(0, static_cast<int>(std::size(kModes)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
