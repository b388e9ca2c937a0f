// From the start of the program to a ready look-up, as a clerk meets it: the moment the
// cheque page's look-up lists are filled, and the moment a pinyin look-up typed as soon as
// the window appears is answered in the find list. Target: both within 0.5 s of the start
// with 100,000 units.
//
// Each run starts the real program (a program folder of its own outside the temporary
// folder, the map beside the program, the address book as 往来单位数据.txt) on an X
// display: DISPLAY's, else a virtual X server started here. The clock starts just before
// the process is spawned. As soon as the program's main window is mapped on the X server,
// the benchmark clicks into the pinyin edit and types, through the X server (XTest), the
// initials of units known to be in the book. The program, asked by HJ_REPORT_LOOKUP,
// reports on standard output when its lists are filled and each time its find list has
// been drawn; the answer counts once the list shows the expected rows for the whole typed
// text. Two books: 100,000 units (units100k=1) and the two sample units (units100k=0),
// runs of the two alternating. Reported: medians, minima and maxima in milliseconds from
// the start (filled_*, answered_*) and of the window's mapping (mapped_*).
// HJ_BENCH_PROGRAM_DIR names another build's bin folder to take the program and its map
// from (an older one, for its figures).
#include "../startup/ProgramFolder.h"
#include "BenchBook.h"
#include "platform/Gbk.h"
#include "records/AddressBook.h"
#include "records/CounterpartLookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

using hj::bench::xDisplay;

// The typed initials and the number of find-list rows they must give.
struct Query {
    QString initials; // lower case, as typed
    int rows = 0;
};

// The shared program folder, with the book always written out (the look-up is chosen
// from it) and the program asked to report its look-up.
struct Folder {
    hj::bench::ProgramFolder base;
    QString program;
    std::vector<std::string> env;
    Query query;

    Folder(bool big, const QString& display)
        : base(QStringLiteral("bench-lookup-start"), big, display), program(base.program) {
        const QString book = base.root + QStringLiteral("/prog/") + hj::records::AddressBook::fileName();
        if (!big) {
            QByteArray bytes;
            QFile f(book);
            if (hj::platform::Gbk::encode(
                    hj::records::AddressBook::sampleLines().join(QStringLiteral("\r\n")) +
                        QStringLiteral("\r\n"),
                    bytes) &&
                f.open(QIODevice::WriteOnly)) {
                f.write(bytes);
            }
        }
        query = chooseQuery(book);
        QProcessEnvironment e = base.env;
        e.insert(QStringLiteral("HJ_REPORT_LOOKUP"), QStringLiteral("1"));
        for (const QString& kv : e.toStringList()) {
            env.push_back(kv.toStdString());
        }
    }

    // Initials taken from a unit in the middle of the book, as few letters as give a
    // handful of units (the find list shows), so that each key stroke narrows the list.
    static Query chooseQuery(const QString& path) {
        hj::records::AddressBook book(path);
        book.load(nullptr);
        const hj::records::CounterpartLookup lookup(book);
        const QString initials = lookup.pinyinInitials(int(book.count() / 2));
        for (int length = 3; length <= initials.size(); ++length) {
            for (int from = 0; from + length <= initials.size(); ++from) {
                const QString typed = initials.mid(from, length);
                const auto rows = lookup.linesByPinyin(typed).size();
                if (rows >= 2 && rows <= 40) {
                    return {typed.toLower(), int(rows)};
                }
            }
        }
        return {};
    }
};

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Clock::time_point fromNanoseconds(long long ns) {
    return Clock::time_point(std::chrono::nanoseconds(ns));
}

// One start: milliseconds from the spawn to the window's mapping, to the filled lists and
// to the answer of the typed look-up; negative when it did not come.
struct Start {
    double mapped = -1;
    double filled = -1;
    double answered = -1;
};

// The process id the window's _NET_WM_PID names; 0 when none.
long windowPid(Display* dpy, Window w) {
    static const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 32 && count == 1) {
            pid = *reinterpret_cast<long*>(data);
        }
        XFree(data);
    }
    return pid;
}

void typeText(Display* dpy, Window window, QPoint edit, const QString& text) {
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), edit.x(), edit.y(), &x, &y, &child);
    // As a window manager gives a new window the focus; then a click into the edit.
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    for (const QChar c : text) {
        const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(QString(c).toLatin1().constData()));
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    }
    XFlush(dpy);
}

