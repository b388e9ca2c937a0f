// Start to the first drawn main window, side by side with an empty Qt Widgets program
// that shows one window (bench_empty_window). Target: the program takes at most 1.5 times
// the empty program, with the sample address book and with 100,000 units.
//
// Both are measured on an X display, as a clerk starts them (the one in DISPLAY, else a
// virtual X server started here), and with Qt's offscreen platform, which leaves out the
// display server's share of both.
//
// Each iteration starts both, one after the other, as separate processes (offscreen, in a
// program folder of their own outside the temporary folder) and takes the time from the
// start of the process to the moment it reports its first paint, and the CPU time each
// had used by then: its GUI thread's and the whole process's (less disturbed by other
// load on the machine than the wall time). Reported: the medians (empty_ms, program_ms,
// empty_gui_cpu_ms, program_gui_cpu_ms, empty_cpu_ms, program_cpu_ms) and their ratios.
#include "ProgramFolder.h"

#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using hj::bench::binDir;
using hj::bench::xDisplay;

// One start: milliseconds from the start to the first paint, and the CPU milliseconds of
// the GUI thread and of the process by then; wall < 0 when the program did not report.
struct Start {
    double wall = -1;
    double guiCpu = 0;
    double cpu = 0;
};

// What a complete "first-paint <ns> <thread-cpu-ns> <process-cpu-ns>" line of `output`
// says, measured from `start`.
Start readReport(const QByteArray& output, std::chrono::steady_clock::time_point start) {
    Start s;
    for (const QByteArray& line : output.left(output.lastIndexOf('\n') + 1).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // A build before the CPU times reports the moment alone.
        if (f.size() >= 2 && f[0] == "first-paint") {
            const auto painted =
                std::chrono::steady_clock::time_point(std::chrono::nanoseconds(f[1].toLongLong()));
            s.wall = std::chrono::duration<double, std::milli>(painted - start).count();
            if (f.size() >= 4) {
                s.guiCpu = double(f[2].toLongLong()) / 1e6;
                s.cpu = double(f[3].toLongLong()) / 1e6;
            }
        }
    }
    return s;
}

// The moment is read as soon as the program reports it: a program that has painted and
// then takes long to end (a big address book still being read on a loaded machine) has
// still painted. The next start waits until this process has ended.
Start startToFirstPaint(const QString& executable, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = std::chrono::steady_clock::now();
    p.start(executable, {});
    QByteArray output;
    Start s;
    while (s.wall < 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const bool more = p.waitForReadyRead(200);
        output += p.readAllStandardOutput();
        s = readReport(output, start);
        if (!more && p.state() == QProcess::NotRunning) {
            break;
        }
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartToFirstPaint(benchmark::State& state) {
    const bool onDisplay = state.range(1) != 0;
    const QString display = onDisplay ? xDisplay() : QString();
    if (onDisplay && display.isEmpty()) {
        state.SkipWithError("no X display and no Xvfb to start one");
        return;
    }
    hj::bench::ProgramFolder folder(QStringLiteral("bench-startup"), state.range(0) != 0, display);
    folder.env.insert(QStringLiteral("HJ_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    const QString empty = binDir() + QStringLiteral("bench_empty_window");
    // The first start makes the templates and folders; caches warm up.
    startToFirstPaint(folder.program, folder.env);
    startToFirstPaint(empty, folder.env);
    std::vector<Start> empties;
    std::vector<Start> programs;
    for (auto _ : state) {
        const Start e = startToFirstPaint(empty, folder.env);
        const Start p = startToFirstPaint(folder.program, folder.env);
        if (e.wall < 0 || p.wall < 0) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        empties.push_back(e);
        programs.push_back(p);
        state.SetIterationTime(p.wall / 1000.0);
    }
    const auto put = [&state, &empties, &programs](const char* name, double Start::*field) {
        std::vector<double> e;
        std::vector<double> p;
        for (const Start& s : empties) {
            e.push_back(s.*field);
        }
        for (const Start& s : programs) {
            p.push_back(s.*field);
        }
        state.counters[std::string("empty_") + name] = median(e);
        state.counters[std::string("program_") + name] = median(p);
        state.counters[std::string("ratio_") + name] = median(e) > 0 ? median(p) / median(e) : 0;
    };
    put("ms", &Start::wall);
    put("gui_cpu_ms", &Start::guiCpu);
    put("cpu_ms", &Start::cpu);
}
BENCHMARK(BM_StartToFirstPaint)
    ->ArgNames({"units100k", "x11"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    return hj::bench::runBenchmarksOnX(argc, argv);
}
