#include "platform/TextFile.h"

#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hj::platform::TextFile {

namespace {

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

QString nativeName(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

bool readBytes(const QString& path, QByteArray& bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("无法读取文件“%1”：%2").arg(nativeName(path), file.errorString()));
        return false;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("无法读取文件“%1”：%2").arg(nativeName(path), file.errorString()));
        return false;
    }
    bytes = std::move(data);
    return true;
}

QStringList splitLines(const QString& text) {
    return splitLines(text, nullptr);
}

QStringList splitLines(const QString& text, QString* unterminated) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == u'\n') {
            qsizetype end = i;
            if (end > start && text.at(end - 1) == u'\r') {
                --end;
            }
            lines.append(text.mid(start, end - start));
            start = i + 1;
        }
    }
    if (start < n) {
        QString last = text.mid(start);
        if (last.endsWith(u'\r')) {
            last.chop(1);
        }
        if (unterminated) {
            *unterminated = last;
        } else {
            lines.append(last);
        }
    }
    return lines;
}

bool readLines(const QString& path, QStringList& lines, QString* error) {
    QByteArray bytes;
    if (!readBytes(path, bytes, error)) {
        return false;
    }
    lines = splitLines(Gbk::decode(bytes));
    return true;
}

bool saveBytes(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // Never fall back to writing in place: a crash there leaves half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("无法保存文件“%1”：%2").arg(nativeName(path), file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        setError(error, QStringLiteral("无法保存文件“%1”：%2").arg(nativeName(path), why));
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("无法保存文件“%1”：%2").arg(nativeName(path), file.errorString()));
        return false;
    }
    return true;
}

bool saveLines(const QString& path, const QStringList& lines, QString* error) {
    QString text;
    qsizetype total = 0;
    for (const QString& l : lines) {
        total += l.size() + 2;
    }
    text.reserve(total);
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    QByteArray bytes;
    QString bad;
    if (!Gbk::encode(text, bytes, &bad)) {
        setError(error,
                 QStringLiteral("无法保存文件“%1”：%2").arg(nativeName(path), Gbk::unencodableMessage(bad)));
        return false;
    }
    return saveBytes(path, bytes, error);
}

bool appendLine(const QString& path, const QString& line, QString* error, Access createMode) {
    QByteArray bytes;
    QString bad;
    if (!Gbk::encode(line, bytes, &bad)) {
        setError(error,
                 QStringLiteral("无法写入文件“%1”：%2").arg(nativeName(path), Gbk::unencodableMessage(bad)));
        return false;
    }
    bytes += "\r\n";
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC,
                          createMode == Access::OwnerOnly ? 0600 : 0666);
    if (fd < 0) {
        setError(error, QStringLiteral("无法写入文件“%1”：%2")
                            .arg(nativeName(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // A line cut off by a crash must not swallow this one: end it first, in the same write.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') {
        bytes.prepend("\r\n");
    }
    // One write call: O_APPEND makes it land whole at the end.
    ssize_t written;
    do {
        written = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    const int writeErrno = errno;
    bool ok = written == bytes.size();
    if (ok && ::fsync(fd) != 0) {
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        setError(error,
                 QStringLiteral("无法写入文件“%1”：%2")
                     .arg(nativeName(path), written < 0 ? QString::fromLocal8Bit(std::strerror(writeErrno))
                                                        : QStringLiteral("磁盘空间不足")));
        if (written > 0 && written < bytes.size()) {
            // Cut the partial line off again so the file keeps whole lines only.
            const qint64 size = QFileInfo(path).size();
            QFile::resize(path, size - written);
        }
        return false;
    }
    return true;
}

} // namespace hj::platform::TextFile
