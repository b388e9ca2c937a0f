#pragma once

// The address book of 100,000 made-up units the benchmarks share, made on first use by the
// committed generator (make_address_book.py) into the build folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace hj::bench {

constexpr int kUnits = 100000;

inline QString bookPath() {
    return QStringLiteral(HJ_BINARY_DIR "/bench-data/address-book-%1.txt").arg(kUnits);
}

// False when the book could not be made.
inline bool ensureBook() {
    const QString path = bookPath();
    if (QFileInfo::exists(path)) {
        return true;
    }
    QDir().mkpath(QFileInfo(path).path());
    const int rc = QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral(HJ_SOURCE_DIR "/bench/lookup/make_address_book.py"),
                                      path + QStringLiteral(".part"), QString::number(kUnits)});
    return rc == 0 && QFile::rename(path + QStringLiteral(".part"), path);
}

// The benchmarks of the program, once the book is there (with the application object
// the caller made); the exit status.
inline int runBenchmarksWithBook(int& argc, char** argv) {
    if (!ensureBook()) {
        std::fprintf(stderr, "cannot make the address book %s\n", bookPath().toLocal8Bit().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace hj::bench
