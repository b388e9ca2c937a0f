// The Upgrader executable end to end, on copies of small stand-in programs.
#include "update/UpdateTestSupport.h"
#include "update/UpgraderLaunch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hj::test::readAll;

// Permission bits, including setuid, setgid and sticky. A file that cannot be stat'ed reads as 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Each test gets a fresh scratch folder. The old probe is copied in as the program and the new one
// as "<program>.new", with an environment prepared for every child.
class UpgraderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = QString::fromStdString(m_dir.path().string());
        // A folder name with a blank and Chinese characters must arrive whole.
        folder = root + QStringLiteral("/程序 目录");
        markers = root + QStringLiteral("/markers");
        // tmp exists so TMPDIR can point into the scratch folder, where the upgrader's private
        // copy is then checked.
        for (const QString& d : {folder, markers, root + QStringLiteral("/tmp")}) {
            QDir().mkpath(d);
        }
        target = folder + QStringLiteral("/Probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(HJ_PROBE_OLD), target));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HJ_PROBE_NEW), target + QStringLiteral(".new")));
        // The display variables are removed so children run without a display. HJ_RESTART_WAIT is
        // cleared so only a test that sets it passes a process to wait for.
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("HJ_RESTART_WAIT"));
        // Tells the probes where to write their marker files.
        env.insert(QStringLiteral("PROBE_MARKERS"), markers);
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    }

    QString marker(const char* name) const { return markers + QLatin1Char('/') + QLatin1String(name); }

    // Polls every 20 ms for a non-zero size rather than mere existence. A missing file also has
    // size 0.
    bool waitFor(const QString& path, int ms = 10000) const {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (QFileInfo(path).size() > 0) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    // Runs the upgrader to its end; `prefix` goes before it (a capability drop).
    struct Run {
        int exitCode = -1;
        QString errors;
        qint64 ms = 0;
    };
    // The first entry of prefix is the program and the rest are its options: {"setpriv",
    // "--bounding-set=…", "--"} runs "setpriv --bounding-set=… -- <upgrader> <args>".
    Run runUpgrader(const QStringList& args, const QStringList& prefix = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        if (prefix.isEmpty()) {
            p.start(QStringLiteral(HJ_UPGRADER), args);
        } else {
            p.start(prefix.front(), prefix.mid(1) + QStringList{QStringLiteral(HJ_UPGRADER)} + args);
        }
        EXPECT_TRUE(p.waitForFinished(30000));
        Run r;
        r.ms = timer.elapsed();
        // A crash or kill reads as -1, so it never matches an expected 0.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    hj::test::ScratchDir m_dir;
    QString root;
    QString folder;
    QString markers;
    QString target;
    QProcessEnvironment env;
};

// The old probe launches the upgrader for its own file and lingers 300 ms. The new probe's marker
// then says whether the old one had ended, what HJ_RESTART_WAIT held, and its arguments joined by
// '|'.
TEST_F(UpgraderTest, ReplacesTheRunningProgramAfterItEndsAndStartsTheNewOne) {
    QProcess old;
    old.setProcessEnvironment(env);
    old.start(target, {QStringLiteral("--update"), QStringLiteral(HJ_UPGRADER)});
    ASSERT_TRUE(old.waitForStarted(5000));
    const qint64 oldPid = old.processId();
    ASSERT_TRUE(waitFor(marker("new-started"))) << "the new program was not started";
    old.waitForFinished(5000);

    const QList<QByteArray> started = readAll(marker("new-started")).split('\n');
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(started[0], "old-ended"); // it waited for the old program to end
    EXPECT_EQ(started[1], QByteArray::number(oldPid));
    // A single entry means the new program was started at the target path with no further
    // arguments.
    EXPECT_EQ(QFile::decodeName(started[2]), target);

    // New contents are in place, the old ones are kept as ".old", ".new" is gone, and the
    // owner-execute bit is set.
    EXPECT_EQ(readAll(target), readAll(QStringLiteral(HJ_PROBE_NEW)));
    EXPECT_EQ(readAll(target + QStringLiteral(".old")), readAll(QStringLiteral(HJ_PROBE_OLD)));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".new")));
    EXPECT_NE(modeOf(target) & 0100, 0u);

    // It ran from a private folder of its own under the temporary folder.
    const QList<QByteArray> launched = readAll(marker("old-launched")).split('\n');
    // The second line of the marker is the path of the upgrader copy.
    ASSERT_EQ(launched.size(), 2);
    EXPECT_EQ(launched[0], "ok");
    const QFileInfo copy(QFile::decodeName(launched[1]));
    // root/tmp/xyz/Upgrader has absolutePath root/tmp/xyz, and dropping its last part leaves
    // root/tmp.
    EXPECT_EQ(copy.absolutePath().section(u'/', 0, -2), root + QStringLiteral("/tmp"));
    EXPECT_TRUE(copy.fileName() == QStringLiteral("Upgrader"));
    EXPECT_EQ(modeOf(copy.absolutePath()), 0700u);
    EXPECT_EQ(modeOf(copy.absoluteFilePath()), 0700u);
}

