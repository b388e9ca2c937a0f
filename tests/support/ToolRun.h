#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace hj::test {

// What a program run by a test left: its exit code (-1 when it did not start, crashed or
// ran past the time), and its standard output and standard error as UTF-8 text.
struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs a program with an argument list (no shell) and waits for it.
inline ToolRun runTool(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (p.waitForStarted(10000) && p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace hj::test
