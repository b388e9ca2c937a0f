#pragma once

#include "records/DataGrid.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hj::records {

// One field condition of the combined query: the log column (by its header title) and
// the text it must hold. An empty value filters nothing.
struct LogCondition {
    QString field;
    QString value;
};

// What 联合查询 keeps: lines whose date field lies in start .. end (as dates), that meet
// both conditions (the 金额 column by amount, "1000" meets "1,000.00"; any other column
// by the value occurring in it), and, unless voided bills are included, are not voided.
struct LogQuery {
    QString dateField = QStringLiteral("打印日期"); // 打印日期 or 票据日期
    QDate start;
    QDate end;
    LogCondition first;
    LogCondition second;
    bool includeVoided = false;
};

struct LogQueryResult {
    std::vector<qsizetype> lines;  // indexes into the combined lines, in order
    qsizetype unreadableDates = 0; // non-blank lines left out because their date is no date
};

// The combined print logs of several templates (kind 6): the lines of each file as read,
// end to end, never decoded as a whole. Reading and querying run on all processors. The query works on the
// GBK bytes: the reading rules of comma lines, the dates and the amounts are ASCII, and a text condition is
// searched as GBK bytes that must start on a character, so only the lines shown are
// ever decoded.
class CombinedLog {
public:
    void clear();
    // Appends every line of the log files, in their order. Returns the messages of the
    // files that could not be read (their lines are left out, the others stay).
    QStringList addFiles(const QStringList& paths);
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }

    // `header` is the family's log header, "序号" first (the stored lines have no serial).
    LogQueryResult query(const QStringList& header, const LogQuery& q) const;

    // Fills the grid (whose header stays) with every combined line, or with the lines
    // of a query result.
    void showAll(DataGrid& grid) const;
    void show(DataGrid& grid, const std::vector<qsizetype>& lines) const;

    // A log date: yyyy-M-d (also with "/" or "." between), yyyyMMdd or yyyy年M月d日,
    // blanks around it allowed. nullopt for anything else or a day that does not exist.
    static std::optional<QDate> parseDate(QStringView text);
    static std::optional<QDate> parseDate(QByteArrayView gbk);

private:
    std::vector<QByteArray> m_buffers;
    std::vector<DataGrid::ByteLine> m_lines;
};

} // namespace hj::records
