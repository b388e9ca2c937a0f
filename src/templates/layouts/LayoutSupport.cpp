/*
 * Implements the ItemWalker helpers that the layouts share. Every drawing call first resolves an
 * item's row by name through printedRow, which yields 0 when the template lacks the row or does
 * not print it, and then draws nothing. Dates pass through parseBillDate or the capitals converter
 * before drawing. Bank addresses are either split over their rows or joined into one.
 */
#include "templates/layouts/LayoutSupport.h"

#include "templates/Capitals.h"
#include "templates/TextDrawing.h"

namespace hj::templates::layouts {

QString tickMark() {
    return QStringLiteral("√");
}

std::optional<QDate> parseBillDate(const QString& text) {
    // Surrounding spaces are dropped, and month and day may have one or two digits.
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-M-d"));
    if (!d.isValid()) {
        return std::nullopt;
    }
    return d;
}

QString SpinTextOrEmpty(qint64 number) {
    // Zero or negative numbers give empty text, so an unset spin box prints nothing.
    return number > 0 ? QString::number(number) : QString();
}

QString SpinTextOrEmpty(const BillNumber& number) {
    return number.textOrEmpty();
}

int ItemWalker::printedRow(const QString& name) const {
    const int row = m_table.findRow(name);
    return m_table.isPrinted(row) ? row : 0;
}

void ItemWalker::text(const QString& name, const QString& value) {
    if (const int row = printedRow(name)) {
        PrintTextItem(m_ctx, m_table, value, row);
    }
}

void ItemWalker::spaced(const QString& name, const QString& value) {
    if (const int row = printedRow(name)) {
        PrintSpacedItem(m_ctx, m_table, value, row);
    }
}

void ItemWalker::amount(const QString& name, const QString& value, bool capitals) {
    if (const int row = printedRow(name)) {
        PrintAmountItem(m_ctx, m_table, value, row, capitals);
    }
}

QString ItemWalker::displayDate(const QString& value) const {
    const std::optional<QDate> d = parseBillDate(value);
    // The date is shown in the software's configured date format, so the stored text and the
    // printed text can differ.
    return d ? d->toString(m_ctx.software.dateFormat()) : QString();
}

void ItemWalker::checkedDate(const QString& name, const QString& value, bool capitals) {
    const int row = printedRow(name);
    const QString date = displayDate(value);
    if (row == 0 || date.isEmpty()) {
        return;
    }
    DateItemFlags flags;
    flags.capitals = capitals;
    PrintDateItem(m_ctx, m_table, date, row, flags);
}

void ItemWalker::typedDate(const QString& name, const QString& value) {
    const int row = printedRow(name);
    if (row == 0 || value.trimmed().isEmpty()) {
        return;
    }
    // Text with three dash-separated parts goes to PrintDateItem untrimmed. Any other text is
    // drawn raw at the item's left and top, in its font.
    if (value.trimmed().split(u'-').size() == 3) {
        PrintDateItem(m_ctx, m_table, value, row, DateItemFlags{});
        return;
    }
    DrawTextAt(m_ctx, value, m_table.left(row), m_table.top(row), GetItemFontName(m_table, row),
               GetItemFontSize(m_table, row));
}

void ItemWalker::typedCapitalDate(const QString& name, const QString& value, const DateItemFlags& flags) {
    const int row = printedRow(name);
    // The capitals converter serves as the validity test: an empty result means no date, and
    // nothing is drawn.
    if (row == 0 || DateToCapitals(value, m_ctx.software.dateZero, false).isEmpty()) {
        return;
    }
    DateItemFlags f = flags;
    // Capitals are forced on, whatever the caller's flags say.
    f.capitals = true;
    PrintDateItem(m_ctx, m_table, value, row, f);
}

void ItemWalker::bankAddress(const BankParty& party, const std::array<QString, 4>& rows, bool split) {
    const std::array<const QString*, 4> parts{&party.province, &party.city, &party.district, &party.bank};
    if (split) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            text(rows[i], *parts[i]);
        }
        return;
    }
    QString joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Only parts whose own rows are printed join the line, in the order province, city,
        // district, bank.
        if (printedRow(rows[i])) {
            joined += *parts[i];
        }
    }
    // Without a bank-name row the joined line has no place: row 0 would put it at the
    // sheet's corner.
    const int bankRow = m_table.findRow(rows[3]);
    if (bankRow > 0) {
        PrintTextItem(m_ctx, m_table, joined, bankRow);
    }
}

} // namespace hj::templates::layouts
