#pragma once

#include <QList>
#include <QString>

namespace hj::records {

// One cell of a worksheet as a reader found it: its text as a spreadsheet shows it, and
// for numbers and dates also the value (dates and times as day numbers counted from
// 1899-12-30, fractions being the time of day).
struct SheetCell {
    enum class Kind : quint8 { Text, Number, Moment };
    QString text;
    double value = 0;
    Kind kind = Kind::Text;
};

// The first worksheet of a workbook: rows[0] is the sheet's row 1, cells[0] column A.
// Rows end at the last one holding a value; a row ends at its last cell.
struct Sheet {
    QList<QList<SheetCell>> rows;

    const SheetCell* cell(int row, int column) const {
        if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size()) {
            return nullptr;
        }
        return &rows[row][column];
    }
    QString text(int row, int column) const {
        const SheetCell* c = cell(row, column);
        return c ? c->text : QString();
    }
};

// What a reader takes in at most, so that a hostile or mistaken file is refused with a
// message instead of filling the memory.
struct SheetLimits {
    int maxRows = 200001;                   // sheet rows, the header row included
    int maxColumns = 16384;                 // cells beyond are not kept
    qint64 maxUnzipped = qint64(256) << 20; // bytes inflated from a zipped workbook, all parts
    int maxNesting = 256;                   // elements open at once in one XML part
    int maxCellText = 32767;                // characters of one cell, as spreadsheets allow
    qint64 maxXlsCells = 4000000;           // cells the sheets of an .xls workbook may span
};

// Takes the rows of a worksheet one at a time, as a reader finds them, so that a big sheet
// is never held whole.
class SheetRowSink {
public:
    virtual ~SheetRowSink() = default;
    // Row `row` (from 0) and its cells (cells[0] is column A). Rows come in ascending
    // order; a reader gives only rows holding a cell with text. False stops the read, with
    // the reason in `error`.
    virtual bool takeRow(int row, const QList<SheetCell>& cells, QString& error) = 0;
};

// A reader's answer: the sheet, or why there is none (in the program's words).
struct SheetRead {
    bool ok = false;
    QString error;
    Sheet sheet;

    static SheetRead failure(const QString& error) {
        SheetRead r;
        r.error = error;
        return r;
    }
};

namespace SheetText {
// The messages the readers share.
QString tooManyRows(int maxRows);
QString damaged();
// A cell longer than the limit.
QString cellTooLong(int row, int column, int limit);
// "BC" for column 54 (from 0).
QString columnName(int column);
// A day number as the program writes dates and times: "yyyy-MM-dd" when it has no time
// of day, "hh:mm:ss" when it has no date (below 1), else both. A number outside
// 0 .. 9999-12-31 (or no number at all) is written as a number.
QString moment(double days);
// The time of day of a day number, "hh:mm:ss"; outside that range the number, as above.
QString timeOfDay(double days);
// A number as a spreadsheet shows it in general format: whole numbers in full, others
// to 15 significant digits.
QString number(double value);
// Puts a text in a row at `column`, growing the row as needed.
void put(QList<SheetCell>& row, int column, SheetCell cell);
} // namespace SheetText

} // namespace hj::records
