/*
 * Tests the turning of amounts and dates into Chinese capital numerals: the two capital styles,
 * parsing amount text into whole fen, the upper limit, the sign, the dollar wording, box digits
 * and dates. Amount text may carry thousands separators and at most two decimals.
 */
#include "templates/Capitals.h"

#include "platform/Money.h"

#include <gtest/gtest.h>

using namespace hj::templates;

namespace {

// Converts the amount and also fails the current test when it is refused, naming the amount and
// the error; returns whatever was left in out.
QString style(const QString& amount, bool style2) {
    QString out;
    QString error;
    EXPECT_TRUE(AmountTextToCapitals(amount, style2, out, &error))
        << amount.toStdString() << error.toStdString();
    return out;
}

struct CapitalsCase {
    const char* amount;
    const char* style1;
    const char* style2;
};

} // namespace

// In this table, style two differs only by a 零 after 元 before the 角, and after 万 before the
// thousands; for example, 10.50 gives 壹拾元伍角整 and 壹拾元零伍角整. Zero gives empty text in both styles.
TEST(Capitals, BothStylesMatchTheTable) {
    const CapitalsCase cases[] = {
        {"0", "", ""},
        {"0.05", "伍分", "伍分"},
        {"0.50", "伍角整", "伍角整"},
        {"0.10", "壹角整", "壹角整"},
        {"0.01", "壹分", "壹分"},
        {"1", "壹元整", "壹元整"},
        {"10", "壹拾元整", "壹拾元整"},
        {"10.50", "壹拾元伍角整", "壹拾元零伍角整"},
        {"20.01", "贰拾元零壹分", "贰拾元零壹分"},
        {"100.10", "壹佰元壹角整", "壹佰元零壹角整"},
        {"100,000", "壹拾万元整", "壹拾万元整"},
        {"103,040.56", "壹拾万叁仟零肆拾元伍角陆分", "壹拾万零叁仟零肆拾元零伍角陆分"},
        {"100,000,000", "壹亿元整", "壹亿元整"},
        {"100,010,000", "壹亿零壹万元整", "壹亿零壹万元整"},
        {"101,000,000", "壹亿零壹佰万元整", "壹亿零壹佰万元整"},
        {"1,000,010,000", "壹拾亿零壹万元整", "壹拾亿零壹万元整"},
        {"-25.30", "负贰拾伍元叁角整", "负贰拾伍元叁角整"},
        {"9,999,999,999,999.99", "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分",
         "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
    };
    for (const CapitalsCase& c : cases) {
        EXPECT_EQ(style(QString::fromUtf8(c.amount), false), QString::fromUtf8(c.style1)) << c.amount;
        EXPECT_EQ(style(QString::fromUtf8(c.amount), true), QString::fromUtf8(c.style2)) << c.amount;
    }
}

TEST(Capitals, AmountsAreWholeFenFromTheText) {
    QString out;
    QString error;
    // 1.005 must not round to 壹元整: a third decimal is refused.
    EXPECT_FALSE(AmountTextToCapitals(QStringLiteral("1.005"), false, out, &error));
    EXPECT_EQ(error, QStringLiteral("金额无效！"));
    EXPECT_FALSE(AmountTextToCapitals(QStringLiteral("12abc"), false, out, &error));
    EXPECT_FALSE(AmountTextToCapitals(QStringLiteral("1e3"), false, out, &error));
    // Blank text is accepted and gives empty output, as zero does.
    EXPECT_TRUE(AmountTextToCapitals(QStringLiteral("  "), false, out, &error));
    EXPECT_TRUE(out.isEmpty());
}

TEST(Capitals, AmountsOfTenTrillionYuanAreRefused) {
    QString out;
    QString error;
    // One fen below kCapitalsLimitFen converts. The limit itself, its negation and the most
    // negative qint64 are refused, with out left empty and an error mentioning 十万亿.
    EXPECT_TRUE(AmountToCapitals(kCapitalsLimitFen - 1, out, &error));
    EXPECT_FALSE(AmountToCapitals(kCapitalsLimitFen, out, &error));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("十万亿")));
    EXPECT_FALSE(AmountToCapitals(-kCapitalsLimitFen, out, &error));
    EXPECT_FALSE(AmountToCapitals(std::numeric_limits<qint64>::min(), out, &error));
    // The text path refuses ten trillion yuan as well.
    EXPECT_FALSE(AmountTextToCapitals(QStringLiteral("10,000,000,000,000"), true, out, &error));
}

