#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace hj::templates {

// Plain text routines every window shares. None of them shows a message or keeps state.

// Field n (from 0) of the text split at the delimiter, no quoting; empty when the text is
// empty, n is negative or the text has fewer fields.
QString GetField(const QString& text, int n, QChar delimiter);

// The bill number after the given one: the run of digits "0"-"9" at the end of the text
// is counted up by one, keeping its width ("0009" gives "0010", "AB0099" "AB0100") and
// growing when it must ("X999" gives "X1000"). Works on the digits themselves, so a run
// of any length counts up without overflow. A text that does not end in a digit
// (the empty text included) comes back unchanged.
QString NextBillNumber(const QString& text);

// 0 when the text, its leading and trailing blanks and control characters trimmed, is
// empty; otherwise the number of "," in the whole text plus one (quotes not honoured).
int CountFields(const QString& text);

// The text with every "," removed.
QString StripCommas(const QString& text);

// The amount in the text (thousands separators allowed) as "1,234.50": separators ","
// and decimal point "." whatever the locale, two decimals (more are rounded half away
// from zero), "-" for negatives. Text that is no amount gives "0.00".
QString FormatAmountText(const QString& text);

// Index of the first line whose comma-text field n equals the text exactly; -1 when none.
int IndexOfField(const QString& text, int n, const QStringList& lines);

} // namespace hj::templates
