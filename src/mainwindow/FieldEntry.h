#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace hj::mainwindow {

// The entry rules the bill pages share for amounts and dates. Full-width digits, point,
// comma and minus (typed through a Chinese input method) count as their ASCII forms.
namespace FieldEntry {

// The amount typed in an amount edit, in fen: thousands separators "," are dropped, then
// the text must be a plain non-negative amount with at most two decimals ("-5", "1e3",
// "1.234" and "12a" are no amounts). Empty text is no amount either; see IsAmountText.
std::optional<qint64> amountFen(const QString& text);

// IsAmountText: true for empty text (no amount printed) and for an amount as above.
bool IsAmountText(const QString& text);

// The form an amount edit keeps: "1,234.50". Empty for empty or invalid text.
QString formatAmount(const QString& text);

// A date typed as year-month-day with "-" between the parts ("2019-2-3", "2019-02-03");
// a one- or two-digit year is taken in this century. Blanks around it are ignored.
std::optional<QDate> parseDate(const QString& text);

// What leaving an edit does to its text.
enum class Exit {
    Unchanged, // empty: left alone
    Rewritten, // `text` now holds the reformatted value
    Invalid,   // the message box is shown and the focus stays
};
// Leaving an amount edit: a valid amount is rewritten in the kept form.
Exit amountExit(QString& text);
// Leaving a date edit: a valid date is rewritten in the display format
// (SoftwareSettings::dateFormat()).
Exit dateExit(QString& text, const QString& displayFormat);

} // namespace FieldEntry

} // namespace hj::mainwindow
