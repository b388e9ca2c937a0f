#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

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
    // Characters the kept cells hold together (and a workbook's shared strings): the row
    // limit times a generous row of 250. Many cells naming one long shared string would
    // otherwise make a file of a few kilobytes gigabytes of text in the grid.
    qint64 maxText = 50000000;
    int maxSheets = 65535; // sheets a workbook may list, as many as an .xls workbook holds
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

// How far a read has come, and the clerk's wish to stop it: the window that waits for a read
// on another thread shows the one and sets the other.
// Thread safety: the reader's thread calls step(), any thread the rest.
class SheetProgress {
public:
    // Asks the read to end at its next step, refused with cancelledText().
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // In thousandths of the read.
    int permille() const { return m_permille.load(std::memory_order_relaxed); }

    // The reader's side: `done` of `total` of the work it measures by (never past 999, never
    // back). True while the read may go on.
    bool step(qint64 done, qint64 total);
    static QString cancelledText();

    // Tests only: called on the reader's thread with each new value.
    std::function<void(int)> onStep;

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_permille{0};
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

// Opens a workbook the clerk picked for reading: a regular file only, never waiting (a FIFO
// in its place would hold the window until someone writes to it, a device never end).
// False with the reason in the program's words.
bool openSheetFile(const QString& fileName, QFile& file, QString* error);

namespace SheetText {
// The messages the readers share.
QString tooManyRows(int maxRows);
// The cells of a sheet hold more text than the limit.
QString tooMuchText(qint64 maxText);
QString damaged();
// A cell longer than the limit.
QString cellTooLong(qint64 row, qint64 column, int limit);
// "BC" for column 54 (from 0).
QString columnName(qint64 column);
// A day number as the program writes dates and times: "yyyy-MM-dd" when it has no time
// of day, "hh:mm:ss" when it has no date (below 1), else both. A number outside
// 0 .. 9999-12-31 (or no number at all) is written as a number.
QString moment(double days);
// The time of day of a day number, "hh:mm:ss"; outside that range the number, as above.
QString timeOfDay(double days);
// A workbook's serial number as days from 1899-12-30 (workbooks counting from 1904 start
// 1462 days later; the 1900 count takes 1900 for a leap year).
double toDays(double serial, bool date1904);
// The cell of a number whose format shows a date (or a time of day only, `timeOnly`):
// what every reader makes of it, numbers no date can stand for kept as numbers.
SheetCell momentCell(double serial, bool date1904, bool timeOnly);
// A number as a spreadsheet shows it in general format: whole numbers in full, others
// to 15 significant digits.
QString number(double value);
// Puts a text in a row at `column`, growing the row as needed.
void put(QList<SheetCell>& row, int column, SheetCell cell);
} // namespace SheetText

} // namespace hj::records
