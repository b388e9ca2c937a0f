#pragma once

#include "records/TaskFile.h"
#include "records/TaskTable.h"

#include <QString>
#include <optional>
#include <set>

namespace hj::records {

// One batch run ("批打") over the rows of a task file, whichever page prints them. The rows
// are copied when the run starts, so nothing done to a view or the file meanwhile changes
// what prints. The position counts from 1 over the chosen range of serials; the printed
// rows are kept as a set of serials, so a row printed twice (stepping back) counts once.
// No widgets: the page and the main window drive it.
class BatchRun {
public:
    // A range of serials (序号, from 1) of the task rows.
    struct Range {
        int start = 1;
        int end = 0;
    };
    // CheckStartEnd over the rows: both texts whole numbers in 1 … rowCount, start ≤ end;
    // nullopt otherwise (never raises).
    static std::optional<Range> CheckStartEnd(const QString& startText, const QString& endText, int rowCount);
    static QString badRangeMessage() { return QStringLiteral("输入的序号有误！"); }
    static QString endQuestion() {
        return QStringLiteral("批量打印结束\r\n\r\n是否将已经打印过的批打数据删除？");
    }

    // `path` is the task file the rows came from (rewritten when printed rows are removed).
    BatchRun(const QString& path, QList<TaskRow> rows, Range range, bool autoContinue);

    const QString& path() const { return m_path; }
    const QList<TaskRow>& rows() const { return m_rows; }
    Range range() const { return m_range; }
    // Rows in the range: the batch spin edit's maximum.
    int count() const { return m_range.end - m_range.start + 1; }
    // 1 … count.
    int position() const { return m_position; }
    // False (nothing changes) when the position is outside 1 … count.
    bool setPosition(int position);
    bool hasNext() const { return m_position < count(); }
    // The serial of the row at the position: start + position − 1.
    int serial() const { return m_range.start + m_position - 1; }
    const TaskRow& currentRow() const { return m_rows.at(serial() - 1); }
    // Why the row at the position cannot go into a page of this table, naming the row;
    // empty when it can.
    QString currentRowProblem(const TaskTable& table) const;

    // ChbAutoContinue: after each print the next row prints at once.
    bool autoContinue() const { return m_autoContinue; }
    void setAutoContinue(bool on) { m_autoContinue = on; }

    // The row at the position went to the printer.
    void markPrinted() { m_printed.insert(serial()); }
    const std::set<int>& printed() const { return m_printed; }
    bool anyPrinted() const { return !m_printed.empty(); }

    // The clerk said Yes to removing the printed rows: every row printed deletes the file,
    // otherwise it is written anew (atomically) with the other rows in their order, each
    // byte for byte as read. Lines added to the file since the run started are kept; a file
    // changed in any other way is left alone. False with a message when the file was not
    // changed.
    bool removePrinted(QString* error) const;

private:
    QString m_path;
    QList<TaskRow> m_rows;
    Range m_range;
    int m_position = 1;
    bool m_autoContinue = false;
    std::set<int> m_printed;
};

} // namespace hj::records
