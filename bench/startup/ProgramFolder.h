#pragma once

// What the benchmarks that start the program and the empty Qt window as separate
// processes share: the X display they start on and a program folder of their own.
#include "../lookup/BenchBook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <benchmark/benchmark.h>
#include <memory>
#include <xcb/xcb.h>

namespace hj::bench {

inline QString binDir() {
    return QStringLiteral(HJ_BINARY_DIR "/bin/");
}

// A virtual X server of our own, when DISPLAY names none; ended by endXServer().
inline std::unique_ptr<QProcess>& xServer() {
    static std::unique_ptr<QProcess> server;
    return server;
}

// The X display to start on: DISPLAY's, else that of a virtual X server started on first
// use; empty when there is neither.
inline QString xDisplay() {
    // A connection that asks for no events, held for the whole run (see below).
    static std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> keepServer(nullptr,
                                                                                     &xcb_disconnect);
    static const QString display = [] {
        const QString given = qEnvironmentVariable("DISPLAY");
        if (!given.isEmpty()) {
            // A server started without -noreset resets whenever its last client leaves,
            // and turns away whoever connects meanwhile: one connection stays open.
            keepServer.reset(xcb_connect(given.toLocal8Bit().constData(), nullptr));
            return given;
        }
        auto& server = xServer();
        server = std::make_unique<QProcess>();
        server->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray number;
        if (server->waitForStarted(10000)) {
            while (!number.contains('\n') && server->waitForReadyRead(10000)) {
                number += server->readAllStandardOutput();
            }
        }
        number = number.trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
    }();
    return display;
}

inline void endXServer() {
    if (auto& server = xServer()) {
        server->terminate();
        server->waitForFinished(5000);
    }
}

// The main of these benchmarks: the benchmarks, then the virtual X server ended.
inline int runBenchmarksOnX(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    endXServer();
    return 0;
}

// A fresh program folder outside the temporary folder, HJ_BINARY_DIR/<area>/<name>, with
// the program and its map in it (from HJ_BENCH_PROGRAM_DIR when set, to compare another
// build), as the start command installs it, and, when asked, the
// big address book; temporary, home and runtime folders of its own beside it. Started
// without a display (empty `display`) the programs use Qt's offscreen platform.
struct ProgramFolder {
    QString root;
    QString program;
    QProcessEnvironment env;

    ProgramFolder(const QString& area, bool bigAddressBook, const QString& display) {
        root = QStringLiteral(HJ_BINARY_DIR "/") + area + QStringLiteral("/") +
               (bigAddressBook ? "big" : "sample");
        QDir(root).removeRecursively();
        for (const char* sub : {"/prog", "/tmp", "/home", "/run"}) {
            QDir().mkpath(root + QLatin1String(sub));
        }
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = root + QStringLiteral("/prog/Brevanta");
        const QString from = qEnvironmentVariable("HJ_BENCH_PROGRAM_DIR", binDir()) + QStringLiteral("/");
        QFile::copy(from + QStringLiteral("Brevanta"), program);
        QFile::copy(from + QStringLiteral("Brevanta.map"), root + QStringLiteral("/prog/Brevanta.map"));
        if (bigAddressBook) {
            ensureBook();
            QFile::copy(bookPath(), root + QStringLiteral("/prog/往来单位数据.txt"));
        }
        env = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        }
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("HJ_REPORT_FIRST_PAINT"));
    }
};

} // namespace hj::bench
