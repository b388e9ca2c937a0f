/*
 * Carries one batch print run. The range is checked and turned into serials, the position moves
 * over it, printed serials are collected, and removePrinted rewrites the task file at the end.
 * Serials count from 1 over all rows, so the row of serial s is at index s − 1.
 */
#include "records/BatchRun.h"

#include "records/DataGrid.h"

#include <QDir>
#include <stdexcept>

namespace hj::records {

std::optional<BatchRun::Range> BatchRun::CheckStartEnd(const QString& startText, const QString& endText,
                                                       int rowCount) {
    // Hands the check to the free CheckStartEnd with 1 as the lowest serial, then reads the
    // trimmed texts as the range.
    if (!hj::records::CheckStartEnd(startText, endText, rowCount, 1)) {
        return std::nullopt;
    }
    return Range{startText.trimmed().toInt(), endText.trimmed().toInt()};
}

BatchRun::BatchRun(const QString& path, QList<TaskRow> rows, Range range, bool autoContinue)
    : m_path(path), m_rows(std::move(rows)), m_range(range), m_autoContinue(autoContinue) {
    // A range outside the rows throws here, so currentRow() can index m_rows without further
    // checks.
    if (range.start < 1 || range.end > m_rows.size() || range.start > range.end) {
        throw std::logic_error("batch run over a range the rows do not have");
    }
}

bool BatchRun::setPosition(int position) {
    if (position < 1 || position > count()) {
        return false;
    }
    m_position = position;
    return true;
}

QString BatchRun::currentRowProblem(const TaskTable& table) const {
    const TaskRow& row = currentRow();
    QString why;
    // A row that did not decode is reported before the table's own checks run.
    if (row.undecodable) {
        why = QStringLiteral("含有不是GBK编码的文字");
    } else {
        why = table.rowProblem(row.fields);
    }
    if (why.isEmpty()) {
        return {};
    }
    // With start 5 and position 3 the message names row 7.
    return QStringLiteral("第%1行批打数据有误：%2。批量打印停止。").arg(serial()).arg(why);
}

bool BatchRun::removePrinted(QString* error) const {
    QList<TaskRow> keep;
    bool allFromFile = true;
    for (int i = 0; i < m_rows.size(); ++i) {
        // A single row with empty raw bytes turns the file check below off.
        allFromFile = allFromFile && !m_rows.at(i).raw.isEmpty();
        // m_printed holds serials, so index i is serial i + 1.
        if (!m_printed.contains(i + 1)) {
            keep.append(m_rows.at(i));
        }
    }
    if (allFromFile) {
        // The rows are the file as it was read: make sure it still is, keeping lines that
        // were added since.
        QList<TaskRow> now;
        bool exists = false;
        if (!TaskFile::read(m_path, now, &exists, error)) {
            return false;
        }
        // The file must still begin with the same lines, byte for byte; with 10 rows read and 12
        // lines now, the last 2 are kept after the unprinted rows.
        bool same = now.size() >= m_rows.size();
        for (int i = 0; same && i < m_rows.size(); ++i) {
            same = now.at(i).raw == m_rows.at(i).raw;
        }
        if (!same) {
            if (error) {
                *error = QStringLiteral("批打数据文件“%1”在批打期间被修改过，已经打印过的数据没有删除。")
                             .arg(QDir::toNativeSeparators(m_path));
            }
            return false;
        }
        keep.append(now.mid(m_rows.size()));
    }
    // With nothing left the file is removed rather than written empty.
    if (keep.isEmpty()) {
        return TaskFile::remove(m_path, error);
    }
    return TaskFile::write(m_path, keep, error);
}

} // namespace hj::records