// With no argument, the upgrader writes its text to stderr, exits 0 and touches nothing.
TEST_F(UpgraderTest, WithoutArgumentItOnlyShowsItsText) {
    const Run r = runUpgrader({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, QStringLiteral("衡笺软件升级专用程序\n"));
    EXPECT_EQ(readAll(target), readAll(QStringLiteral(HJ_PROBE_OLD)));
}

// At mode 0555 the folder accepts no new entries. Under root, setpriv removes the three overrides
// from the bounding set before the upgrader starts.
TEST_F(UpgraderTest, ReadOnlyFolderLeavesTheProgramIntactAndStartsNothing) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // root passes every permission check unless it gives the overrides up.
    const QStringList dropOverrides =
        ::geteuid() == 0
            ? QStringList{QStringLiteral("setpriv"),
                          QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"),
                          QStringLiteral("--")}
            : QStringList{};
    const Run r = runUpgrader({target}, dropOverrides);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Failure is reported in text while the exit code stays 0. The mode was restored first so the
    // scratch folder can be removed.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.errors.startsWith(QStringLiteral("升级没有完成"))) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("（没有写入权限）"))) << r.errors.toStdString();
    EXPECT_EQ(readAll(target), readAll(QStringLiteral(HJ_PROBE_OLD)));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".old")));
    // Gives a wrongly started program time to write its marker.
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(marker("new-started")));
}

// What the disk answers is said in the program's words, whatever language the system's
// messages are in; the program is left as it was.
TEST_F(UpgraderTest, AFailingDiskIsNamedInTheProgramsWords) {
    // call selects HJ_FAIL_CALL. step and cause are the texts expected in the message.
    struct Case {
        const char* call;
        int code;
        const char* step;
        const char* cause;
    };
    const Case cases[] = {
        {"rename", ENOSPC, "不能替换", "磁盘空间不足"},
        {"rename", EROFS, "不能替换", "磁盘是只读的"},
        {"rename", EACCES, "不能替换", "没有写入权限"},
        {"rename", EPERM, "不能替换", "没有写入权限"},
        {"rename", EIO, "不能替换", "磁盘读写出错"},
        {"rename", EXDEV, "不能替换", "文件不在同一个磁盘上"},
        {"keep", ENOSPC, "不能保留原来的程序", "磁盘空间不足"},
        {"keep", EIO, "不能保留原来的程序", "磁盘读写出错"},
        {"keep", EDQUOT, "不能保留原来的程序", "超出了磁盘配额"},
    };
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HJ_UPGRADER_FAULT));
    // Each failure leaves the target, keeps ".new" and makes no ".old", so every case starts from
    // the same files.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.code));
        env.insert(QStringLiteral("HJ_FAIL_CALL"), QLatin1String(c.call));
        env.insert(QStringLiteral("HJ_FAIL_ERRNO"), QString::number(c.code));
        const Run r = runUpgrader({target});
        EXPECT_EQ(r.exitCode, 0);
        const QString said = r.errors.trimmed();
        EXPECT_TRUE(said.startsWith(QStringLiteral("升级没有完成："))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.step))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("（") + QString::fromUtf8(c.cause) + QStringLiteral("）")))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QString::fromLocal8Bit(std::strerror(c.code)))) << said.toStdString();
        EXPECT_EQ(readAll(target), readAll(QStringLiteral(HJ_PROBE_OLD)));
        EXPECT_TRUE(QFile::exists(target + QStringLiteral(".new")));
        EXPECT_FALSE(QFile::exists(target + QStringLiteral(".old")));
    }
    EXPECT_FALSE(QFile::exists(marker("new-started")));
}

