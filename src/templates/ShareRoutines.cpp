#include "templates/ShareRoutines.h"

#include "platform/CommaText.h"
#include "platform/Money.h"

namespace hj::templates {

namespace Money = hj::platform::Money;

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allDigits(const QString& s) {
    for (QChar c : s) {
        if (!isAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

QString GetField(const QString& text, int n, QChar delimiter) {
    if (text.isEmpty() || n < 0) {
        return {};
    }
    const QStringList parts = text.split(delimiter);
    return n < parts.size() ? parts.at(n) : QString();
}

QString NextBillNumber(const QString& text) {
    qsizetype start = text.size();
    while (start > 0 && isAsciiDigit(text.at(start - 1))) {
        --start;
    }
    if (start == text.size()) {
        return text;
    }
    QString digits = text.mid(start);
    qsizetype i = digits.size() - 1;
    for (; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            break;
        }
    }
    if (i < 0) {
        // Every digit carried: the number grows by one place, as 999 + 1 does.
        digits.prepend(u'1');
    }
    return text.left(start) + digits;
}

int CountFields(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from).unicode() <= 32) {
        ++from;
    }
    while (to > from && text.at(to - 1).unicode() <= 32) {
        --to;
    }
    if (from == to) {
        return 0;
    }
    return int(text.count(u',')) + 1;
}

QString StripCommas(const QString& text) {
    QString s = text;
    s.remove(u',');
    return s;
}

QString FormatAmountText(const QString& text) {
    const QString t = StripCommas(text).trimmed();
    const qsizetype dot = t.indexOf(u'.');
    QString whole = dot < 0 ? t : t.left(dot);
    QString decimals = dot < 0 ? QString() : t.mid(dot + 1);
    bool negative = false;
    if (whole.startsWith(u'-') || whole.startsWith(u'+')) {
        negative = whole.startsWith(u'-');
        whole.remove(0, 1);
    }
    if ((whole.isEmpty() && decimals.isEmpty()) || !allDigits(whole) || !allDigits(decimals)) {
        return Money::formatFen(0);
    }
    bool roundUp = false;
    if (decimals.size() > 2) {
        roundUp = decimals.at(2) >= u'5';
        decimals.truncate(2);
    }
    const QString plain = (whole.isEmpty() ? QStringLiteral("0") : whole) + u'.' +
                          (decimals.isEmpty() ? QStringLiteral("0") : decimals);
    const std::optional<qint64> fen = Money::parseFen(plain);
    if (!fen) {
        return Money::formatFen(0);
    }
    const qint64 magnitude = *fen + (roundUp ? 1 : 0);
    return Money::formatFen(negative ? -magnitude : magnitude);
}

int IndexOfField(const QString& text, int n, const QStringList& lines) {
    if (n < 0) {
        return -1;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (hj::platform::CommaText::field(lines.at(i), n) == text) {
            return int(i);
        }
    }
    return -1;
}

} // namespace hj::templates
