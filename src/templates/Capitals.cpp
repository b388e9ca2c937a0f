/*
 * Turns amounts in fen and y-m-d dates into the Chinese capitals of bank bills. AmountToCapitals
 * writes each digit with its place unit from kUnits, then tidies the zeros by a fixed sequence of
 * replacements. CapitalsAddYuanZero and CapitalsToDollars rewrite that style 1 text.
 * AmountTextToCapitals parses typed text with Money::parseFen before chaining them. Dates go
 * through month and day tables built once on first use.
 */
#include "templates/Capitals.h"

#include "platform/Money.h"

#include <QStringList>

namespace hj::templates {

namespace Money = hj::platform::Money;

namespace {

const QString kDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
// From the fen upward; position 14 is 万 of 亿 (10^12 yuan).
const QString kUnits = QStringLiteral("分角元拾佰仟万拾佰仟亿拾佰仟万");

const QStringList& monthsWithZero() {
    static const QStringList t = {
        QStringLiteral("零壹"), QStringLiteral("零贰"),   QStringLiteral("零叁"),   QStringLiteral("零肆"),
        QStringLiteral("零伍"), QStringLiteral("零陆"),   QStringLiteral("零柒"),   QStringLiteral("零捌"),
        QStringLiteral("零玖"), QStringLiteral("零壹拾"), QStringLiteral("壹拾壹"), QStringLiteral("壹拾贰")};
    return t;
}

// Unlike monthsWithZero, only 3 … 9 lose the 零 here; 1, 2 and 10 keep it in both tables.
const QStringList& monthsPlain() {
    static const QStringList t = {
        QStringLiteral("零壹"), QStringLiteral("零贰"),   QStringLiteral("叁"),     QStringLiteral("肆"),
        QStringLiteral("伍"),   QStringLiteral("陆"),     QStringLiteral("柒"),     QStringLiteral("捌"),
        QStringLiteral("玖"),   QStringLiteral("零壹拾"), QStringLiteral("壹拾壹"), QStringLiteral("壹拾贰")};
    return t;
}

const QStringList& days() {
    static const QStringList t = [] {
        QStringList d;
        for (int day = 1; day <= 31; ++day) {
            const int tens = day / 10;
            const int ones = day % 10;
            QString s;
            // Days 10, 20 and 30: day 20 has tens 2 and ones 0, giving 零贰拾.
            if (ones == 0) {
                s = QStringLiteral("零") + kDigits[tens] + QStringLiteral("拾"); // 零壹拾, 零贰拾, 零叁拾
            } else if (tens == 0) {
                s = QStringLiteral("零") + kDigits[ones]; // 零壹 … 零玖
            } else {
                s = kDigits[tens] + QStringLiteral("拾") + kDigits[ones]; // 壹拾壹 … 叁拾壹
            }
            d.append(s);
        }
        return d;
    }();
    return t;
}

// The capital of a digit character; empty for anything else.
QString capitalOf(QChar c) {
    if (c < u'0' || c > u'9') {
        return {};
    }
    return QString(kDigits[c.unicode() - u'0']);
}

bool allDigits(const QString& s) {
    if (s.isEmpty()) {
        return false;
    }
    for (QChar c : s) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// "%1" read as a whole number in range, or -1.
int smallNumber(const QString& s, int low, int high) {
    // The length check keeps toInt in range. Leading zeros count, so "0003" reads as 3 but "00003"
    // is refused.
    if (!allDigits(s) || s.size() > 4) {
        return -1;
    }
    const int v = s.toInt();
    return v >= low && v <= high ? v : -1;
}

} // namespace

QString CapitalDigits() {
    return kDigits;
}

QString CellAmountMark() {
    return QStringLiteral("※");
}

QString amountTooLargeMessage() {
    return QStringLiteral("金额太大，无法写成大写金额（金额必须小于十万亿元）");
}

QString invalidAmountMessage() {
    return QStringLiteral("金额无效！");
}

QString invalidDateMessage() {
    return QStringLiteral("日期无效或者格式错误");
}

QString ReplaceAll(const QString& text, const QString& from, const QString& to) {
    QString s = text;
    // An empty `from` returns the text as given.
    if (!from.isEmpty()) {
        s.replace(from, to);
    }
    return s;
}

bool AmountToCapitals(qint64 fen, QString& out, QString* error) {
    out.clear();
    const bool negative = fen < 0;
    // The magnitude as unsigned, so the most negative value cannot overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(fen) : quint64(fen);
    // The limit is 10^15 fen, so at most 15 digits remain, one for each unit in kUnits.
    if (magnitude >= quint64(kCapitalsLimitFen)) {
        if (error) {
            *error = amountTooLargeMessage();
        }
        return false;
    }
    const QString digits = QString::number(magnitude);
    QString s;
    const qsizetype n = digits.size();
    // Each digit takes the unit of its place counted from the fen: 10304056 fen gives
    // 壹拾零万叁仟零佰肆拾零元伍角陆分.
    for (qsizetype i = 0; i < n; ++i) {
        s += kDigits[digits[i].unicode() - u'0'];
        s += kUnits[n - 1 - i];
    }
    // Zeros inside a group drop their unit, so the example becomes 壹拾零万叁仟零肆拾零元伍角陆分.
    for (const char16_t* unit : {u"仟", u"佰", u"拾", u"角"}) {
        s.replace(QStringLiteral("零") + QString::fromUtf16(unit), QStringLiteral("零"));
    }
    s.replace(QStringLiteral("零分"), QStringLiteral("整"));
    // Each pass halves a run of 零, so the two passes bring a run of up to four down to one.
    s.replace(QStringLiteral("零零"), QStringLiteral("零"));
    s.replace(QStringLiteral("零零"), QStringLiteral("零"));
    // A zero before a group unit drops, and the example ends as 壹拾万叁仟零肆拾元伍角陆分.
    s.replace(QStringLiteral("零亿"), QStringLiteral("亿"));
    s.replace(QStringLiteral("零万"), QStringLiteral("万"));
    s.replace(QStringLiteral("零元"), QStringLiteral("元"));
    // Only 0 fen reduces to a lone 整, and out stays empty for it.
    if (s == QStringLiteral("整")) {
        return true; // zero: no capitals
    }
    // When a whole 万 group is zero, 零万 → 万 above turned 亿零万 into 亿万; this puts the 零 back after 亿.
    s.replace(QStringLiteral("亿万"), QStringLiteral("亿零"));
    // For example, 100 fen reaches here as 壹元零整 and leaves as 壹元整.
    s.replace(QStringLiteral("零整"), QStringLiteral("整"));
    s.replace(QStringLiteral("零零"), QStringLiteral("零"));
    s.replace(QStringLiteral("零元"), QStringLiteral("元"));
    // The sign goes on last, so no rule above ever sees it ("负整" cannot arise).
    out = negative ? QStringLiteral("负") + s : s;
    return true;
}

QString CapitalsAddYuanZero(const QString& capitals) {
    QString s = capitals;
    static const char16_t* const rules[][2] = {
        {u"拾元", u"拾元零"}, {u"佰元", u"佰元零"}, {u"仟元", u"仟元零"}, {u"万元", u"万元零"},
        {u"亿元", u"亿元零"}, {u"拾万", u"拾万零"}, {u"佰万", u"佰万零"}, {u"仟万", u"仟万零"},
        {u"拾亿", u"拾亿零"}, {u"佰亿", u"佰亿零"}, {u"仟亿", u"仟亿零"}, {u"万亿", u"万亿零"},
        {u"零整", u"整"},     {u"零元", u"元"},     {u"零零", u"零"},
    };
    // Rules run in list order over the whole text. 壹拾万元整 becomes 壹拾万元零整, then 壹拾万零元零整, and 零整 and
    // 零元 take it back to 壹拾万元整.
    for (const auto& rule : rules) {
        s.replace(QString::fromUtf16(rule[0]), QString::fromUtf16(rule[1]));
    }
    return s;
}

// Blank text succeeds with an empty result, unlike text that parseFen refuses, which fails with
// the invalid-amount message.
bool AmountTextToCapitals(const QString& text, bool style2, QString& out, QString* error) {
    out.clear();
    if (text.trimmed().isEmpty()) {
        return true;
    }
    const std::optional<qint64> fen = Money::parseFen(text, Money::Sign::AllowNegative);
    if (!fen) {
        if (error) {
            *error = invalidAmountMessage();
        }
        return false;
    }
    if (!AmountToCapitals(*fen, out, error)) {
        return false;
    }
    if (style2) {
        out = CapitalsAddYuanZero(out);
    }
    return true;
}

QString CapitalsToDollars(const QString& capitals) {
    QString s = capitals;
    // 角 turns into 拾 before 拾整 is matched, so 伍元叁角整 ends as 伍元叁拾美分.
    s.replace(QStringLiteral("角"), QStringLiteral("拾"));
    s.replace(QStringLiteral("分"), QStringLiteral("美分"));
    s.replace(QStringLiteral("拾整"), QStringLiteral("拾美分"));
    return s;
}

QString AmountBoxDigits(const QString& amountText, int leaveOut) {
    const std::optional<qint64> fen = Money::parseFen(amountText, Money::Sign::AllowNegative);
    if (!fen || *fen <= 0) {
        return {};
    }
    // The dot is dropped so each figure fills one cell. Any other character left in the text makes
    // capitalOf return empty, and with it the whole result.
    QString digits = Money::formatFen(*fen, false);
    digits.remove(u'.');
    // A negative leaveOut keeps every digit. A leaveOut at least as long as the digits leaves only
    // the mark.
    const qsizetype count = std::clamp<qsizetype>(digits.size() - leaveOut, 0, digits.size());
    QString s = CellAmountMark();
    for (qsizetype i = 0; i < count; ++i) {
        const QString c = capitalOf(digits[i]);
        if (c.isEmpty()) {
            return {};
        }
        s += c;
    }
    return s;
}

QString DateToCapitals(const QString& date, bool monthZero, bool ymd) {
    const QString t = date.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    const QStringList parts = t.split(u'-');
    // The year may have any number of digits, each written as a capital digit.
    if (parts.size() != 3 || !allDigits(parts[0])) {
        return {};
    }
    const int month = smallNumber(parts[1], 1, 12);
    const int day = smallNumber(parts[2], 1, 31);
    if (month < 0 || day < 0) {
        return {};
    }
    QString year;
    for (QChar c : parts[0]) {
        year += capitalOf(c);
    }
    // Month and day were checked to 1 … 12 and 1 … 31, so at() stays inside the tables.
    const QString m = (monthZero ? monthsWithZero() : monthsPlain()).at(month - 1);
    const QString d = days().at(day - 1);
    if (ymd) {
        return year + QStringLiteral("年") + m + QStringLiteral("月") + d + QStringLiteral("日");
    }
    return year + u'-' + m + u'-' + d;
}

QString DateToYmdText(const QString& date) {
    const QStringList parts = date.split(u'-');
    // Nothing is checked: missing parts come out empty, so "2019" gives 2019年月日.
    return parts.value(0) + QStringLiteral("年") + parts.value(1) + QStringLiteral("月") + parts.value(2) +
           QStringLiteral("日");
}

} // namespace hj::templates
