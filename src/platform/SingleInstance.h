#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace hj::platform {

// Lets one copy of the program run per user. The first copy holds a lock file and
// listens on a local socket, both named after the key and the user id and kept in a
// folder only the user can reach: $XDG_RUNTIME_DIR when it is the user's own with mode
// 0700, else "hj-<uid>" in the temporary folder, made 0700. When that folder or the lock
// file in it cannot be used (a link, another user's, not a folder), the lock falls back to
// ".hj-<uid>" in the program folder, made 0700 the same way, so that copies of the same
// program folder still meet. A later copy asks the first one over the socket to come
// forward and waits for its answer.
//
// Protocol: the later copy sends "raise\n"; the running copy emits raiseRequested()
// and answers "ok\n" once its handlers have run.
//
// The lock is an flock() on the lock file: the system lets go of it when a copy dies,
// so a file left behind is simply taken over; a stale socket is removed. No symbolic link
// is followed to a folder or a lock file, and a folder or lock file that belongs to
// another user is not used: in the shared temporary folder anybody could have put them
// there. Only when no place is left at all does the copy run unguarded as the first
// (guarded() false, errorString() says why); the program tells the clerk.
// A socket path too long for its address is reached through the open folder.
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

    // True when this copy holds the lock: no second copy starts beside it.
    bool guarded() const { return m_lockFd >= 0; }
    // Why the guard is not active (empty while it is), or why later copies cannot reach
    // this one.
    const QString& errorString() const { return m_error; }
    const QString& socketPath() const { return m_socketPath; }
    const QString& lockPath() const { return m_lockPath; }

    // The folder that holds the lock file and the socket, ending in "/"; start() makes it
    // when it is the private folder in the temporary folder.
    static QString runtimeDir();
    // Where the lock goes when runtimeDir() cannot be used: ".hj-<uid>/" in the program
    // folder.
    static QString fallbackDir();

signals:
    void raiseRequested();

private:
    void listen();
    void onNewConnection();
    void serve(int fd);
    Role askRunningCopy(int answerWaitMs);
    void placeIn(const QString& folder);
    int openPrivateFolder();
    int openLockFile(int folderFd);

    QString m_key;
    QString m_socketPath;
    QString m_lockPath;
    QString m_error;
    int m_lockFd = -1;
    int m_folderFd = -1; // the folder of the lock and the socket, while start() or the lock needs it
    int m_listenFd = -1;
    QSocketNotifier* m_listener = nullptr;
};

} // namespace hj::platform
