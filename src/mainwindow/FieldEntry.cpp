/*
 * Parses and reformats the amount and date text of edits. Every input is first read as ASCII.
 * Amounts then lose their commas and go to Money::parseFen, which accepts only positive values.
 * Dates are split into year, month and day by hand and then checked by QDate. amountExit and
 * dateExit run when an edit is left: they leave empty text alone, report text that fails, or
 * rewrite the text in place.
 */
#include "mainwindow/FieldEntry.h"

#include "platform/Money.h"
#include "platform/NumberText.h"
#include "templates/ShareRoutines.h"

#include <QStringList>

namespace hj::mainwindow::FieldEntry {

namespace Money = hj::platform::Money;

namespace {
// What an input method may type is read as ASCII before any rule looks at it.
QString ascii(const QString& text) {
    return hj::platform::NumberText::toAscii(text);
}
} // namespace

std::optional<qint64> amountFen(const QString& text) {
    const QString plain = hj::templates::StripCommas(ascii(text)).trimmed();
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    return Money::parseFen(plain, Money::Sign::PositiveOnly);
}

bool IsAmountText(const QString& text) {
    // Text of only blanks or commas passes here even though amountFen gives nullopt for it.
    return hj::templates::StripCommas(ascii(text)).trimmed().isEmpty() || amountFen(text).has_value();
}

QString formatAmount(const QString& text) {
    const std::optional<qint64> fen = amountFen(text);
    return fen ? Money::formatFen(*fen) : QString();
}

std::optional<QDate> parseDate(const QString& text) {
    const QStringList parts = ascii(text).trimmed().split(u'-');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString& p = parts.at(i);
        // The year may have up to four digits, the month and day up to two: "20190-1-1" and
        // "2019-001-1" are refused.
        if (p.isEmpty() || p.size() > (i == 0 ? 4 : 2)) {
            return std::nullopt;
        }
        for (const QChar c : p) {
            // Only ASCII digits are let through, so a sign or a blank inside a part never reaches
            // toInt.
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
        }
        values[i] = p.toInt();
    }
    int year = values[0];
    // In a year of the 2000s, "19-2-3" becomes 2019-02-03; a three-digit year such as "199" is
    // taken as written.
    if (parts.at(0).size() <= 2) {
        year += QDate::currentDate().year() / 100 * 100;
    }
    const QDate date(year, values[1], values[2]);
    // QDate rejects impossible days, such as 2019-2-30, and this also refuses a typed year of
    // 0000.
    if (!date.isValid() || year < 1) {
        return std::nullopt;
    }
    return date;
}

Exit amountExit(QString& text) {
    if (text.isEmpty()) {
        return Exit::Unchanged;
    }
    if (!IsAmountText(text)) {
        return Exit::Invalid;
    }
    // Separators only ("," or ",,") hold no amount: the edit is emptied.
    text = formatAmount(text);
    return Exit::Rewritten;
}

Exit dateExit(QString& text, const QString& displayFormat) {
    if (text.isEmpty()) {
        return Exit::Unchanged;
    }
    const std::optional<QDate> date = parseDate(text);
    if (!date) {
        return Exit::Invalid;
    }
    // With the display format "yyyy-MM-dd", "2019-2-3" is rewritten as "2019-02-03".
    text = date->toString(displayFormat);
    return Exit::Rewritten;
}

} // namespace hj::mainwindow::FieldEntry
