// Starts the real program twice. Each run gets a program folder of its own outside the
// temporary folder (TMPDIR points elsewhere: the build folder may lie in /tmp, and the
// program refuses to run from inside the temporary folder) and a runtime folder of its
// own for the single-instance lock and socket, or none: then the copies meet in the
// temporary folder.
#include "support/ScratchDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
class Copies {
public:
    enum class Meet { RuntimeFolder, TemporaryFolder };
    explicit Copies(Meet meet = Meet::RuntimeFolder) : m_meet(meet) {
        m_folder = QString::fromStdString(m_scratch.path().string());
        m_program = m_folder + QStringLiteral("/prog/Brevanta");
        QDir().mkpath(m_folder + QStringLiteral("/prog"));
        QDir().mkpath(m_folder + QStringLiteral("/tmp"));
        QDir().mkpath(m_folder + QStringLiteral("/home"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(HJ_PROGRAM), m_program));
        EXPECT_TRUE(m_runtime.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("HOME"), m_folder + QStringLiteral("/home"));
        m_env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        if (meet == Meet::RuntimeFolder) {
            m_env.insert(QStringLiteral("TMPDIR"), m_folder + QStringLiteral("/tmp"));
            m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        } else {
            // A short temporary folder of the test's own, as /tmp would be.
            m_env.insert(QStringLiteral("TMPDIR"), m_runtime.path());
            m_env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        }
    }
    ~Copies() {
        for (QProcess* p : m_started) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }

    QProcess* start() {
        auto* p = new QProcess;
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(m_program, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        m_started.append(p);
        return p;
    }

    QString socketPath() const {
        const QString folder = m_meet == Meet::RuntimeFolder
                                   ? m_runtime.path()
                                   : m_runtime.path() + QStringLiteral("/hj-%1").arg(::getuid());
        return folder + QStringLiteral("/{1CA9C07B-351D-0EC3-A71C-2105683ECB75}-") +
               QString::number(::getuid());
    }

    // Waits until a copy listens; false after 20 seconds.
    bool waitForListener() const {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (QFileInfo(socketPath()).exists()) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    const QString& folder() const { return m_folder; }

private:
    Meet m_meet;
    hj::test::ScratchDir m_scratch;
    QTemporaryDir m_runtime; // short path: socket names are limited in length
    QString m_folder;
    QString m_program;
    QProcessEnvironment m_env;
    QList<QProcess*> m_started;
};
} // namespace

TEST(SecondCopy, HandsOverToTheRunningCopyAndEnds) {
    for (const Copies::Meet meet : {Copies::Meet::RuntimeFolder, Copies::Meet::TemporaryFolder}) {
        SCOPED_TRACE(meet == Copies::Meet::RuntimeFolder ? "in the runtime folder"
                                                         : "in the temporary folder");
        Copies copies(meet);
        QProcess* first = copies.start();
        ASSERT_TRUE(copies.waitForListener());

        QProcess* second = copies.start();
        ASSERT_TRUE(second->waitForFinished(15000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_EQ(first->state(), QProcess::Running);

        // The first copy ran its start-up in its own folder.
        EXPECT_TRUE(QFileInfo(copies.folder() + QStringLiteral("/prog/票据模版")).isDir());
        EXPECT_FALSE(QFileInfo::exists(copies.folder() + QStringLiteral("/prog/往来单位数据.txt")));
    }
}

TEST(SecondCopy, ACopyThatDiedDoesNotBlockTheNextStart) {
    Copies copies;
    QProcess* first = copies.start();
    ASSERT_TRUE(copies.waitForListener());
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    // Lock file and socket are left behind.
    ASSERT_TRUE(QFileInfo(copies.socketPath()).exists());

    QProcess* next = copies.start();
    // It becomes the running copy: it stays up, and a further copy hands over to it.
    EXPECT_FALSE(next->waitForFinished(1500));
    QProcess* further = copies.start();
    ASSERT_TRUE(further->waitForFinished(15000));
    EXPECT_EQ(further->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
}
