// Peak memory in the first minute, side by side with an empty Qt Widgets program that
// shows one window (bench_empty_window, kept open). Target: the program's peak resident
// memory (VmHWM) at most 2.5 times the empty program's, with the sample address book; the
// program with 100,000 units is the second case.
//
// Each iteration starts both, one after the other, as separate processes on an X display
// (the one in DISPLAY, else a virtual X server started here), each in a fresh program
// folder outside the temporary folder (the program with its map beside it; a fresh
// folder makes the sample address book), and reads VmHWM from /proc/<pid>/status until
// the window is over (60 s; HJ_BENCH_MEMORY_SECONDS shortens it for a quick run); then
// the process is killed. HJ_BENCH_PROGRAM_DIR names another build's bin folder to take the
// program and its map from (to set two builds side by side). Reported, in MB: the medians and spreads (min,
// max) of both and the ratio of the medians.
#include "../startup/ProgramFolder.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds window() {
    bool ok = false;
    const double seconds = qEnvironmentVariable("HJ_BENCH_MEMORY_SECONDS").toDouble(&ok);
    return std::chrono::milliseconds(ok && seconds > 0 ? static_cast<long long>(seconds * 1000) : 60000);
}

// The kB of a "Name:   1234 kB" line of /proc/<pid>/status; -1 when the process is gone.
long long statusKb(qint64 pid, const char* name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(static_cast<int>(std::strlen(name)))
                .simplified()
                .split(' ')
                .value(0)
                .toLongLong();
        }
    }
    return -1;
}

struct Peak {
    double hwmMb = -1; // the last VmHWM read before the window ended
    double rssMb = -1; // VmRSS at that moment
};

// Starts the program, reads its VmHWM every 50 ms until the window is over, kills it.
Peak peakOf(const QString& executable, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(executable, args);
    Peak peak;
    if (!p.waitForStarted(10000)) {
        return peak;
    }
    const auto end = std::chrono::steady_clock::now() + window();
    while (std::chrono::steady_clock::now() < end) {
        const long long hwm = statusKb(p.processId(), "VmHWM:");
        const long long rss = statusKb(p.processId(), "VmRSS:");
        if (hwm < 0 || rss < 0 || p.state() == QProcess::NotRunning) {
            break; // ended early: what was read last stands
        }
        peak.hwmMb = double(hwm) / 1024;
        peak.rssMb = double(rss) / 1024;
        std::this_thread::sleep_for(50ms);
    }
    p.kill();
    p.waitForFinished(10000);
    return peak;
}

void BM_PeakMemoryFirstMinute(benchmark::State& state) {
    const QString display = hj::bench::xDisplay();
    if (display.isEmpty()) {
        state.SkipWithError("no X display and no Xvfb to start one");
        return;
    }
    const bool big = state.range(0) != 0;
    const QString empty = hj::bench::binDir() + QStringLiteral("bench_empty_window");
    std::vector<Peak> empties;
    std::vector<Peak> programs;
    for (auto _ : state) {
        const hj::bench::ProgramFolder folder(QStringLiteral("bench-memory"), big, display);
        // The empty program reports its first paint and stays, as the program does.
        QProcessEnvironment emptyEnv = folder.env;
        emptyEnv.insert(QStringLiteral("HJ_REPORT_FIRST_PAINT"), QStringLiteral("stay"));
        const Peak e = peakOf(empty, {}, emptyEnv);
        const Peak p = peakOf(folder.program, {}, folder.env);
        if (e.hwmMb < 0 || p.hwmMb < 0) {
            state.SkipWithError("a program could not be started or ended at once");
            return;
        }
        empties.push_back(e);
        programs.push_back(p);
        state.SetIterationTime(std::chrono::duration<double>(window()).count() * 2);
    }
    const auto put = [&state](const char* name, const std::vector<Peak>& peaks, double Peak::*field) {
        std::vector<double> v;
        for (const Peak& p : peaks) {
            v.push_back(p.*field);
        }
        std::sort(v.begin(), v.end());
        state.counters[std::string(name) + "_med"] = v[v.size() / 2];
        state.counters[std::string(name) + "_min"] = v.front();
        state.counters[std::string(name) + "_max"] = v.back();
        return v[v.size() / 2];
    };
    const double emptyHwm = put("empty_hwm_mb", empties, &Peak::hwmMb);
    const double programHwm = put("program_hwm_mb", programs, &Peak::hwmMb);
    put("program_rss_end_mb", programs, &Peak::rssMb);
    state.counters["ratio_hwm"] = emptyHwm > 0 ? programHwm / emptyHwm : 0;
}
BENCHMARK(BM_PeakMemoryFirstMinute)
    ->ArgName("units100k")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return hj::bench::runBenchmarksOnX(argc, argv);
}
