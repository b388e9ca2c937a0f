// A stand-in program for the upgrader tests, built twice: as the running old version
// (HJ_PROBE_OLD) and as the new one. Marker files go to $PROBE_MARKERS.
//   old, "--update UPGRADER": starts the upgrader for its own file the way the program
//        does, stays 300 ms, writes "old-ended" and ends.
//   old, "--hold": stays for 30 s.
//   new: writes "new-started" (whether "old-ended" was there, the wait variable, its
//        arguments) and ends.
#include "update/UpgraderLaunch.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <unistd.h>

namespace {
void mark(const QString& name, const QByteArray& text) {
    QFile f(qEnvironmentVariable("PROBE_MARKERS") + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
#ifdef HJ_PROBE_OLD
    if (args.size() == 3 && args[1] == QStringLiteral("--update")) {
        const auto started =
            hj::update::startUpgrader(args[2], QCoreApplication::applicationFilePath(), ::getpid());
        mark(QStringLiteral("old-launched"),
             (started.ok ? "ok\n" : "failed\n") + QFile::encodeName(started.copy));
        QThread::msleep(300);
        mark(QStringLiteral("old-ended"), "yes");
        return 0;
    }
    if (args.size() == 2 && args[1] == QStringLiteral("--hold")) {
        QThread::sleep(30);
    }
    return 0;
#else
    const bool oldEnded = QFile::exists(qEnvironmentVariable("PROBE_MARKERS") + QStringLiteral("/old-ended"));
    mark(QStringLiteral("new-started"), QByteArray(oldEnded ? "old-ended\n" : "old-running\n") +
                                            qgetenv("HJ_RESTART_WAIT") + "\n" +
                                            QFile::encodeName(args.join(u'|')));
    return 0;
#endif
}
