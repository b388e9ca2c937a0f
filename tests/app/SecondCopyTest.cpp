// Starts the real program twice. Each run gets a program folder of its own outside the
// temporary folder (TMPDIR points elsewhere: the build folder may lie in /tmp, and the
// program refuses to run from inside the temporary folder) and a runtime folder of its
// own for the single-instance lock and socket, or none: then the copies meet in the
// temporary folder, or, where another user took their place there, in the program folder.
#include "support/Processes.h"
#include "support/ProgramUnderX.h"
#include "support/ScratchDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class Copies {
public:
    enum class Meet { RuntimeFolder, TemporaryFolder, ProgramFolder };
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
            // A short temporary folder of the test's own, as /tmp would be (anybody may
            // make a folder there).
            ::chmod(QFile::encodeName(m_runtime.path()).constData(), 01777);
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
        const QString folder = m_meet == Meet::RuntimeFolder ? m_runtime.path()
                               : m_meet == Meet::ProgramFolder
                                   ? m_folder + QStringLiteral("/prog/.hj-%1").arg(::getuid())
                                   : temporaryPlace();
        return folder + QStringLiteral("/{1CA9C07B-351D-0EC3-A71C-2105683ECB75}-") +
               QString::number(::getuid());
    }
    // Where the copies meet in the temporary folder when they can.
    QString temporaryPlace() const { return m_runtime.path() + QStringLiteral("/hj-%1").arg(::getuid()); }
    QString programFolder() const { return m_folder + QStringLiteral("/prog"); }
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }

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

namespace {
// What another user of the machine may have put where the copies would meet in the shared
// temporary folder: a folder of theirs (as root: owned by nobody) or a link.
struct Hostile {
    const char* name;
    bool needsRoot;
};
const Hostile kHostile[] = {{"another user's folder", true}, {"a link to another folder", false}};

bool plant(const Hostile& h, const QString& place, const QString& elsewhere) {
    if (h.needsRoot) {
        const QByteArray path = QFile::encodeName(place);
        return QDir().mkdir(place) && ::chmod(path.constData(), 0777) == 0 &&
               ::chown(path.constData(), 65534, 65534) == 0;
    }
    return QFile::link(elsewhere, place);
}
} // namespace

// The copies' place in the temporary folder taken by another user: the lock moves to the
// program folder, and a second copy still hands over to the first instead of running
// beside it on the same files.
TEST(SecondCopy, HandsOverWhenAnotherUserHoldsItsPlaceInTheTemporaryFolder) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        if (h.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped (needs root to plant as another user): " << h.name << std::endl;
            continue;
        }
        Copies copies(Copies::Meet::ProgramFolder);
        QTemporaryDir elsewhere;
        ASSERT_TRUE(plant(h, copies.temporaryPlace(), elsewhere.path()));
        QProcess* first = copies.start();
        // Past its guard: the first copy makes its data folders.
        QDeadlineTimer deadline(20000);
        while (!QFileInfo(copies.programFolder() + QStringLiteral("/打印记录")).isDir() &&
               !deadline.hasExpired()) {
            QThread::msleep(50);
        }
        ASSERT_EQ(first->state(), QProcess::Running);

        QProcess* second = copies.start();
        ASSERT_TRUE(second->waitForFinished(15000)) << "the second copy runs beside the first";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_EQ(first->state(), QProcess::Running);
        EXPECT_TRUE(QFileInfo::exists(copies.socketPath())) << "the lock is not in the program folder";
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    }
}

// No place of its own at all (the temporary folder's taken, and the program folder's too):
// the clerk is told in a message box, before the main window, and the program goes on.
TEST(SecondCopy, WithNoPlaceOfItsOwnTheClerkIsTold) {
    const hj::test::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    Copies copies(Copies::Meet::ProgramFolder);
    copies.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    copies.setEnv(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), copies.temporaryPlace()));
    ASSERT_TRUE(
        QFile::link(elsewhere.path(), copies.programFolder() + QStringLiteral("/.hj-%1").arg(::getuid())));
    QProcess* copy = copies.start();

    const auto x = [&](const std::string& arguments) {
        return hj::test::runCommand("DISPLAY=" + display.name() + " xdotool " + arguments).output;
    };
    // The program's shown window whose title starts with `title`.
    const auto windowNamed = [&](const std::string& title) {
        std::istringstream ids(
            x("search --onlyvisible --pid " + std::to_string(copy->processId()) + " --name ."));
        std::string id;
        while (std::getline(ids, id)) {
            if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
                x("getwindowname " + id).rfind(title, 0) == 0) {
                return id;
            }
        }
        return std::string();
    };
    std::string box;
    std::string window;
    QDeadlineTimer deadline(60000);
    while (box.empty() && window.empty() && !deadline.hasExpired() && copy->state() == QProcess::Running) {
        QThread::msleep(100);
        box = windowNamed("衡笺提示\n");
        window = windowNamed("衡笺通用票据打印软件");
    }
    ASSERT_FALSE(box.empty()) << "no message before the main window";
    EXPECT_TRUE(window.empty());
    x("windowfocus --sync " + box + " key --window " + box + " Return");
    deadline.setRemainingTime(60000);
    while (window.empty() && !deadline.hasExpired() && copy->state() == QProcess::Running) {
        QThread::msleep(100);
        window = windowNamed("衡笺通用票据打印软件");
    }
    EXPECT_FALSE(window.empty()) << "the program did not go on";
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}
