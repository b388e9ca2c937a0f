#pragma once

#include <QString>
#include <QStringList>

namespace hj::mainwindow {

// The adding machine's column of amounts (金额合计) without its window. Rows are the data
// rows of the grid, numbered from 0 here and from 1 on screen.
class CalcModel {
public:
    static constexpr int kStartRows = 100;
    explicit CalcModel(int rows = kStartRows);

    int rowCount() const { return int(m_amounts.size()); }
    const QString& amount(int row) const { return m_amounts.at(row); }
    void setAmount(int row, const QString& text);
    // Every amount emptied (the window is shown again).
    void clear();

    // mystrToFloat: the amount of a cell in fen, commas dropped; 0 for text that is no
    // amount. Negative amounts count (a column may take something off).
    static qint64 mystrToFloat(const QString& text);
    // "1,234.50", or empty for 0 and for text that is no amount: what the status panel
    // shows of the amount being typed.
    static QString amountPreview(const QString& text);

    // Leaving a cell: a non-zero amount is rewritten as "1,234.50", anything else emptied.
    void leaveCell(int row);

    // Enter on `row`: the next row, a new one appended when `row` is the last. `askDone`
    // tells whether the new row and the two above it are all empty (two Enters on empty
    // rows), when the window asks whether the input is complete.
    int enter(int row, bool* askDone);

    // BtnInsertClick: an empty row at `row`, the rows from there moving down.
    void insertRow(int row);
    // BtnDelClick: row `row` removed; the only row left is emptied instead.
    void deleteRow(int row);

    // Sumdata: the total of every amount, in fen, and as the panel shows it.
    qint64 total() const;
    QString totalText() const;

private:
    QStringList m_amounts;
};

} // namespace hj::mainwindow
