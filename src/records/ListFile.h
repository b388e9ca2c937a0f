#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace hj::records {

// A list file of the program folder held whole in memory: the address book, the usage
// and extra-information lists, the word lists. Line i in memory is line i of the file, so
// an index stored elsewhere (a combo item, a default-unit index in the settings) keeps
// pointing at the same entry after a restart:
// - a missing file gives the default lines in memory and nothing is written at load;
// - the first save to a missing file writes the whole list, default lines included;
// - a file that cannot be read gives a message, an empty list, and every save is refused
//   until a load succeeds, so the unread file is never overwritten or appended to.
// Every change bumps generation() and emits changed(); views and caches follow it.
// Thread safety: GUI thread only.
class ListFile : public QObject {
    Q_OBJECT
public:
    ListFile(const QString& path, const QStringList& defaultLines, QObject* parent = nullptr);

    const QString& path() const { return m_path; }
    const QStringList& defaultLines() const { return m_defaults; }

    // Reads the file (GBK, CRLF or LF). Missing: the default lines. Unreadable: false with
    // a message; the list is then empty and saving is refused.
    bool load(QString* error);

    // load() in two steps, so the reading can happen on another thread: read() touches
    // only the file (thread-safe), adopt() takes its result in (GUI thread).
    // What is no regular file (a FIFO, a device, a folder) and a file over the bound of
    // lists are unreadable at once, never waited on or read. A file an editor left in UTF-8
    // (platform/StoredText.h) is read as UTF-8; the next write makes it GBK again, whole.
    // `stop`, when given and set, ends a reading under way at its next step (Unreadable).
    struct ReadResult {
        enum Outcome { Read, Missing, Unreadable } outcome = Missing;
        QStringList lines;
        QString why; // Unreadable: the reason
        // Read: what the clerk should be told once (a damaged or cut-off line, UTF-8 text
        // that GBK cannot hold, an encoding that could not be told), else empty.
        QString notice;
        // Lines holding bytes that are no GBK, by their decoded text: written back as read.
        QHash<QString, QByteArray> rawLines;
        bool utf8 = false; // read as UTF-8
    };
    static ReadResult read(const QString& path, const std::atomic<bool>* stop = nullptr);
    bool adopt(ReadResult result, QString* error);

    const QStringList& lines() const { return m_lines; }
    // What the last load found to tell the clerk (a damaged or cut-off line), else empty.
    const QString& loadNotice() const { return m_notice; }

    // One line appended at the end, or one line replaced in place.
    struct LineChange {
        enum Kind { Appended, Replaced } kind = Appended;
        qsizetype line = 0;
    };
    // The changes that led from `generation` to now, oldest first, when each was one such
    // line change; nullopt when the list was loaded or saved whole since (or the record
    // no longer reaches back so far). Caches use it to follow small changes at once.
    std::optional<std::vector<LineChange>> changesSince(quint64 generation) const;
    qsizetype count() const { return m_lines.size(); }
    bool fileExists() const;
    bool readFailed() const { return m_readFailed; }
    quint64 generation() const { return m_generation; }

    // Replaces the whole file atomically, then the list in memory.
    bool saveLines(const QStringList& lines, QString* error);
    // The same with the lines made one at a time by `lineAt` (0 .. count-1), first for the
    // file and then for the list, so that a big list is never held twice at once.
    bool saveLines(qsizetype count, const std::function<QString(qsizetype)>& lineAt, QString* error);
    // Adds one line at the end: appended as one line when the file exists, otherwise the
    // whole list (default lines included) is written.
    bool appendLine(const QString& line, QString* error);
    // Replaces line `index` and saves the whole file.
    bool replaceLine(qsizetype index, const QString& line, QString* error);
    // Deletes the file (when it exists) and puts the default lines back in memory.
    bool removeFile(QString* error);

signals:
    void changed(quint64 generation);

protected:
    // The words naming this list in messages ("往来单位数据" …): the file's base name.
    QString listName() const;

private:
    bool refuseUnread(QString* error) const;
    bool encodeLines(const QStringList& lines, QByteArray& bytes, QString* error) const;
    bool encodeLines(qsizetype count, const std::function<QString(qsizetype)>& lineAt, QByteArray& bytes,
                     QString* error) const;
    bool writeLines(const QStringList& lines, QString* error) const;
    void setLines(QStringList lines, std::optional<LineChange> change = std::nullopt);

    QString m_path;
    QStringList m_defaults;
    QStringList m_lines;
    bool m_readFailed = false;
    bool m_storedUtf8 = false; // the file is in UTF-8: the next write replaces it whole
    QString m_notice;
    QHash<QString, QByteArray> m_rawLines;
    quint64 m_generation = 0;
    // The line changes of the latest generations (each with the generation it made), and
    // the generation from which they run.
    std::deque<std::pair<quint64, LineChange>> m_changes;
    quint64 m_changesFrom = 0;
};

} // namespace hj::records
