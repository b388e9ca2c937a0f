/*
 * Reads, appends to, rewrites and deletes a template's batch task file in the program folder's
 * 批打数据 subfolder. AppendBatchRecord checks the template name, makes the folder and appends one
 * line. read splits the file's bytes into lines, decodes each from GBK, parses its comma fields
 * and keeps the line's bytes beside them. write builds the whole file from rows, reusing those
 * kept bytes where present, so a row read and written back is unchanged. Every failure is reported
 * through an optional error string.
 */
#include "records/TaskFile.h"

#include "platform/CommaText.h"
#include "platform/Folders.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "templates/TemplateNameCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hj::records {

namespace TaskFile {

namespace {
// A null pointer means the caller wants no message; the text is dropped.
void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// True for an empty line or one whose bytes are all at or below the space character, such as tabs
// and control bytes.
bool blank(const QByteArray& line) {
    for (const char c : line) {
        // The unsigned cast keeps GBK bytes of 0x80 and above from comparing as negative where
        // char is signed, which would make a line of Chinese text read as blank.
        if (static_cast<unsigned char>(c) > ' ') {
            return false;
        }
    }
    return true;
}
} // namespace

// The trailing slash lets filePath append the template name directly.
QString folder(const QString& programDir) {
    return hj::platform::Folders::withSlash(programDir) + QStringLiteral("批打数据/");
}

QString filePath(const QString& programDir, const QString& templateName) {
    return folder(programDir) + templateName + QStringLiteral(".tsk");
}

bool AppendBatchRecord(const QString& programDir, const QString& templateName, const QString& line,
                       QString* error) {
    // The name is checked before anything touches the disk, so no folder is created for a name
    // that is refused.
    if (!hj::templates::TemplateNameCheck::isSafeFileName(templateName)) {
        setError(error, hj::templates::TemplateNameCheck::unsafeNameMessage(templateName));
        return false;
    }
    if (!hj::platform::Folders::forceDir(folder(programDir))) {
        setError(error,
                 QStringLiteral("无法创建文件夹“%1”。").arg(QDir::toNativeSeparators(folder(programDir))));
        return false;
    }
    return hj::platform::TextFile::appendLine(filePath(programDir, templateName), line, error);
}

bool read(const QString& path, QList<TaskRow>& rows, bool* exists, QString* error) {
    // Cleared first, so a missing file or a failed read leaves no rows from an earlier call.
    rows.clear();
    const bool there = QFileInfo::exists(path);
    if (exists) {
        *exists = there;
    }
    if (!there) {
        return true;
    }
    QByteArray bytes;
    if (!hj::platform::TextFile::readBytes(path, bytes, error)) {
        return false;
    }
    // A GBK trail byte is never 0x0A, so the lines split on bytes.
    qsizetype start = 0;
    while (start < bytes.size()) {
        // For "a\r\nb" (4 bytes): first pass end=2, next=3, the CR at 1 is dropped, giving "a";
        // second pass finds no LF, so end=next=4, giving "b". A final LF yields no empty last
        // line, because start then equals the size.
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0) {
            end = bytes.size();
        }
        // The end > start guard keeps an empty line from looking at the byte before it, which
        // belongs to the previous line.
        if (end > start && bytes.at(end - 1) == '\r') {
            --end;
        }
        QByteArray raw = bytes.mid(start, end - start);
        start = next;
        // Blank lines become no rows, so a later write leaves them out of the file.
        if (blank(raw)) {
            continue;
        }
        const QString text = hj::platform::Gbk::decode(raw);
        TaskRow row;
        // GBK holds no U+FFFD: one in the text stands for bytes that were no GBK.
        row.undecodable = text.contains(QChar::ReplacementCharacter);
        row.fields = hj::platform::CommaText::parse(text);
        // A row that keeps its bytes is written back from them alone, so a caller that changes a
        // read row's fields must clear raw for the change to be stored.
        row.raw = std::move(raw);
        rows.append(std::move(row));
    }
    return true;
}

bool write(const QString& path, const QList<TaskRow>& rows, QString* error) {
    QByteArray bytes;
    for (const TaskRow& row : rows) {
        if (!row.raw.isEmpty()) {
            bytes += row.raw;
        } else {
            QByteArray encoded;
            QString bad;
            // An unencodable row abandons the whole write before the file is touched; the message
            // names the text GBK cannot hold.
            if (!hj::platform::Gbk::encode(hj::platform::CommaText::joinQuoted(row.fields), encoded, &bad)) {
                setError(error, QStringLiteral("无法保存文件“%1”：%2")
                                    .arg(QDir::toNativeSeparators(path),
                                         hj::platform::Gbk::unencodableMessage(bad)));
                return false;
            }
            bytes += encoded;
        }
        // Every row, the last included, ends with CRLF.
        bytes += "\r\n";
    }
    return hj::platform::TextFile::saveBytes(path, bytes, error);
}

bool remove(const QString& path, QString* error) {
    QFile file(path);
    // A file that does not exist counts as removed; only a failed removal reports an error.
    if (!file.exists() || file.remove()) {
        return true;
    }
    setError(error,
             QStringLiteral("无法删除文件“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
}

} // namespace TaskFile

} // namespace hj::records
