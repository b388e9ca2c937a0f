#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <unistd.h>

namespace hj::platform {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kOk = QByteArrayLiteral("ok\n");
} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    const QString base = runtimeDir() + key + u'-' + QString::number(::getuid());
    m_socketPath = base;
    m_lockPath = base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
    }
    if (m_lock) {
        m_lock->unlock();
    }
}

QString SingleInstance::runtimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return Folders::withSlash(runtime);
    }
    return Folders::tempDir();
}

SingleInstance::Role SingleInstance::start(int answerWaitMs) {
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // The first copy may run for weeks: only a dead owner makes the lock stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Role::First;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        m_error = QStringLiteral("无法建立锁文件 %1").arg(m_lockPath);
        m_lock.reset();
        return Role::First;
    }
    m_lock.reset();
    return askRunningCopy(answerWaitMs);
}

void SingleInstance::listen() {
    // A socket file left by a copy that died would make listen() fail.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                }
                return;
            }
            const QByteArray request = socket->readLine(64);
            if (request == kRaise) {
                emit raiseRequested();
                socket->write(kOk);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

SingleInstance::Role SingleInstance::askRunningCopy(int answerWaitMs) {
    QDeadlineTimer deadline(answerWaitMs);
    QLocalSocket socket;
    // The running copy may hold the lock but not listen yet: try again until the deadline.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())))) {
            break;
        }
        socket.abort();
        if (deadline.hasExpired()) {
            return Role::NoAnswer;
        }
        QThread::msleep(50);
    }
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime())))) {
        return Role::NoAnswer;
    }
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())))) {
            return Role::NoAnswer;
        }
        answer += socket.readAll();
        if (answer.size() > 64) {
            return Role::NoAnswer;
        }
    }
    return answer == kOk ? Role::HandedOver : Role::NoAnswer;
}

} // namespace hj::platform
