#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <ctime>

namespace hj::bench {

// The process's peak resident size so far (VmHWM, kB); -1 when it cannot be read.
inline qint64 peakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Processor seconds of the whole process so far, every thread of it.
inline double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace hj::bench
