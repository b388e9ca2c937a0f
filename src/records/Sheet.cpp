#include "records/Sheet.h"

#include <QDate>
#include <QTime>
#include <cmath>

namespace hj::records::SheetText {

namespace {

// Day numbers from 1899-12-30 up to 9999-12-31: what a date or a time of day can stand for.
// Others (and NaN) are shown as the number they are; converting them to whole days would
// overflow.
bool isDayNumber(double days) {
    return std::isfinite(days) && days >= 0 && days <= 2958466.0;
}

// Whole days and seconds of the day, the seconds rounded (23:59:59.6 is the next day).
void split(double days, qint64& whole, int& seconds) {
    whole = qint64(std::floor(days));
    seconds = int(std::llround((days - double(whole)) * 86400.0));
    if (seconds >= 86400) {
        ++whole;
        seconds -= 86400;
    }
}

} // namespace

QString tooManyRows(int maxRows) {
    return QStringLiteral("工作表的数据超过%1行，不能导入（一次最多导入%1行）。").arg(maxRows - 1);
}

QString damaged() {
    return QStringLiteral("工作簿文件已损坏或不完整，无法读取。");
}

QString cellTooLong(int row, int column, int limit) {
    return QStringLiteral("工作表%1%2单元格的内容超过%3个字符，不能导入。")
        .arg(columnName(column))
        .arg(qint64(row) + 1)
        .arg(limit);
}

QString columnName(int column) {
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        name.prepend(QChar(u'A' + (c - 1) % 26));
    }
    return name;
}

QString moment(double days) {
    if (!isDayNumber(days)) {
        return number(days);
    }
    qint64 whole = 0;
    int seconds = 0;
    split(days, whole, seconds);
    const QString date = QDate(1899, 12, 30).addDays(whole).toString(QStringLiteral("yyyy-MM-dd"));
    const QString time = QTime(0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"));
    if (whole == 0) {
        return time;
    }
    return seconds == 0 ? date : date + u' ' + time;
}

QString timeOfDay(double days) {
    if (!isDayNumber(days)) {
        return number(days);
    }
    qint64 whole = 0;
    int seconds = 0;
    split(days, whole, seconds);
    return QTime(0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"));
}

QString number(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("#NUM!");
    }
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(qint64(value));
    }
    return QString::number(value, 'g', 15);
}

void put(QList<SheetCell>& row, int column, SheetCell cell) {
    if (row.size() <= column) {
        row.resize(column + 1);
    }
    row[column] = std::move(cell);
}

} // namespace hj::records::SheetText
