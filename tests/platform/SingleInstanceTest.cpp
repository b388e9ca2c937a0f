#include "platform/SingleInstance.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using hj::platform::SingleInstance;

namespace {
const QString kKey = QStringLiteral("{1CA9C07B-351D-0EC3-A71C-2105683ECB75}");

// A runtime folder of the test's own (short, so the socket path fits).
class RuntimeDir {
public:
    RuntimeDir() : m_old(qgetenv("XDG_RUNTIME_DIR")) {
        EXPECT_TRUE(m_dir.isValid());
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    }
    ~RuntimeDir() {
        if (m_old.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", m_old);
        }
    }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};

// No runtime folder: the shared temporary folder is all there is ($TMPDIR points to a
// folder of the test's own that stands for /tmp).
class SharedTempOnly {
public:
    SharedTempOnly() : m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")), m_oldTmp(qgetenv("TMPDIR")) {
        EXPECT_TRUE(m_dir.isValid());
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 01777);
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    ~SharedTempOnly() {
        restore("XDG_RUNTIME_DIR", m_oldRuntime);
        restore("TMPDIR", m_oldTmp);
    }
    QString path() const { return m_dir.path(); }

private:
    static void restore(const char* name, const QByteArray& value) {
        if (value.isEmpty()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    QTemporaryDir m_dir;
    QByteArray m_oldRuntime;
    QByteArray m_oldTmp;
};

constexpr uid_t kOtherUser = 65534; // nobody

// A program folder of the test's own (the lock's last resort lies in it).
class ProgramFolder {
public:
    ProgramFolder() : m_old(hj::platform::Folders::programDir()) {
        EXPECT_TRUE(m_dir.isValid());
        hj::platform::Folders::setProgramDir(m_dir.path());
    }
    ~ProgramFolder() { hj::platform::Folders::setProgramDir(m_old); }
    QString path() const { return m_dir.path(); }

private:
    QString m_old;
    QTemporaryDir m_dir;
};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A second copy's start while the first serves: the first answers on its event loop, here,
// while the second waits on a thread of its own.
SingleInstance::Role secondCopyStarts() {
    SingleInstance second(kKey);
    std::atomic<int> role{-1};
    std::thread asking([&] { role = int(second.start(20000)); });
    while (role < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    asking.join();
    return SingleInstance::Role(role.load());
}
} // namespace

TEST(SingleInstance, FirstCopyHoldsLockAndSocket) {
    RuntimeDir runtime;
    SingleInstance guard(kKey);
    EXPECT_EQ(guard.start(), SingleInstance::Role::First);
    EXPECT_TRUE(guard.errorString().isEmpty()) << guard.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(guard.socketPath()).exists());
    EXPECT_TRUE(QFileInfo(guard.lockPath()).exists());
}

TEST(SingleInstance, SilentRunningCopyGivesNoAnswerAfterTheWait) {
    RuntimeDir runtime;
    SingleInstance guard(kKey);
    // A running copy that holds the lock and listens but never answers (hung).
    QLockFile lock(guard.lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(guard.socketPath()));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(guard.start(300), SingleInstance::Role::NoAnswer);
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(SingleInstance, HungCopyWithAFullQueueGivesNoAnswerAfterTheWait) {
    RuntimeDir runtime;
    SingleInstance guard(kKey);
    QLockFile lock(guard.lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    // A copy that listens but never accepts, its queue filled by earlier callers.
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = guard.socketPath().toLocal8Bit();
    ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 0), 0);
    QList<int> callers;
    for (;;) {
        const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(c);
            break;
        }
        callers.append(c);
        ASSERT_LT(callers.size(), 64);
    }

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(guard.start(300), SingleInstance::Role::NoAnswer);
    EXPECT_LT(timer.elapsed(), 3000);
    for (int c : callers) {
        ::close(c);
    }
    ::close(server);
}

TEST(SingleInstance, LockHolderWithoutSocketGivesNoAnswer) {
    RuntimeDir runtime;
    SingleInstance guard(kKey);
    QLockFile lock(guard.lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    EXPECT_EQ(guard.start(300), SingleInstance::Role::NoAnswer);
}

TEST(SingleInstance, CopyThatDiedLeavesNothingInTheWay) {
    RuntimeDir runtime;
    SingleInstance probe(kKey);
    // A child takes the lock and the socket, then dies without cleaning up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(probe.lockPath());
        lock.setStaleLockTime(0);
        QLocalServer server;
        const bool ok = lock.tryLock(0) && server.listen(probe.socketPath());
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo(probe.lockPath()).exists());
    ASSERT_TRUE(QFileInfo(probe.socketPath()).exists());

    SingleInstance guard(kKey);
    EXPECT_EQ(guard.start(300), SingleInstance::Role::First);
    EXPECT_TRUE(guard.errorString().isEmpty()) << guard.errorString().toStdString();
}

TEST(SingleInstance, WithoutRuntimeFolderLockAndSocketLieInAPrivateFolder) {
    SharedTempOnly temp;
    SingleInstance guard(kKey);
    EXPECT_EQ(guard.start(), SingleInstance::Role::First);
    EXPECT_TRUE(guard.errorString().isEmpty()) << guard.errorString().toStdString();
    const QString folder = QFileInfo(guard.lockPath()).path();
    EXPECT_EQ(folder, temp.path() + QStringLiteral("/hj-%1").arg(::getuid()));
    EXPECT_EQ(QFileInfo(guard.socketPath()).path(), folder);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_TRUE(QFileInfo(guard.socketPath()).exists());
}

