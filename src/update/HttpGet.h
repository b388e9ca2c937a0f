#pragma once

#include "net/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace hj::update {

// Downloads one URL into a file (BinaryData) or into memory on a worker thread of its
// own, through the one HTTP client (net/), and reports on the thread that owns the
// object: OnProgress while bytes arrive, then OnDoneFile / OnDoneString or OnError.
//
// A file download needs a Content-Length and exactly that many bytes; the file is made
// private (0600) while it is written and is deleted whenever the download does not
// succeed. Abort() really ends the transfer (within about a second); the result then
// comes as OnError with HttpStatus::Cancelled. Destroying the object aborts and waits
// for the worker.
class HttpGet : public QObject {
    Q_OBJECT
public:
    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    QString URL;
    QString Agent;
    QString AcceptTypes = QStringLiteral("*/*");
    bool BinaryData = false;
    QString FileName;
    bool UseCache = false;
    // What the transfer may be: trust anchors, plain http, size cap, time-outs.
    QString caFile;
    bool allowPlainHttp = false;
    qint64 maxBytes = 0;
    int connectTimeoutSeconds = 15;
    int stallSeconds = 30;

    // Does nothing while a download runs.
    void StartGet();
    void Abort();
    bool isRunning() const { return m_worker.joinable(); }

signals:
    void OnProgress(qint64 total, qint64 read);
    void OnDoneFile(const QString& fileName, qint64 fileSize);
    void OnDoneString(const QByteArray& text);
    void OnError(hj::net::HttpStatus status, const QString& message);

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<qint64> total{-1};
        std::atomic<qint64> read{0};
        std::atomic<bool> progressQueued{false};
    };

    void ThreadDone(const hj::net::HttpResult& result, const QByteArray& text);
    void postProgress();

    std::thread m_worker;
    std::shared_ptr<Shared> m_shared;
    qint64 m_reported = -1;
};

} // namespace hj::update
