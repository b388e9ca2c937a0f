#pragma once

#include <QString>
#include <optional>

namespace hj::platform {

// Amounts are whole fen (1 yuan = 100 fen) in 64 bits from the moment they are parsed:
// no floating point ever touches an amount.
// Thread safety: reentrant.
namespace Money {

enum class Sign { PositiveOnly, AllowNegative };

// Parses an amount typed in figures: optional blanks around it, digits with optional ","
// thousands separators, an optional "." with at most two decimals ("5." and ".5" are
// fine). Full-width digits, point and comma read as their ASCII forms. Refused (nullopt): empty text,
// exponents, more than two decimals, any other character, more than 15 integer digits, and a "-" unless
// AllowNegative.
std::optional<qint64> parseFen(const QString& text, Sign sign = Sign::PositiveOnly);

// "1,234.50" (thousands separators, two decimals, "-" for negatives), the same whatever
// the locale.
QString formatFen(qint64 fen, bool thousands = true);

} // namespace Money

} // namespace hj::platform
