// Start to the first drawn main window, side by side with an empty Qt Widgets program
// that shows one window (bench_empty_window). Target: seen from outside, the program takes
// at most 1.5 times the empty program, with the sample address book and with 100,000 units.
//
// Each iteration starts both, one after the other, as separate processes in a program
// folder of their own outside the temporary folder, and takes two times of each start:
// - from outside (x11 runs only): from just before the process is spawned to the first
//   image of its top-level window on the X server, read from the server's own events
//   (XWatch.h: the moment the program's drawing has covered the window's visible part
//   since it was mapped, in one piece or several; a clear by the server does not count);
// - from inside: from the same moment to the first-paint line the process writes once its
//   window has been painted and flushed, with the CPU time its GUI thread and the whole
//   process had used by then (less disturbed by other load than the wall time).
// Offscreen the process ends by itself after that line; on a display it goes on (its
// image is sent to the server once its event loop goes on) and is ended once both times
// are seen. Reported per case: medians and spreads (min-max) of both, their ratios to
// the empty program, on standard error as a table and as counters.
//
// The X display is DISPLAY's (with a window manager, if one runs there), else a virtual X
// server started here without one. The offscreen runs (x11=0) leave out the display
// server's share and have the inside figures only.
#include "ProgramFolder.h"
#include "XWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using hj::bench::binDir;
using hj::bench::xDisplay;

// One start: milliseconds from the spawn to the first image on the X server (outside)
// and to the first-paint line (inside), and the CPU milliseconds of the GUI thread and of
// the process by then; a time < 0 when it was not seen.
struct Start {
    double outside = -1;
    double inside = -1;
    double guiCpu = 0;
    double cpu = 0;
};

// Reads a complete "first-paint <ns> <thread-cpu-ns> <process-cpu-ns>" line of `output`
// into `s`, measured from `start`.
void readReport(const QByteArray& output, std::chrono::steady_clock::time_point start, Start& s) {
    for (const QByteArray& line : output.left(output.lastIndexOf('\n') + 1).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 4 && f[0] == "first-paint") {
            const auto painted =
                std::chrono::steady_clock::time_point(std::chrono::nanoseconds(f[1].toLongLong()));
            s.inside = std::chrono::duration<double, std::milli>(painted - start).count();
            s.guiCpu = double(f[2].toLongLong()) / 1e6;
            s.cpu = double(f[3].toLongLong()) / 1e6;
        }
    }
}

// Waits for `pid` to end, killing it after `limit`.
void reap(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        ::usleep(5000);
    }
}

// Starts `executable` and reads both moments as they come: a program that has painted and
// then takes long to end (a big address book still being read on a loaded machine) has
// still painted. On a display the process is ended once both are seen; the next start
// waits until it has ended.
Start startToFirstImage(const QString& executable, const QProcessEnvironment& env, const QString& display) {
    Start s;
    std::unique_ptr<hj::bench::XWatch> watch;
    if (!display.isEmpty()) {
        // Watching before the spawn: no window of the process is missed.
        watch = std::make_unique<hj::bench::XWatch>(display.toStdString());
        if (!watch->error().empty()) {
            std::fprintf(stderr, "%s\n", watch->error().c_str());
            return s;
        }
    }
    std::vector<std::string> envStrings;
    for (const QString& e : env.toStringList()) {
        envStrings.push_back(e.toStdString());
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = executable.toStdString();
    char* argv[] = {program.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return s;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return s;
    }
    if (watch) {
        watch->expect(pid);
    }
    QByteArray output;
    bool outputOpen = true;
    const auto deadline = start + std::chrono::seconds(60);
    std::optional<std::chrono::steady_clock::time_point> ended;
    const auto seenAll = [&] { return s.inside >= 0 && (!watch || watch->firstImage()); };
    while (!seenAll() && std::chrono::steady_clock::now() < deadline) {
        // The server may still hold the last image of a process that has just ended.
        if (ended && std::chrono::steady_clock::now() - *ended > std::chrono::seconds(2)) {
            break;
        }
        pollfd fds[2] = {{outputOpen ? out[0] : -1, POLLIN, 0}, {watch ? watch->fd() : -1, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (watch) {
            watch->dispatch();
        }
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, n);
                readReport(output, start, s);
            } else {
                outputOpen = false;
                ended = std::chrono::steady_clock::now();
            }
        }
    }
    ::close(out[0]);
    if (watch && watch->firstImage()) {
        s.outside = std::chrono::duration<double, std::milli>(*watch->firstImage() - start).count();
    }
    if (watch) {
        ::kill(pid, SIGKILL);
    }
    reap(pid, std::chrono::seconds(120));
    return s;
}

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread spread(std::vector<double> v) {
    Spread r;
    if (!v.empty()) {
        std::sort(v.begin(), v.end());
        r = {v[v.size() / 2], v.front(), v.back()};
    }
    return r;
}

