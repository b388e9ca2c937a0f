#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace hj::platform {

// Lets one copy of the program run per user. The first copy holds a lock file and
// listens on a local socket, both named after the key and the user id and kept in a
// folder only the user can reach: $XDG_RUNTIME_DIR when it is the user's own with mode
// 0700, else "hj-<uid>" in the temporary folder, made 0700. A later copy asks the first
// one over the socket to come forward and waits for its answer.
//
// Protocol: the later copy sends "raise\n"; the running copy emits raiseRequested()
// and answers "ok\n" once its handlers have run.
//
// The lock is an flock() on the lock file: the system lets go of it when a copy dies,
// so a file left behind is simply taken over; a stale socket is removed. When
// the lock or the socket cannot be set up at all, the copy runs unguarded as the first.
// No symbolic link is followed to the folder or the lock file, and a folder or lock file
// that belongs to another user is not used (the copy runs unguarded): in the shared
// temporary folder anybody could have put them there.
// The socket is a plain Unix stream socket watched by the event loop: no network
// library is loaded for it at start.
// Thread safety: GUI thread only; start() blocks for at most the given wait.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // this copy runs; raiseRequested() fires when a later copy asks
        HandedOver, // another copy runs and has come forward: end this one
        NoAnswer,   // another copy holds the lock but did not answer in time
    };

    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role start(int answerWaitMs = 3000);

    // Why the guard is not active (empty while it is), for diagnostics.
    const QString& errorString() const { return m_error; }
    const QString& socketPath() const { return m_socketPath; }
    const QString& lockPath() const { return m_lockPath; }

    // The folder that holds the lock file and the socket, ending in "/"; start() makes it
    // when it is the private folder in the temporary folder.
    static QString runtimeDir();

signals:
    void raiseRequested();

private:
    void listen();
    void onNewConnection();
    void serve(int fd);
    Role askRunningCopy(int answerWaitMs);
    int openPrivateFolder();
    int openLockFile(int folderFd);

    QString m_socketPath;
    QString m_lockPath;
    QString m_error;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier* m_listener = nullptr;
};

} // namespace hj::platform
