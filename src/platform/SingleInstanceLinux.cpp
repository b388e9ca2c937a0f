#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace hj::platform {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kOk = QByteArrayLiteral("ok\n");
constexpr qsizetype kMaxLine = 64;

// The socket's address; a path too long for it is reached through the open folder
// (/proc/self/fd/N/name). False when even that does not fit.
bool socketAddress(const QString& path, int folderFd, sockaddr_un& address) {
    QByteArray name = QFile::encodeName(path);
    if (std::size_t(name.size()) >= sizeof address.sun_path && folderFd >= 0) {
        name = "/proc/self/fd/" + QByteArray::number(folderFd) + '/' +
               QFile::encodeName(QFileInfo(path).fileName());
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    return true;
}

int remainingMs(const QDeadlineTimer& deadline) {
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The user's own folder that nobody else may enter.
bool isPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), m_key(key) {
    placeIn(runtimeDir());
}

SingleInstance::~SingleInstance() {
    if (m_listenFd >= 0) {
        delete m_listener;
        ::close(m_listenFd);
        ::unlinkat(m_folderFd, QFile::encodeName(QFileInfo(m_socketPath).fileName()).constData(), 0);
    }
    // The file stays: removing it could let a copy that opened it meanwhile lock a
    // file nobody else sees.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
    }
}

void SingleInstance::placeIn(const QString& folder) {
    const QString base = folder + m_key + u'-' + QString::number(::getuid());
    m_socketPath = base;
    m_lockPath = base + QStringLiteral(".lock");
}

QString SingleInstance::runtimeDir() {
    const QString runtime = QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).canonicalFilePath();
    struct stat st {};
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        isPrivateFolder(st)) {
        return Folders::withSlash(runtime);
    }
    return Folders::tempDir() + QStringLiteral("hj-%1/").arg(::getuid());
}

QString SingleInstance::fallbackDir() {
    return Folders::programDir() + QStringLiteral(".hj-%1/").arg(::getuid());
}

int SingleInstance::openPrivateFolder() {
    const QString dir = QFileInfo(m_lockPath).path();
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("无法建立文件夹 %1：%2").arg(dir, systemError());
        return -1;
    }
    // Made now or found: judged through a descriptor that no link led to.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (fd >= 0) {
            ::close(fd);
        }
        m_error = QStringLiteral("文件夹 %1 是链接或者属于别的用户，不使用它").arg(dir);
        return -1;
    }
    // The user's own but open to others (a umask, an older copy): only the user may enter.
    if (!isPrivateFolder(st) && ::fchmod(fd, S_IRWXU) != 0) {
        m_error = QStringLiteral("无法设置文件夹 %1 的权限：%2").arg(dir, systemError());
        ::close(fd);
        return -1;
    }
    return fd;
}

int SingleInstance::openLockFile(int folderFd) {
    // No link followed, and never blocking on a pipe someone left in its place.
    const QByteArray name = QFile::encodeName(QFileInfo(m_lockPath).fileName());
    const int fd = ::openat(folderFd, name.constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        m_error = QStringLiteral("无法建立锁文件 %1：%2").arg(m_lockPath, systemError());
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        m_error = QStringLiteral("锁文件 %1 不是本用户的普通文件，不使用它").arg(m_lockPath);
        return -1;
    }
    return fd;
}

