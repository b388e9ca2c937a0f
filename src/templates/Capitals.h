#pragma once

#include <QString>

namespace hj::templates {

// Amounts and dates in Chinese capitals, as bank bills carry them. Amounts are whole fen.

// The capital digits 零壹贰叁肆伍陆柒捌玖.
QString CapitalDigits();
// "※", written before capital digits drawn in cells.
QString CellAmountMark();

// The largest amount that has capitals: the unit table ends at 万亿 (10^12 yuan), so
// amounts must stay below 十万亿 yuan, i.e. below 10^15 fen.
constexpr qint64 kCapitalsLimitFen = 1'000'000'000'000'000LL;
QString amountTooLargeMessage();

// Style 1 capitals of an amount in fen ("壹拾万叁仟零肆拾元伍角陆分"); empty for 0; "负" in
// front of a negative amount. False with a message when the amount is 10^13 yuan or more.
bool AmountToCapitals(qint64 fen, QString& out, QString* error = nullptr);
// The same amount in style 2 ("壹拾万零叁仟零肆拾元零伍角陆分").
QString CapitalsAddYuanZero(const QString& capitals);
// An amount typed in figures ("," allowed, at most two decimals, "-" allowed) to capitals
// in style 1 or 2. Blank text gives an empty text. False with a message ("金额无效！" or
// the range message) when the text is no amount or too large.
bool AmountTextToCapitals(const QString& text, bool style2, QString& out, QString* error = nullptr);
// The US-dollar wording of capitals: 角 becomes 拾, 分 becomes 美分, 拾整 becomes 拾美分.
QString CapitalsToDollars(const QString& capitals);
// "※" and the capital digits of the amount down to the fen, leaving out the last
// `leaveOut` digits ("1,234.50", 0 → ※壹贰叁肆伍零; 2 → ※壹贰叁肆). Empty for a zero,
// negative or invalid amount.
QString AmountBoxDigits(const QString& amountText, int leaveOut);
// Every occurrence of `from` replaced by `to`, character by character.
QString ReplaceAll(const QString& text, const QString& from, const QString& to);

// "yyyy-m-d" in capitals: 贰零壹玖年零叁月零伍日 with ymd set, 贰零壹玖-零叁-零伍 without
// (for drawing the parts apart). monthZero chooses 零叁 over 叁 for March … September.
// Empty for an empty date and for any part outside the tables (a year that is not all
// digits, a month outside 1 … 12, a day outside 1 … 31, not three parts).
QString DateToCapitals(const QString& date, bool monthZero, bool ymd);
// "y-m-d" to y年m月d日, digits kept.
QString DateToYmdText(const QString& date);

// Error texts of the program.
QString invalidAmountMessage(); // 金额无效！
QString invalidDateMessage();   // 日期无效或者格式错误

} // namespace hj::templates
