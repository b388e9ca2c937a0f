#include "templates/ShareRoutines.h"

#include "platform/CommaText.h"
#include "platform/Money.h"

namespace hj::templates {

namespace Money = hj::platform::Money;

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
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
    // Amounts never pass through floating point, and more than two decimals is no
    // amount at all: such text formats as zero, like any other text that is no number.
    return Money::formatFen(Money::parseFen(StripCommas(text), Money::Sign::AllowNegative).value_or(0));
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
