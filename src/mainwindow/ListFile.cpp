/*
 * Keeps one text list file in memory and changes the in-memory lines only after the matching disk
 * write has succeeded, so the file and memory hold the same lines. load sets the state for the
 * whole run: a missing file gives the default lines with no disk copy, and an unreadable file
 * gives an empty list and a block that makes append and saveAll refuse.
 */
#include "mainwindow/ListFile.h"

#include "platform/TextFile.h"

#include <QFileInfo>

namespace hj::mainwindow {

namespace TextFile = hj::platform::TextFile;

ListFile::ListFile(const QString& path, const QStringList& defaults) : m_path(path), m_defaults(defaults) {}

bool ListFile::load(QString* error) {
    // Cleared first, so a later load of a file that has become readable lifts the block.
    m_blocked = false;
    if (!QFileInfo::exists(m_path)) {
        m_lines = m_defaults;
        m_onDisk = false;
        return true;
    }
    QStringList lines;
    if (!TextFile::readLines(m_path, lines, error)) {
        m_lines.clear();
        m_onDisk = true;
        m_blocked = true;
        return false;
    }
    m_lines = lines;
    m_onDisk = true;
    return true;
}

// Returns the block flag itself, and writes the message only when the caller gave somewhere to put
// it.
bool ListFile::refuseBlocked(QString* error) const {
    if (m_blocked && error) {
        *error = QStringLiteral("文件“%1”启动时无法读取，为免覆盖其中的数据，本次运行不会改写它。")
                     .arg(QFileInfo(m_path).fileName());
    }
    return m_blocked;
}

bool ListFile::append(const QString& line, QString* error) {
    if (refuseBlocked(error)) {
        return false;
    }
    // A file that never existed (or was removed meanwhile) is written whole, so it
    // gains the lines memory already holds.
    if (!m_onDisk || !QFileInfo::exists(m_path)) {
        QStringList all = m_lines;
        all.append(line);
        // Memory takes the new list only after the write succeeded; a failed write leaves m_lines
        // and m_onDisk as they were.
        if (!TextFile::saveLines(m_path, all, error)) {
            return false;
        }
        m_lines = all;
        m_onDisk = true;
        return true;
    }
    if (!TextFile::appendLine(m_path, line, error)) {
        return false;
    }
    m_lines.append(line);
    return true;
}

bool ListFile::saveAll(const QStringList& lines, QString* error) {
    if (refuseBlocked(error)) {
        return false;
    }
    if (!TextFile::saveLines(m_path, lines, error)) {
        return false;
    }
    m_lines = lines;
    m_onDisk = true;
    return true;
}

} // namespace hj::mainwindow
