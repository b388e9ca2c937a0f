// Start to the first drawn main window, side by side with an empty Qt Widgets program
// that shows one window (bench_empty_window). Target: the program takes at most 1.5 times
// the empty program, with the sample address book and with 100,000 units.
//
// Each iteration starts both, one after the other, as separate processes (offscreen, in a
// program folder of their own outside the temporary folder) and takes the time from the
// start of the process to the moment it reports its first paint. Reported: the medians
// (empty_ms, program_ms) and their ratio.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kUnits = 100000;

QString binDir() {
    return QStringLiteral(HJ_BINARY_DIR "/bin/");
}

// The address book of the look-up benchmark, made once by its generator.
QString bigBook() {
    const QString path = QStringLiteral(HJ_BINARY_DIR "/bench-data/address-book-%1.txt").arg(kUnits);
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(HJ_SOURCE_DIR "/bench/lookup/make_address_book.py"),
                           path + QStringLiteral(".part"), QString::number(kUnits)});
        QFile::rename(path + QStringLiteral(".part"), path);
    }
    return path;
}

// A program folder outside the temporary folder, with the program and, when asked, the
// big address book in it.
struct Folder {
    QString root;
    QString program;
    QProcessEnvironment env;

    explicit Folder(bool bigAddressBook) {
        root = QStringLiteral(HJ_BINARY_DIR "/bench-startup/") + (bigAddressBook ? "big" : "sample");
        QDir(root).removeRecursively();
        for (const char* sub : {"/prog", "/tmp", "/home", "/run"}) {
            QDir().mkpath(root + QLatin1String(sub));
        }
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = root + QStringLiteral("/prog/Brevanta");
        QFile::copy(binDir() + QStringLiteral("Brevanta"), program);
        if (bigAddressBook) {
            QFile::copy(bigBook(), root + QStringLiteral("/prog/往来单位数据.txt"));
        }
        env = QProcessEnvironment::systemEnvironment();
        // On a display when there is one (as a clerk starts it), else offscreen.
        if (!env.contains(QStringLiteral("DISPLAY"))) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        env.insert(QStringLiteral("HJ_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    }
};

// Milliseconds from the start of the process to its first paint; negative on failure.
double startToFirstPaint(const QString& executable, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = std::chrono::steady_clock::now();
    p.start(executable, {});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("first-paint ")) {
            const long long ns = line.mid(12).trimmed().toLongLong();
            const auto painted = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
            return std::chrono::duration<double, std::milli>(painted - start).count();
        }
    }
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartToFirstPaint(benchmark::State& state) {
    const Folder folder(state.range(0) != 0);
    const QString empty = binDir() + QStringLiteral("bench_empty_window");
    // The first start makes the templates and folders; caches warm up.
    startToFirstPaint(folder.program, folder.env);
    startToFirstPaint(empty, folder.env);
    std::vector<double> emptyMs;
    std::vector<double> programMs;
    for (auto _ : state) {
        const double e = startToFirstPaint(empty, folder.env);
        const double p = startToFirstPaint(folder.program, folder.env);
        if (e < 0 || p < 0) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        emptyMs.push_back(e);
        programMs.push_back(p);
        state.SetIterationTime(p / 1000.0);
    }
    state.counters["empty_ms"] = median(emptyMs);
    state.counters["program_ms"] = median(programMs);
    state.counters["ratio"] = median(emptyMs) > 0 ? median(programMs) / median(emptyMs) : 0;
}
BENCHMARK(BM_StartToFirstPaint)
    ->ArgName("units100k")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
