#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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