TEST(Capitals, NegativeSignComesAfterTheZeroRules) {
    QString out;
    // Whole values are fen: -100 is one yuan and -1 is one fen, with 负 put in front of the
    // finished text.
    ASSERT_TRUE(AmountToCapitals(-100, out));
    EXPECT_EQ(out, QStringLiteral("负壹元整"));
    ASSERT_TRUE(AmountToCapitals(-1, out));
    EXPECT_EQ(out, QStringLiteral("负壹分"));
    // Negative zero parses but yields nothing, so the sign is only added to non-empty text.
    EXPECT_TRUE(AmountTextToCapitals(QStringLiteral("-0.00"), false, out));
    EXPECT_TRUE(out.isEmpty()) << out.toStdString(); // never "负整"
}

TEST(Capitals, DollarWording) {
    const struct {
        const char* amount;
        const char* dollars;
    } cases[] = {
        {"12.34", "壹拾贰元叁拾肆美分"},
        {"12.30", "壹拾贰元叁拾美分"},
        {"12", "壹拾贰元整"},
        // A byte-wise replace would find 角 (BD C7) inside 陆仟 (C2 BD C7 AA).
        {"6,000", "陆仟元整"},
        {"6,000.50", "陆仟元伍拾美分"},
    };
    // CapitalsToDollars rewrites the 角 and 分 part of style-one text as a count of 美分; for example,
    // 12.34 ends in 叁拾肆美分, while text ending in 元整 stays as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(CapitalsToDollars(style(QString::fromUtf8(c.amount), false)), QString::fromUtf8(c.dollars))
            << c.amount;
    }
    // The same check made directly on ReplaceAll, which compares whole characters.
    EXPECT_EQ(ReplaceAll(QStringLiteral("陆仟元整"), QStringLiteral("角"), QStringLiteral("拾")),
              QStringLiteral("陆仟元整"));
}

TEST(Capitals, BoxDigits) {
    // The result is ※ followed by one capital per digit, with separators and the point dropped.
    // The count removes that many digits from the end, so 2 drops the fen of 1,234.50. Zero gives
    // empty text.
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("1,234.50"), 0), QStringLiteral("※壹贰叁肆伍零"));
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("1,234.50"), 2), QStringLiteral("※壹贰叁肆"));
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("0.05"), 0), QStringLiteral("※零零伍"));
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("0"), 0), QString());
    // Counts outside the digits never read past them.
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("12.00"), 9), QStringLiteral("※"));
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("12.00"), -3), QStringLiteral("※壹贰零零"));
    // A sign or any other non-digit is outside the digit table: nothing.
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("-12.00"), 0), QString());
    EXPECT_EQ(AmountBoxDigits(QStringLiteral("1.2.3"), 0), QString());
}

// In year-month-day form, the zero flag adds 零 before a one-digit month; days below ten, and tens
// like 10 or 20, get 零 either way. With ymd false, the parts are joined by dashes.
TEST(Capitals, Dates) {
    const struct {
        const char* date;
        bool zero;
        bool ymd;
        const char* expected;
    } cases[] = {
        {"2019-3-5", false, true, "贰零壹玖年叁月零伍日"},
        {"2019-3-5", true, true, "贰零壹玖年零叁月零伍日"},
        {"2019-03-05", false, true, "贰零壹玖年叁月零伍日"},
        {"2019-10-20", false, true, "贰零壹玖年零壹拾月零贰拾日"},
        {"2019-10-20", true, true, "贰零壹玖年零壹拾月零贰拾日"},
        {"2019-11-11", false, true, "贰零壹玖年壹拾壹月壹拾壹日"},
        {"2020-02-29", false, false, "贰零贰零-零贰-贰拾玖"},
        {"2020-12-31", false, false, "贰零贰零-壹拾贰-叁拾壹"},
        {"2020-01-30", true, true, "贰零贰零年零壹月零叁拾日"},
        // Outside the tables: nothing, never a read past them.
        {"2019-13-01", false, true, ""},
        {"2019-00-01", false, true, ""},
        {"2019-01-32", false, true, ""},
        {"2019-01-0", false, true, ""},
        {"20a9-01-01", false, true, ""},
        {"2019-01", false, true, ""},
        {"2019-1-1-1", false, true, ""},
        {"", false, true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateToCapitals(QString::fromUtf8(c.date), c.zero, c.ymd), QString::fromUtf8(c.expected))
            << c.date;
    }
    // DateToYmdText keeps Arabic digits and only swaps the dashes for 年, 月 and 日.
    EXPECT_EQ(DateToYmdText(QStringLiteral("2019-03-05")), QStringLiteral("2019年03月05日"));
}
