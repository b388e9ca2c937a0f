#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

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

    const QStringList& lines() const { return m_lines; }
    qsizetype count() const { return m_lines.size(); }
    bool fileExists() const;
    bool readFailed() const { return m_readFailed; }
    quint64 generation() const { return m_generation; }

    // Replaces the whole file atomically, then the list in memory.
    bool saveLines(const QStringList& lines, QString* error);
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
    void setLines(QStringList lines);

    QString m_path;
    QStringList m_defaults;
    QStringList m_lines;
    bool m_readFailed = false;
    quint64 m_generation = 0;
};

} // namespace hj::records