void BM_StartToFirstImage(benchmark::State& state) {
    const bool units100k = state.range(0) != 0;
    const bool onDisplay = state.range(1) != 0;
    const QString display = onDisplay ? xDisplay() : QString();
    if (onDisplay && display.isEmpty()) {
        state.SkipWithError("no X display and no Xvfb to start one");
        return;
    }
    hj::bench::ProgramFolder folder(QStringLiteral("bench-startup"), units100k, display);
    // On a display the process stays after its report, so that its image reaches the
    // server as it would; the benchmark ends it once it has seen the image.
    folder.env.insert(QStringLiteral("HJ_REPORT_FIRST_PAINT"),
                      display.isEmpty() ? QStringLiteral("1") : QStringLiteral("stay"));
    const QString empty = binDir() + QStringLiteral("bench_empty_window");
    // The first start makes the templates and folders; caches warm up.
    startToFirstImage(folder.program, folder.env, display);
    startToFirstImage(empty, folder.env, display);
    std::vector<Start> empties;
    std::vector<Start> programs;
    for (auto _ : state) {
        const Start e = startToFirstImage(empty, folder.env, display);
        const Start p = startToFirstImage(folder.program, folder.env, display);
        if (e.inside < 0 || p.inside < 0 || (onDisplay && (e.outside < 0 || p.outside < 0))) {
            state.SkipWithError("a program did not report its first paint, or its window was not seen");
            return;
        }
        empties.push_back(e);
        programs.push_back(p);
        state.SetIterationTime((onDisplay ? p.outside : p.inside) / 1000.0);
    }
    std::fprintf(stderr, "\n%s units, %s: median [min-max] ms over %zu alternating starts\n",
                 units100k ? "100,000" : "sample", onDisplay ? "X display" : "offscreen", programs.size());
    std::fprintf(stderr, "  %-22s %-24s %-24s %s\n", "", "empty window", "program", "ratio");
    const auto put = [&](const char* name, const char* label, double Start::*field) {
        std::vector<double> e;
        std::vector<double> p;
        for (const Start& s : empties) {
            e.push_back(s.*field);
        }
        for (const Start& s : programs) {
            p.push_back(s.*field);
        }
        const Spread se = spread(e);
        const Spread sp = spread(p);
        const double ratio = se.median > 0 ? sp.median / se.median : 0;
        state.counters[std::string("empty_") + name] = se.median;
        state.counters[std::string("program_") + name] = sp.median;
        state.counters[std::string("ratio_") + name] = ratio;
        std::fprintf(stderr, "  %-22s %7.1f [%6.1f-%6.1f]   %7.1f [%6.1f-%6.1f]   %.2fx\n", label, se.median,
                     se.min, se.max, sp.median, sp.min, sp.max, ratio);
    };
    if (onDisplay) {
        put("out_ms", "outside, to 1st image", &Start::outside);
    }
    put("in_ms", "inside, to 1st paint", &Start::inside);
    put("gui_cpu_ms", "GUI thread CPU", &Start::guiCpu);
    put("cpu_ms", "process CPU", &Start::cpu);
}
BENCHMARK(BM_StartToFirstImage)
    ->ArgNames({"units100k", "x11"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    return hj::bench::runBenchmarksOnX(argc, argv);
}
