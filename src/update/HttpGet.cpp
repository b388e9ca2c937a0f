/*
 * Runs one HTTP GET at a time on a std::thread and turns its outcome into Qt signals on the
 * owner's thread. StartGet copies the public fields into an HttpRequest, creates a fresh Shared
 * block and starts the worker. The worker and the owner's thread communicate only through that
 * block's atomics and through queued invokeMethod calls. ThreadDone joins the worker, drops the
 * block and emits one result signal, after which isRunning() is false again.
 */
#include "update/HttpGet.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::update {

using hj::net::HttpResult;
using hj::net::HttpStatus;

namespace {

// Loops over partial writes and retries on EINTR. A zero-byte write or any other error returns
// false.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

HttpGet::HttpGet(QObject* parent) : QObject(parent) {}

HttpGet::~HttpGet() {
    // Setting cancel before the join lets the transfer end early, as Abort does, instead of
    // running to completion.
    if (m_shared) {
        m_shared->cancel = true;
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void HttpGet::StartGet() {
    // Counts as running until ThreadDone has joined the worker, even after the worker's own work
    // has finished.
    if (isRunning()) {
        return;
    }
    hj::net::HttpRequest request;
    request.url = URL.toStdString();
    request.userAgent = Agent.toStdString();
    request.acceptTypes = AcceptTypes.toStdString();
    request.caFile = QFile::encodeName(caFile).toStdString();
    request.allowPlainHttp = allowPlainHttp;
    request.useCache = UseCache;
    request.maxBytes = maxBytes;
    request.requireLength = BinaryData;
    request.connectTimeoutSeconds = connectTimeoutSeconds;
    request.stallSeconds = stallSeconds;
    const bool toFile = BinaryData;
    const std::string path = QFile::encodeName(FileName).toStdString();

    m_shared = std::make_shared<Shared>();
    m_reported = -1;
    // The worker receives copies of the request, the flag and the path, and its own reference to
    // Shared, so the block outlives a later m_shared.reset().
    m_worker = std::thread([this, request, toFile, path, shared = m_shared] {
        QByteArray text;
        HttpResult result;
        int fd = -1;
        if (toFile) {
            // The O_CREAT mode applies only to a new file, so fchmod also narrows an existing one.
            // O_NOFOLLOW refuses a symlink at the path.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 || ::fchmod(fd, 0600) != 0) {
                result.status = HttpStatus::WriteFailed;
                result.message = "无法写入文件 " + path;
            }
        }
        if (!toFile || fd >= 0) {
            const auto sink = [&](const char* data, std::size_t size) {
                if (toFile) {
                    return writeAll(fd, data, size);
                }
                text.append(data, qsizetype(size));
                return true;
            };
            const auto progress = [this, &shared](std::int64_t total, std::int64_t read) {
                shared->total = total;
                shared->read = read;
                // At most one postProgress is queued at a time. If reads of 100, 200 and 300 bytes
                // arrive before the owner's thread runs it, one OnProgress(total, 300) is emitted.
                if (!shared->progressQueued.exchange(true)) {
                    QMetaObject::invokeMethod(
                        this, [this] { postProgress(); }, Qt::QueuedConnection);
                }
            };
            result = hj::net::httpGet(request, sink, &shared->cancel, progress);
        }
        if (fd >= 0) {
            // fsync runs only after a successful transfer, so a file download is reported done
            // only once its bytes were flushed.
            if (result.ok() && ::fsync(fd) != 0) {
                result.status = HttpStatus::WriteFailed;
                result.message = "无法写入文件 " + path;
            }
            ::close(fd);
            if (!result.ok()) {
                ::unlink(path.c_str());
            }
        }
        QMetaObject::invokeMethod(
            this, [this, result, text] { ThreadDone(result, text); }, Qt::QueuedConnection);
    });
}

void HttpGet::Abort() {
    if (m_shared) {
        m_shared->cancel = true;
    }
}

void HttpGet::postProgress() {
    if (!m_shared) {
        return;
    }
    // The flag is cleared before reading, so bytes that arrive during this call queue a new
    // report.
    m_shared->progressQueued = false;
    const qint64 read = m_shared->read;
    if (read != m_reported) {
        m_reported = read;
        emit OnProgress(m_shared->total, read);
    }
}

void HttpGet::ThreadDone(const HttpResult& result, const QByteArray& text) {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // A cancelled transfer reports nothing more, not even progress still queued.
    if (result.ok()) {
        // Sends a last report with the final count. m_shared is reset right after, so any
        // postProgress still queued finds it null and returns.
        postProgress();
    }
    m_shared.reset();
    if (!result.ok()) {
        emit OnError(result.status, QString::fromStdString(result.message));
    } else if (BinaryData) {
        emit OnDoneFile(FileName, result.received);
    } else {
        emit OnDoneString(text);
    }
}

} // namespace hj::update
