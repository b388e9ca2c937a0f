/*
 * Checks Money's conversion between decimal text and whole fen, the amount in hundredths: parseFen
 * against a table of accepted and refused inputs, including full-width digits, and formatFen with
 * and without thousands grouping.
 */
#include "platform/Money.h"

#include <gtest/gtest.h>

using namespace hj::platform;

TEST(Money, ParseTable) {
    const struct {
        const char* text;
        // The expected amount in hundredths, so "1.5" gives 150; nullopt means the text is
        // refused.
        std::optional<qint64> fen;
    } cases[] = {
        {"0", 0},
        {"1", 100},
        {"1.5", 150},
        {"1.05", 105},
        {"1.005", std::nullopt}, // more than two decimals is refused, never rounded
        {"1,234.56", 123456},
        {"1,234,567.8", 123456780},
        {" 12 ", 1200},
        {".5", 50},
        {"5.", 500},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-5", std::nullopt},
        {"1e3", std::nullopt},
        {"12a", std::nullopt},
        {"1,,2", std::nullopt},
        {",1", std::nullopt},
        {"1,", std::nullopt},
        {"1.2.3", std::nullopt},
        {"+5", std::nullopt},
        {"999999999999999.99", 99999999999999999LL},
        {"1000000000000000", std::nullopt},
        // What a Chinese input method types: full-width digits, point and comma.
        {"１２３４．５", 123450},
        {"１，２３４。５６", 123456},
        {"１２ａ", std::nullopt},
    };
    for (const auto& c : cases) {
        // Streaming c.text names the failing input in the test output.
        EXPECT_EQ(Money::parseFen(QString::fromUtf8(c.text)), c.fen) << c.text;
    }
    // A minus sign is refused by default and accepted only with Sign::AllowNegative.
    EXPECT_EQ(Money::parseFen(QStringLiteral("-5.01"), Money::Sign::AllowNegative), -501);
}

TEST(Money, FormatTable) {
    EXPECT_EQ(Money::formatFen(123456780), QStringLiteral("1,234,567.80"));
    EXPECT_EQ(Money::formatFen(0), QStringLiteral("0.00"));
    EXPECT_EQ(Money::formatFen(5), QStringLiteral("0.05"));
    EXPECT_EQ(Money::formatFen(100000), QStringLiteral("1,000.00"));
    EXPECT_EQ(Money::formatFen(99999), QStringLiteral("999.99"));
    EXPECT_EQ(Money::formatFen(-123456), QStringLiteral("-1,234.56"));
    // A false second argument drops the thousands commas.
    EXPECT_EQ(Money::formatFen(123456, false), QStringLiteral("1234.56"));
    // Only the leading "-92," of the lowest qint64 is compared.
    EXPECT_EQ(Money::formatFen(std::numeric_limits<qint64>::min()).left(4), QStringLiteral("-92,"));
}
