#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace hj::records {

// One stored task: its fields and, when it was read from a file, the line's bytes (without
// the line end), so a row that is written back stays byte for byte what it was.
struct TaskRow {
    QStringList fields;
    QByteArray raw;
    // The line holds bytes that are no GBK text (its fields then hold U+FFFD for them).
    bool undecodable = false;

    static TaskRow fromFields(const QStringList& fields) { return {fields, {}, false}; }
};

// The batch task files of a program folder: 批打数据/<template>.tsk, GBK, one task per
// line (CRLF), every field quoted, no header. Lines are appended one at a time and the
// file is rewritten whole (atomically) only when rows are removed.
namespace TaskFile {

QString folder(const QString& programDir);
QString filePath(const QString& programDir, const QString& templateName);

// AppendBatchRecord: appends one line in one write, creating the folder and the file when
// missing. False with a message when the template name cannot name a file or the line
// cannot be written.
bool AppendBatchRecord(const QString& programDir, const QString& templateName, const QString& line,
                       QString* error);

// Reads the rows of a task file; lines holding only blanks are no rows. A missing file
// reads as no rows (`exists` false). False with a message when the file cannot be read.
bool read(const QString& path, QList<TaskRow>& rows, bool* exists, QString* error);

// Replaces the file with these rows atomically: a row read from a file goes back as its
// bytes, any other row as its fields, quoted. Text GBK cannot hold is refused.
bool write(const QString& path, const QList<TaskRow>& rows, QString* error);

// Deletes the file; a file that is already gone counts as deleted.
bool remove(const QString& path, QString* error);

} // namespace TaskFile

} // namespace hj::records
