/*
 * Keeps the adding machine's amounts as raw cell texts, one per data row, and turns them into fen
 * only when asked. mystrToFloat parses one cell; amountPreview and leaveCell reformat it; total
 * adds every row. The list never has fewer than one row: the constructor makes at least one,
 * deleteRow empties the last row instead of removing it, and enter appends a row when it runs off
 * the end.
 */
#include "mainwindow/CalcModel.h"

#include "platform/Money.h"
#include "templates/ShareRoutines.h"

#include <algorithm>
#include <limits>

namespace hj::mainwindow {

namespace Money = hj::platform::Money;

CalcModel::CalcModel(int rows) {
    // A zero or negative count still gives one row, so row 0 always exists for deleteRow.
    for (int i = 0; i < std::max(rows, 1); ++i) {
        m_amounts.append(QString());
    }
}

void CalcModel::setAmount(int row, const QString& text) {
    if (row >= 0 && row < rowCount()) {
        m_amounts[row] = text;
    }
}

void CalcModel::clear() {
    for (QString& a : m_amounts) {
        a.clear();
    }
}

qint64 CalcModel::mystrToFloat(const QString& text) {
    return Money::parseFen(hj::templates::StripCommas(text), Money::Sign::AllowNegative).value_or(0);
}

QString CalcModel::amountPreview(const QString& text) {
    const qint64 fen = mystrToFloat(text);
    // Both "0.00" and text that is no amount come out empty, since mystrToFloat maps both to 0.
    return fen == 0 ? QString() : Money::formatFen(fen);
}

void CalcModel::leaveCell(int row) {
    if (row >= 0 && row < rowCount()) {
        m_amounts[row] = amountPreview(m_amounts.at(row));
    }
}

int CalcModel::enter(int row, bool* askDone) {
    int next = row + 1;
    // Enter on row 99 of 100: next is 100, a row is appended and next stays 100, now the last row.
    if (next >= rowCount()) {
        m_amounts.append(QString());
        next = rowCount() - 1;
    }
    // The header above the first row is never empty.
    bool allEmpty = next >= 2;
    for (int r = next - 2; allEmpty && r <= next; ++r) {
        allEmpty = m_amounts.at(r).trimmed().isEmpty();
    }
    if (askDone) {
        *askDone = allEmpty;
    }
    return next;
}

void CalcModel::insertRow(int row) {
    // A row past the end appends; a negative row inserts at the top.
    m_amounts.insert(std::clamp(row, 0, rowCount()), QString());
}

void CalcModel::deleteRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    if (rowCount() < 2) {
        m_amounts[0].clear();
        return;
    }
    m_amounts.removeAt(row);
}

qint64 CalcModel::total() const {
    qint64 sum = 0;
    for (const QString& a : m_amounts) {
        // A column of fifteen-digit amounts could pass the range: the total stops at its end.
        if (__builtin_add_overflow(sum, mystrToFloat(a), &sum)) {
            // The sign of the amount that overflowed picks the end: a positive one stops the total
            // at the largest qint64.
            return mystrToFloat(a) > 0 ? std::numeric_limits<qint64>::max()
                                       : std::numeric_limits<qint64>::min();
        }
    }
    return sum;
}

QString CalcModel::totalText() const {
    return Money::formatFen(total());
}

} // namespace hj::mainwindow
