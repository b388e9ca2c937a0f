/*
 * Converts amounts typed as figures to whole fen and back, using integer arithmetic only. parseFen
 * normalises full-width characters through NumberText, then reads sign, integer digits with
 * commas, and up to two decimals in a single pass. formatFen splits the magnitude into yuan and
 * fen and groups the yuan digits by three.
 */
#include "platform/Money.h"

#include "platform/NumberText.h"

namespace hj::platform::Money {

std::optional<qint64> parseFen(const QString& text, Sign sign) {
    const QString t = NumberText::toAscii(text).trimmed();
    qsizetype i = 0;
    bool negative = false;
    // Only "-" is a sign; a "+" is refused as a character that is not a digit.
    if (i < t.size() && t[i] == u'-') {
        if (sign != Sign::AllowNegative) {
            return std::nullopt;
        }
        negative = true;
        ++i;
    }
    qint64 yuan = 0;
    int intDigits = 0;
    bool lastWasComma = false;
    for (; i < t.size() && t[i] != u'.'; ++i) {
        const QChar c = t[i];
        if (c == u',') {
            // A separator needs a digit before it and may not double up.
            if (intDigits == 0 || lastWasComma) {
                return std::nullopt;
            }
            lastWasComma = true;
            continue;
        }
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // With at most 15 digits, yuan * 100 + fen stays below 10^17, well inside qint64.
        if (++intDigits > 15) {
            return std::nullopt;
        }
        yuan = yuan * 10 + (c.unicode() - u'0');
        lastWasComma = false;
    }
    if (lastWasComma) {
        return std::nullopt;
    }
    int fen = 0;
    int decimals = 0;
    if (i < t.size()) {
        ++i; // the "."
        for (; i < t.size(); ++i) {
            const QChar c = t[i];
            if (c < u'0' || c > u'9' || ++decimals > 2) {
                return std::nullopt;
            }
            fen = fen * 10 + (c.unicode() - u'0');
        }
    }
    // A bare "." or "-" has no digits on either side and is refused; ".5" and "5." pass.
    if (intDigits == 0 && decimals == 0) {
        return std::nullopt;
    }
    // A single decimal is tenths: "1,234.5" gives yuan 1234 and fen 5, raised to 50, so the result
    // is 123450.
    if (decimals == 1) {
        fen *= 10;
    }
    const qint64 value = yuan * 100 + fen;
    return negative ? -value : value;
}

QString formatFen(qint64 fen, bool thousands) {
    const bool negative = fen < 0;
    // Work on the magnitude as unsigned so the most negative value cannot overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(fen) : quint64(fen);
    const QString whole = QString::number(magnitude / 100);
    QString grouped;
    if (thousands) {
        for (qsizetype i = 0; i < whole.size(); ++i) {
            // For "1234", i = 1 leaves three digits, so a comma goes in first: "1,234". Together
            // with cents 50, 123450 becomes "1,234.50"; -5 becomes "-0.05".
            if (i > 0 && (whole.size() - i) % 3 == 0) {
                grouped += u',';
            }
            grouped += whole[i];
        }
    } else {
        grouped = whole;
    }
    const unsigned cents = unsigned(magnitude % 100);
    return (negative ? QStringLiteral("-") : QString()) + grouped + u'.' + QChar(u'0' + cents / 10) +
           QChar(u'0' + cents % 10);
}

} // namespace hj::platform::Money
