/*
 * Helpers for importing spreadsheets: progress reporting with cancellation, opening the file only
 * when it is a regular file, and the SheetText functions that render cell values and word the
 * import messages. A workbook date serial goes through toDays to a day count from 1899-12-30,
 * which moment and timeOfDay render; values outside that date range fall back to number.
 */
#include "records/Sheet.h"

#include "files/RegularFile.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace hj::records {

bool SheetProgress::step(qint64 done, qint64 total) {
    if (total > 0) {
        // Per mille, clamped to 999: done 1 of total 3 gives 333. onStep fires only when the value
        // rises, and a total of 0 or less reports nothing but still checks for cancellation.
        const int now = int(std::clamp<qint64>(done * 1000 / total, 0, 999));
        if (now > m_permille.load(std::memory_order_relaxed)) {
            m_permille.store(now, std::memory_order_relaxed);
            if (onStep) {
                onStep(now);
            }
        }
    }
    return !isCancelled();
}

QString SheetProgress::cancelledText() {
    return QStringLiteral("导入已取消。");
}

bool openSheetFile(const QString& fileName, QFile& file, QString* error) {
    const QString name = QFileInfo(fileName).fileName();
    bool notRegular = false;
    const int fd = hj::files::openRegularFile(QFile::encodeName(fileName).constData(), 0, &notRegular);
    if (fd < 0) {
        // errno is saved at once, before the calls that build the message can change it.
        const int why = errno;
        if (error) {
            *error = !notRegular && why == ENOENT
                         ? QStringLiteral("文件“%1”不存在。").arg(name)
                         : QStringLiteral("无法读取文件“%1”：%2")
                               .arg(name, notRegular ? QString::fromUtf8(hj::files::kNotRegularFileText)
                                                     : QString::fromLocal8Bit(std::strerror(why)));
        }
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error) {
            *error = QStringLiteral("无法读取文件“%1”：%2").arg(name, file.errorString());
        }
        return false;
    }
    return true;
}

} // namespace hj::records

namespace hj::records::SheetText {

namespace {

// 9999-12-31, the last day a date can be.
constexpr qint64 kLastDay = 2958465;

// Whole days and seconds of the day, the seconds rounded (23:59:59.6 is the next day).
void split(double days, qint64& whole, int& seconds) {
    whole = qint64(std::floor(days));
    // 1.5 gives whole 1 and 43200 seconds. 0.999999999 rounds to 86400 seconds, which carries into
    // whole 1 and 0 seconds.
    seconds = int(std::llround((days - double(whole)) * 86400.0));
    if (seconds >= 86400) {
        ++whole;
        seconds -= 86400;
    }
}

// Day numbers from 1899-12-30 up to the end of 9999-12-31 (rounded to the second): what a
// date or a time of day can stand for. Others (and NaN) are shown as the number they are;
// converting them to whole days would overflow.
bool isDayNumber(double days) {
    // Out-of-range values are rejected before split, so floor and llround never see them; the
    // check after split catches a value just below kLastDay + 1 that rounds into the next day.
    if (!std::isfinite(days) || days < 0 || days >= double(kLastDay + 1)) {
        return false;
    }
    qint64 whole = 0;
    int seconds = 0;
    split(days, whole, seconds);
    return whole <= kLastDay;
}

} // namespace

QString tooManyRows(int maxRows) {
    return QStringLiteral("工作表的数据超过%1行，不能导入（一次最多导入%1行）。").arg(maxRows - 1);
}

QString tooMuchText(qint64 maxText) {
    return QStringLiteral("工作表的文字合计超过%1个字符，不能导入（一次最多导入%1个字符）。").arg(maxText);
}

QString damaged() {
    return QStringLiteral("工作簿文件已损坏或不完整，无法读取。");
}

QString cellTooLong(qint64 row, qint64 column, int limit) {
    // Row and column are zero-based: row 0 and column 0 give "A1".
    return QStringLiteral("工作表%1%2单元格的内容超过%3个字符，不能导入。")
        .arg(columnName(column))
        .arg(qint64(row) + 1)
        .arg(limit);
}

QString columnName(qint64 column) {
    QString name;
    // Letters are counted with no zero digit: 0 gives A, 25 gives Z, 26 gives AA, 701 gives ZZ and
    // 702 gives AAA. A negative column gives an empty name.
    for (qint64 c = column + 1; c > 0; c = (c - 1) / 26) {
        name.prepend(QChar(char16_t(u'A' + (c - 1) % 26)));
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
    // A value under one day shows only the time (0.5 gives "12:00:00"); a whole day count shows
    // only the date; 2.25 gives "1900-01-01 06:00:00".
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

double toDays(double serial, bool date1904) {
    if (date1904) {
        // In the 1904 system, serial 0 becomes day 1462, which is 1904-01-01.
        return serial + 1462;
    }
    // Dates before March 1900 lie one day later in the workbook's count.
    return serial >= 1 && serial < 61 ? serial + 1 : serial;
}

SheetCell momentCell(double serial, bool date1904, bool timeOnly) {
    SheetCell cell;
    cell.kind = SheetCell::Kind::Moment;
    cell.value = toDays(serial, date1904);
    cell.text = timeOnly ? timeOfDay(cell.value) : moment(cell.value);
    return cell;
}

QString number(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("#NUM!");
    }
    // Whole values below 1e15 print as plain digits, so 3.0 gives "3"; others print with up to 15
    // significant digits, so 0.1 + 0.2 gives "0.3".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(qint64(value));
    }
    return QString::number(value, 'g', 15);
}

void put(QList<SheetCell>& row, int column, SheetCell cell) {
    // The row grows to take the column, and any skipped columns hold default cells.
    if (row.size() <= column) {
        row.resize(column + 1);
    }
    row[column] = std::move(cell);
}

} // namespace hj::records::SheetText