SingleInstance::Role SingleInstance::start(int answerWaitMs) {
    // Copies of one program folder meet in the first place that is this user's alone.
    QStringList refused;
    for (const QString& place : {runtimeDir(), fallbackDir()}) {
        placeIn(place);
        const int folder = openPrivateFolder();
        if (folder < 0) {
            refused.append(m_error);
            continue;
        }
        const int fd = openLockFile(folder);
        if (fd < 0) {
            ::close(folder);
            refused.append(m_error);
            continue;
        }
        m_error.clear();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK) {
                m_folderFd = folder;
                const Role role = askRunningCopy(answerWaitMs);
                ::close(std::exchange(m_folderFd, -1));
                return role;
            }
            ::close(folder);
            refused.append(QStringLiteral("无法锁定锁文件 %1：%2")
                               .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(why))));
            continue;
        }
        m_lockFd = fd;
        m_folderFd = folder;
        // Not synced to disk: the lock lives in the kernel and ends with the process, the
        // file's text (process id, program, host) is only for people looking.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' +
                                QCoreApplication::applicationName().toUtf8() + '\n' + QByteArray(host) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written =
                ::pwrite(fd, text.constData(), std::size_t(text.size()), 0);
        }
        listen();
        return Role::First;
    }
    m_error = refused.join(u'\n');
    return Role::First;
}

void SingleInstance::listen() {
    sockaddr_un address;
    if (!socketAddress(m_socketPath, m_folderFd, address)) {
        m_error = QStringLiteral("路径太长，无法建立套接字 %1").arg(m_socketPath);
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = QStringLiteral("无法建立套接字：%1").arg(systemError());
        return;
    }
    // We hold the lock: a socket file left by a copy that died would make bind() fail.
    ::unlink(address.sun_path);
    // Only this user may ask; nobody can connect before listen(), so the mode is set first.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        m_error = QStringLiteral("无法建立套接字 %1：%2").arg(m_socketPath, systemError());
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_listener = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listener, &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
}

void SingleInstance::onNewConnection() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        serve(fd);
    }
}

void SingleInstance::serve(int fd) {
    // One line per connection, read as it comes without blocking the window.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto buffer = std::make_shared<QByteArray>();
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, fd, buffer] {
        char chunk[kMaxLine + 1];
        bool done = false;
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer->append(chunk, qsizetype(n));
                if (buffer->contains('\n') || buffer->size() > kMaxLine) {
                    done = true;
                    break;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // End of stream, or an error other than "nothing more yet".
            done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        if (!done) {
            return;
        }
        notifier->setEnabled(false);
        const qsizetype end = buffer->indexOf('\n');
        if (end >= 0 && end < kMaxLine && buffer->left(end + 1) == kRaise) {
            emit raiseRequested();
            // A short answer on a local socket: it fits the send buffer at once.
            ::send(fd, kOk.constData(), std::size_t(kOk.size()), MSG_NOSIGNAL);
        }
        notifier->deleteLater();
        ::close(fd);
    });
}

SingleInstance::Role SingleInstance::askRunningCopy(int answerWaitMs) {
    QDeadlineTimer deadline(answerWaitMs);
    sockaddr_un address;
    if (!socketAddress(m_socketPath, m_folderFd, address)) {
        return Role::NoAnswer;
    }
    // The running copy may hold the lock but not listen yet, or (hung) have a full queue
    // of callers: try again until the deadline. Never blocking, so the wait holds.
    int connected = -1;
    for (;;) {
        connected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connected < 0) {
            return Role::NoAnswer;
        }
        if (::connect(connected, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        ::close(connected);
        connected = -1;
        if (deadline.hasExpired()) {
            return Role::NoAnswer;
        }
        QThread::msleep(quint64(qMin(50, remainingMs(deadline) + 1)));
    }
    const Fd socket(connected);
    if (!waitFor(socket.get(), POLLOUT, deadline) ||
        ::send(socket.get(), kRaise.constData(), std::size_t(kRaise.size()), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            ssize_t(kRaise.size())) {
        return Role::NoAnswer;
    }
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (!waitFor(socket.get(), POLLIN, deadline)) {
            return Role::NoAnswer;
        }
        char chunk[kMaxLine + 1];
        const ssize_t n = ::recv(socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return Role::NoAnswer;
        }
        answer.append(chunk, qsizetype(n));
        if (answer.size() > kMaxLine) {
            return Role::NoAnswer;
        }
    }
    return answer == kOk ? Role::HandedOver : Role::NoAnswer;
}

} // namespace hj::platform
