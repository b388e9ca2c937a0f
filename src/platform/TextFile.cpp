#include "platform/TextFile.h"

#include "files/AtomicSave.h"
#include "files/RegularFile.h"
#include "platform/Gbk.h"
#include "platform/StoredText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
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

QString reason(int code) {
    return QString::fromStdString(hj::files::systemErrorText(code));
}

} // namespace

bool readBytes(const QString& path, QByteArray& bytes, QString* error, qint64 maxBytes) {
    const auto failed = [&](const std::string& why) {
        setError(error,
                 QStringLiteral("无法读取文件“%1”：%2").arg(nativeName(path), QString::fromStdString(why)));
        return false;
    };
    // A FIFO or device in the file's place is refused, not waited on (the program's files
    // are read on its GUI thread); so is a file over its bound, before it is read.
    std::string why;
    struct stat st {};
    const int fd = hj::files::openBoundedFile(QFile::encodeName(path).constData(), maxBytes, why, &st);
    if (fd < 0) {
        return failed(why);
    }
    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    const int code = hj::files::readToEnd(fd, data, maxBytes);
    ::close(fd);
    if (code != 0) {
        return failed(code == EFBIG && maxBytes >= 0 ? hj::files::tooLargeText(-1, maxBytes)
                                                     : hj::files::readErrorText(code));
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

bool readLines(const QString& path, QStringList& lines, QString* error, qint64 maxBytes) {
    QByteArray bytes;
    if (!readBytes(path, bytes, error, maxBytes)) {
        return false;
    }
    lines = splitLines(StoredText::decode(bytes));
    return true;
}

bool saveBytes(const QString& path, const QByteArray& bytes, QString* error) {
    // A link is followed and its target replaced, as the program always did: the link
    // stays where its owner put it.
    QString target = path;
    for (int depth = 0; depth < 8 && QFileInfo(target).isSymLink(); ++depth) {
        target = QFileInfo(target).symLinkTarget();
    }
    const bool existed = QFileInfo::exists(target);
    hj::files::SaveFailure failure;
    if (hj::files::replaceFileAtomically(QFile::encodeName(target).toStdString(),
                                         std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                         failure)) {
        return true;
    }
    setError(error, QStringLiteral("无法保存文件“%1”：%2。%3")
                        .arg(nativeName(path), reason(failure.code),
                             existed ? QStringLiteral("原文件保持不变。") : QString()));
    return false;
}

bool saveLines(const QString& path, const QStringList& lines, QString* error) {
    // Line by line: a big list is never held a second time as one text.
    qsizetype total = 0;
    for (const QString& l : lines) {
        total += l.size() + 2;
    }
    QByteArray bytes;
    bytes.reserve(total + total / 2);
    QByteArray encoded;
    QString bad;
    for (const QString& l : lines) {
        QString chars;
        if (!Gbk::encode(l, encoded, &chars)) {
            Gbk::addDistinct(bad, chars);
            continue;
        }
        bytes += encoded;
        bytes += "\r\n";
    }
    if (!bad.isEmpty()) {
        setError(error,
                 QStringLiteral("无法保存文件“%1”：%2").arg(nativeName(path), Gbk::unencodableMessage(bad)));
        return false;
    }
    return saveBytes(path, bytes, error);
}

bool appendLine(const QString& path, const QString& line, QString* error) {
    QByteArray bytes;
    QString bad;
    if (!Gbk::encode(line, bytes, &bad)) {
        setError(error,
                 QStringLiteral("无法写入文件“%1”：%2").arg(nativeName(path), Gbk::unencodableMessage(bad)));
        return false;
    }
    bytes += "\r\n";
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    const bool existed = ::stat(local.constData(), &st) == 0;
    // The program's data files all follow the umask, as every whole-file save does.
    const int fd = ::open(local.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(error, QStringLiteral("无法写入文件“%1”：%2。").arg(nativeName(path), reason(errno)));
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
    // A short write is a full disk.
    int code = written < 0 ? errno : ENOSPC;
    bool ok = written == bytes.size();
    if (ok && ::fsync(fd) != 0) {
        code = errno;
        ok = false;
    }
    if (written > 0 && written < bytes.size() && ::fstat(fd, &st) == 0) {
        // Cut the partial line off again so the file keeps whole lines only.
        const int cut = ::ftruncate(fd, st.st_size - written);
        (void)cut;
    }
    ::close(fd);
    if (!ok) {
        if (!existed) {
            // No empty log is left for a line that never got in.
            ::unlink(local.constData());
        }
        setError(error, QStringLiteral("无法写入文件“%1”：%2。").arg(nativeName(path), reason(code)));
        return false;
    }
    return true;
}

} // namespace hj::platform::TextFile