// What anybody may leave in the shared temporary folder before the program starts: the
// guard neither writes through it nor lets it keep the program from starting, and the
// lock moves to the program folder, where a second copy still finds it.
TEST(SingleInstance, NothingPlantedInTheSharedTemporaryFolderIsUsed) {
    const ProgramFolder program;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("precious.txt"));
    const QByteArray precious = QByteArrayLiteral("the clerk's own file\n");
    const bool root = ::geteuid() == 0;

    struct Planted {
        QString folder; // the lock's folder
        QString lock;
        QString temp;
        int heldFd = -1; // a lock another user's copy holds
    };
    const auto ownFolder = [](const Planted& p) { return QDir().mkpath(p.folder); };
    // A lock file of another user's, locked by that user's copy.
    const auto foreignLock = [](Planted& p) {
        p.heldFd = ::open(QFile::encodeName(p.lock).constData(), O_RDWR | O_CREAT, 0600);
        return p.heldFd >= 0 && ::write(p.heldFd, "4242\n", 5) == 5 &&
               ::fchown(p.heldFd, kOtherUser, kOtherUser) == 0 && ::flock(p.heldFd, LOCK_EX | LOCK_NB) == 0;
    };
    const struct {
        const char* name;
        bool needsRoot; // planting as another user
        std::function<bool(Planted&)> plant;
    } cases[] = {
        {"a link in place of the lock file", false,
         [&](Planted& p) { return ownFolder(p) && QFile::link(victim, p.lock); }},
        {"a link in place of the folder", false,
         [&](Planted& p) {
             // Only where the lock has a folder of its own in the temporary folder.
             return p.folder == p.temp || QFile::link(elsewhere.path(), p.folder);
         }},
        {"another user's lock file, held", true, [&](Planted& p) { return ownFolder(p) && foreignLock(p); }},
        {"another user's folder with a held lock", true,
         [&](Planted& p) {
             const QByteArray folder = QFile::encodeName(p.folder);
             return ownFolder(p) && ::chmod(folder.constData(), 0777) == 0 &&
                    ::chown(folder.constData(), kOtherUser, kOtherUser) == 0 && foreignLock(p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::cout << "skipped (needs root to plant as another user): " << c.name << std::endl;
            continue;
        }
        ASSERT_TRUE(QFile::remove(victim) || !QFile::exists(victim));
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(precious);
        }
        const QStringList before = QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        SharedTempOnly temp;
        SingleInstance guard(kKey);
        Planted planted{QFileInfo(guard.lockPath()).path(), guard.lockPath(), temp.path()};
        ASSERT_TRUE(c.plant(planted));
        const QByteArray lockBefore = bytesOf(planted.lock);

        EXPECT_EQ(guard.start(300), SingleInstance::Role::First);
        EXPECT_TRUE(guard.guarded());
        EXPECT_TRUE(guard.errorString().isEmpty()) << guard.errorString().toStdString();
        EXPECT_EQ(QFileInfo(guard.lockPath()).path() + u'/', SingleInstance::fallbackDir());
        EXPECT_TRUE(QFileInfo(guard.socketPath()).exists());
        EXPECT_EQ(bytesOf(victim), precious);
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        if (planted.heldFd >= 0) {
            EXPECT_EQ(bytesOf(planted.lock), lockBefore);
        }

        // A second copy meets the first there and hands over.
        bool raised = false;
        QObject::connect(&guard, &SingleInstance::raiseRequested, [&] { raised = true; });
        EXPECT_EQ(secondCopyStarts(), SingleInstance::Role::HandedOver);
        EXPECT_TRUE(raised);
        if (planted.heldFd >= 0) {
            ::close(planted.heldFd);
        }
    }
}

// With the shared temporary folder's place taken and the program folder's too, the copy
// runs unguarded, knows it, and says why; nothing planted is used.
TEST(SingleInstance, NoPlaceOfItsOwnLeftRunsUnguardedAndSaysWhy) {
    const ProgramFolder program;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    SharedTempOnly temp;
    const QString tempPlace = temp.path() + QStringLiteral("/hj-%1").arg(::getuid());
    const QString programPlace = program.path() + QStringLiteral("/.hj-%1").arg(::getuid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), tempPlace));
    ASSERT_TRUE(QFile::link(elsewhere.path(), programPlace));

    SingleInstance guard(kKey);
    EXPECT_EQ(guard.start(300), SingleInstance::Role::First);
    EXPECT_FALSE(guard.guarded());
    EXPECT_TRUE(guard.errorString().contains(tempPlace)) << guard.errorString().toStdString();
    EXPECT_TRUE(guard.errorString().contains(programPlace)) << guard.errorString().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// A program folder with a long path: the socket's name does not fit a socket address, and
// the copies still meet.
TEST(SingleInstance, LongProgramFolderPathStillHandsOver) {
    const ProgramFolder program;
    QString deep = program.path();
    while (deep.size() < 150) {
        deep += QStringLiteral("/文件夹");
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    hj::platform::Folders::setProgramDir(deep);
    SharedTempOnly temp;
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), temp.path() + QStringLiteral("/hj-%1").arg(::getuid())));

    SingleInstance guard(kKey);
    EXPECT_EQ(guard.start(300), SingleInstance::Role::First);
    EXPECT_TRUE(guard.guarded());
    EXPECT_TRUE(guard.errorString().isEmpty()) << guard.errorString().toStdString();
    EXPECT_GT(QFile::encodeName(guard.socketPath()).size(), 108);
    EXPECT_TRUE(QFileInfo(guard.socketPath()).exists());
    EXPECT_EQ(secondCopyStarts(), SingleInstance::Role::HandedOver);
}