// The holder sleeps 30 s. The upgrader is told to wait for its process and to give up after 800
// ms.
TEST_F(UpgraderTest, GivesUpOnAProgramThatDoesNotEndSleepingBetweenTries) {
    QProcess holder;
    holder.setProcessEnvironment(env);
    holder.start(target, {QStringLiteral("--hold")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    env.insert(QStringLiteral("HJ_RESTART_WAIT"), QString::number(holder.processId()));
    env.insert(QStringLiteral("HJ_UPGRADER_GIVE_UP_MS"), QStringLiteral("800"));

    // CPU time of the waited-for children so far.
    const auto childrenCpuMs = [] {
        // RUSAGE_CHILDREN counts only children already waited for. For example, 0.30 s user plus
        // 0.15 s system gives 450 ms; microsecond sums above a million still add correctly.
        rusage u{};
        ::getrusage(RUSAGE_CHILDREN, &u);
        return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    // What starting the upgrader costs by itself (large in a sanitizer build on a busy
    // machine) is measured apart, so only the wait is judged.
    const qint64 beforeStart = childrenCpuMs();
    // A bare run only prints its text, so its CPU cost is the starting overhead alone.
    const Run bare = runUpgrader({});
    const qint64 startCost = childrenCpuMs() - beforeStart;
    ASSERT_EQ(bare.exitCode, 0);

    const qint64 before = childrenCpuMs();
    const Run r = runUpgrader({target});
    const qint64 spent = childrenCpuMs() - before;
    // The holder is killed and waited for only after the measurement, so its time stays out of
    // spent.
    holder.kill();
    holder.waitForFinished(5000);

    EXPECT_EQ(r.exitCode, 0);
    // At least 700 ms, a little slack under the 800 ms limit.
    EXPECT_GE(r.ms, 700);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("一直没有结束"))) << r.errors.toStdString();
    // A spinning wait would spend about the whole 800 ms on top of the start.
    EXPECT_LT(spent - startCost, 400)
        << "the wait must not spin (start " << startCost << " ms, run " << spent << " ms)";
    // Giving up leaves the program untouched, keeps the download and starts nothing.
    EXPECT_EQ(readAll(target), readAll(QStringLiteral(HJ_PROBE_OLD)));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral(".new")));
    EXPECT_FALSE(QFile::exists(marker("new-started")));
}

// With no "<program>.new" present, the upgrader stays silent, exits 0 and leaves the program as it
// was.
TEST_F(UpgraderTest, WithoutADownloadNothingChangesOrStarts) {
    QFile::remove(target + QStringLiteral(".new"));
    const Run r = runUpgrader({target});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();
    EXPECT_EQ(readAll(target), readAll(QStringLiteral(HJ_PROBE_OLD)));
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(marker("new-started")));
}

// Neither path exists in the empty folder.
TEST(UpgraderLaunch, MissingUpgraderIsAnError) {
    hj::test::ScratchDir dir;
    const auto started = hj::update::startUpgrader(QString::fromStdString(dir.file("Upgrader")),
                                                   QString::fromStdString(dir.file("Brevanta")), ::getpid());
    EXPECT_FALSE(started.ok);
    EXPECT_TRUE(started.error.startsWith(QStringLiteral("找不到升级程序"))) << started.error.toStdString();
}

// A text file stands as the upgrader. TMPDIR points at an empty folder so any copy left behind
// would show.
TEST(UpgraderLaunch, AnUpgraderThatCannotStartIsAnErrorAndLeavesNoCopy) {
    hj::test::ScratchDir dir;
    const QString tmp = QString::fromStdString(dir.file("tmp"));
    QDir().mkpath(tmp);
    const QString broken = QString::fromStdString(dir.file("Upgrader"));
    hj::test::writeAll(broken, "not a program");
    // Both the flag and the value are kept, since an empty value differs from an unset variable.
    // Either way TMPDIR is put back right after the call, so it does not leak into later tests.
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const auto started =
        hj::update::startUpgrader(broken, QString::fromStdString(dir.file("Brevanta")), ::getpid());
    if (hadTmp) {
        qputenv("TMPDIR", oldTmp);
    } else {
        qunsetenv("TMPDIR");
    }
    EXPECT_FALSE(started.ok);
    EXPECT_TRUE(started.error.startsWith(QStringLiteral("升级程序无法启动"))) << started.error.toStdString();
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

} // namespace