Start runOnce(Display* dpy, const Folder& folder) {
    Start s;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True); // events of earlier runs are dropped
    int out[2];
    if (pipe(out) != 0) {
        return s;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string program = folder.program.toStdString();
    std::vector<char*> envp;
    for (const std::string& e : folder.env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return s;
    }
    std::optional<QPoint> edit;
    Window mapped = 0;
    bool typed = false;
    QByteArray output;
    const QString wanted = folder.query.initials.toUpper();
    while ((s.filled < 0 || s.answered < 0) && Clock::now() - start < std::chrono::seconds(30)) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        if (!XPending(dpy)) {
            poll(fds, 2, 100);
        }
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify && !mapped && !e.xmap.override_redirect &&
                windowPid(dpy, e.xmap.window) == pid) {
                mapped = e.xmap.window;
                s.mapped = ms(start, Clock::now());
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                break; // the program ended
            }
            output.append(buffer, n);
        }
        qsizetype end = 0;
        while ((end = output.indexOf('\n')) >= 0) {
            const QList<QByteArray> f = output.left(end).split(' ');
            output.remove(0, end + 1);
            if (f.size() == 3 && f[0] == "lookup-edit") {
                edit = QPoint(f[1].toInt(), f[2].toInt());
            } else if (f.size() == 2 && f[0] == "lists-filled" && s.filled < 0) {
                s.filled = ms(start, fromNanoseconds(f[1].toLongLong()));
            } else if (f.size() == 4 && f[0] == "lookup-shown" && s.answered < 0 && typed &&
                       f[2].toInt() == folder.query.rows && QString::fromUtf8(f[3]).toUpper() == wanted) {
                s.answered = ms(start, fromNanoseconds(f[1].toLongLong()));
            }
        }
        if (mapped && edit && !typed) {
            typeText(dpy, mapped, *edit, folder.query.initials);
            typed = true;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    return s;
}

struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        return {};
    }
    return {v[v.size() / 2], v.front(), v.back()};
}

// Runs of the two books alternate, so that a change in the machine's load falls on both.
std::map<bool, std::vector<Start>> g_runs;

void collect(Display* dpy, int rounds) {
    const QString display = xDisplay();
    const Folder big(true, display);
    const Folder sample(false, display);
    if (big.query.rows == 0 || sample.query.rows == 0) {
        return;
    }
    // Warm-up: the first start makes the templates and folders; caches warm up.
    runOnce(dpy, big);
    runOnce(dpy, sample);
    for (int i = 0; i < rounds; ++i) {
        g_runs[true].push_back(runOnce(dpy, big));
        g_runs[false].push_back(runOnce(dpy, sample));
    }
}

Display* g_display = nullptr;

void BM_StartToReadyLookup(benchmark::State& state) {
    if (!g_display) {
        state.SkipWithError("no X display and no Xvfb to start one");
        return;
    }
    const bool big = state.range(0) != 0;
    if (g_runs.empty()) {
        collect(g_display, int(state.max_iterations));
    }
    const std::vector<Start>& runs = g_runs[big];
    if (runs.empty()) {
        state.SkipWithError("no query found in the book");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Start& s = runs[std::min(i++, runs.size() - 1)];
        if (s.filled < 0 || s.answered < 0) {
            state.SkipWithError("the program did not report its filled lists or the answer");
            return;
        }
        state.SetIterationTime(std::max(s.filled, s.answered) / 1000.0);
    }
    const auto put = [&state, &runs](const char* name, double Start::*field) {
        std::vector<double> v;
        for (const Start& s : runs) {
            v.push_back(s.*field);
        }
        const Figures f = figures(v);
        state.counters[std::string(name) + "_ms"] = f.median;
        state.counters[std::string(name) + "_min"] = f.min;
        state.counters[std::string(name) + "_max"] = f.max;
    };
    put("mapped", &Start::mapped);
    put("filled", &Start::filled);
    put("answered", &Start::answered);
}
BENCHMARK(BM_StartToReadyLookup)
    ->ArgNames({"units100k"})
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!hj::bench::ensureBook()) {
        std::fprintf(stderr, "cannot make the address book %s\n",
                     hj::bench::bookPath().toLocal8Bit().constData());
        return 1;
    }
    const QString display = xDisplay();
    if (!display.isEmpty()) {
        g_display = XOpenDisplay(display.toLocal8Bit().constData());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_display) {
        XCloseDisplay(g_display);
    }
    hj::bench::endXServer();
    return 0;
}
