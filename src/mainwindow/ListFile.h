#pragma once

#include <QString>
#include <QStringList>

namespace hj::mainwindow {

// One of the program's list files (address book, usages, extra information) held in
// memory for the whole run.
//
// - A missing file gives the default lines; nothing is written at start-up. The first
//   save of any kind, an append too, writes the whole list, defaults included, so the
//   file and the memory hold the same lines (list positions are line numbers).
// - A file that exists but cannot be read gives an empty list and is never written
//   during this run, so nothing the user had is overwritten.
class ListFile {
public:
    ListFile(const QString& path, const QStringList& defaults);

    // Reads the file. False (with a message) only when the file exists but cannot be read.
    bool load(QString* error);

    const QString& path() const { return m_path; }
    const QStringList& lines() const { return m_lines; }
    bool isOnDisk() const { return m_onDisk; }
    bool isBlocked() const { return m_blocked; }

    // Adds a line in memory and on disk.
    bool append(const QString& line, QString* error);
    // Replaces the lines and saves the whole list over the file.
    bool saveAll(const QStringList& lines, QString* error);

private:
    bool refuseBlocked(QString* error) const;

    QString m_path;
    QStringList m_defaults;
    QStringList m_lines;
    bool m_onDisk = false;
    bool m_blocked = false;
};

} // namespace hj::mainwindow
