#pragma once

#include "templates/BillNumber.h"
#include "templates/ItemDrawing.h"
#include "templates/LayoutTable.h"
#include "templates/PrintContext.h"
#include "templates/layouts/BillInput.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>

namespace hj::templates::layouts {

// The "√" of a ticked box on a form.
QString tickMark();

// A date as the pages type it ("yyyy-mm-dd", zeros optional); nullopt for anything that
// is no calendar date.
std::optional<QDate> parseBillDate(const QString& text);

// A spin edit's bill number as printed: empty when 0 or less, else its digits with their
// leading zeros.
QString SpinTextOrEmpty(qint64 number);
QString SpinTextOrEmpty(const BillNumber& number);

// The walk of one layout over a template's table: each call finds the item's row by name
// and draws only when that row says "打印".
class ItemWalker {
public:
    ItemWalker(PrintContext& ctx, const LayoutTable& table) : m_ctx(ctx), m_table(table) {}

    PrintContext& ctx() { return m_ctx; }
    const LayoutTable& table() const { return m_table; }

    // The item's row when it is printed, else 0.
    int printedRow(const QString& name) const;

    void text(const QString& name, const QString& value);
    void spaced(const QString& name, const QString& value);
    void amount(const QString& name, const QString& value, bool capitals);
    void mark(const QString& name) { text(name, tickMark()); }

    // A page date checked and written in the display date format, in one piece, in
    // capitals when asked; a text that is no date draws nothing.
    void checkedDate(const QString& name, const QString& value, bool capitals);
    // The display form of a page date (empty when it is no date).
    QString displayDate(const QString& value) const;
    // A date drawn as typed, in figures, in one piece. A text that does not have three
    // parts is drawn whole at the item position.
    void typedDate(const QString& name, const QString& value);
    // A date drawn in capitals as typed; a text the capitals cannot write (no date)
    // draws nothing.
    void typedCapitalDate(const QString& name, const QString& value, const DateItemFlags& flags);

    // The bank address of one party: the rows are province, city or county, district and
    // bank name. Split: each part in its own row. Otherwise the parts whose rows are
    // printed, run together, in the bank-name row whatever its own flag; nothing when the
    // template has no bank-name row.
    void bankAddress(const BankParty& party, const std::array<QString, 4>& rows, bool split);

private:
    PrintContext& m_ctx;
    const LayoutTable& m_table;
};

} // namespace hj::templates::layouts
