/*
 * Table-driven unit tests fix the edge-case results of the shared string helpers (field splitting,
 * bill-number stepping, field counting, amount formatting, quoted-field lookup), of TextDigest's
 * text and file hashing, and of BillNumber's parsing and stepping. Each table pairs an input with
 * the exact output expected. A failing check prints the input, so the row can be found. The tests
 * share no state, except that the amount test swaps the default QLocale and restores it before
 * returning.
 */
#include "templates/ShareRoutines.h"
#include "TemplateTestSupport.h"
#include "templates/BillNumber.h"
#include "templates/TextDigest.h"

#include <QLocale>

using namespace hj::templates;

TEST(ShareRoutines, GetField) {
    // Fields are numbered from 0. An index past the last field, or a negative one, yields an empty
    // string. A trailing separator makes an empty last field, so field 2 of "a|b|" is "".
    const struct {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {{"a|b|c", 2, "c"}, {"a|b|", 2, ""}, {"a|b|c", 0, "a"}, {"a|b|c", 3, ""},
                 {"", 0, ""},       {"a|b", -1, ""}, {"|x", 1, "x"}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetField(QString::fromUtf8(c.text), c.n, u'|'), QString::fromUtf8(c.expected))
            << c.text << " " << c.n;
    }
}

TEST(ShareRoutines, NextBillNumber) {
    // Twenty-five nines go past what a 64-bit integer holds, so this case shows the increment is
    // done digit by digit: the carry runs through all 25 and puts a 1 after the prefix.
    const QString nines25(25, u'9');
    // Only the trailing run of ASCII digits is incremented, and its leading zeros are kept: "0009"
    // becomes "0010" and "X999" becomes "X1000". Empty text and text not ending in a digit, such
    // as "12A", come back unchanged. A non-ASCII prefix such as 第 is kept.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("00012345"), QStringLiteral("00012346")},
        {QStringLiteral("AB0099"), QStringLiteral("AB0100")},
        {QStringLiteral("X999"), QStringLiteral("X1000")},
        {QStringLiteral("0009"), QStringLiteral("0010")},
        {QStringLiteral("99"), QStringLiteral("100")},
        {QString(), QString()},
        {QStringLiteral("12A"), QStringLiteral("12A")},
        {QStringLiteral("第0"), QStringLiteral("第1")},
        // Past 18 digits: counted on the digits, no overflow into nonsense.
        {QStringLiteral("X") + nines25, QStringLiteral("X1") + QString(25, u'0')},
        {QStringLiteral("999999999999999999"), QStringLiteral("1000000000000000000")},
        {QStringLiteral("12345678901234567890123"), QStringLiteral("12345678901234567890124")},
        // Full-width digits are no digits of a bill number.
        {QStringLiteral("A１"), QStringLiteral("A１")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextBillNumber(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(ShareRoutines, CountFieldsAndStripCommas) {
    // Empty or whitespace-only text counts as no fields. Otherwise the cases count one more field
    // than there are commas, so a trailing comma adds an empty field and a comma inside quotes
    // still splits.
    EXPECT_EQ(CountFields(QStringLiteral(" ")), 0);
    EXPECT_EQ(CountFields(QString()), 0);
    EXPECT_EQ(CountFields(QStringLiteral("\t\r\n")), 0);
    EXPECT_EQ(CountFields(QStringLiteral("a,b,")), 3);
    EXPECT_EQ(CountFields(QStringLiteral("\"x,y\"")), 2); // quotes are not honoured
    EXPECT_EQ(CountFields(QStringLiteral("序号,打印日期,打印时间")), 3);
    // Every comma is removed and the decimal point stays.
    EXPECT_EQ(StripCommas(QStringLiteral("1,234,567.8")), QStringLiteral("1234567.8"));
}

TEST(ShareRoutines, FormatAmountText) {
    // Commas are dropped and surrounding blanks trimmed. What remains must be an optional minus
    // sign and digits with at most two decimals. Anything else, such as an exponent, a stray
    // letter, a lone minus or a third decimal, gives 0.00. Valid amounts get comma thousands
    // groups and exactly two decimals, so ",5" reads as 5 and gives 5.00.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1,234,567.8", "1,234,567.80"},
        {"abc", "0.00"},
        {"1234.5", "1,234.50"},
        {"", "0.00"},
        {"0", "0.00"},
        {".5", "0.50"},
        {"5.", "5.00"},
        {"-1234.5", "-1,234.50"},
        {" 12 ", "12.00"},
        {"1.005", "0.00"}, // more than two decimals is no amount: never rounded
        {"2.994", "0.00"},
        {",5", "5.00"},
        {"1e3", "0.00"},
        {"12a", "0.00"},
        {"-", "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatAmountText(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
    // The separators never follow the locale.
    const QLocale old;
    // A German default locale groups with dots and uses a decimal comma, so this checks that the
    // output still uses commas and a dot. The saved locale is put back so that later tests see the
    // old default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatAmountText(QStringLiteral("1234567.8")), QStringLiteral("1,234,567.80"));
    QLocale::setDefault(old);
}

TEST(ShareRoutines, IndexOfField) {
    const QStringList lines = {QStringLiteral("\"甲公司\",\"甲\",\"6222\""),
                               QStringLiteral("\"乙 公司\",\"乙\",\"6333\""),
                               QStringLiteral("\"丙公司\",\"乙\",\"6444\"")};
    EXPECT_EQ(IndexOfField(QStringLiteral("乙"), 1, lines), 1);
    EXPECT_EQ(IndexOfField(QStringLiteral("乙 公司"), 0, lines), 1);
    EXPECT_EQ(IndexOfField(QStringLiteral("6444"), 2, lines), 2);
    EXPECT_EQ(IndexOfField(QStringLiteral("丁"), 0, lines), -1);
    EXPECT_EQ(IndexOfField(QStringLiteral("甲公司"), -1, lines), -1);
    EXPECT_EQ(IndexOfField(QStringLiteral("甲公司"), 0, {}), -1);
}

TEST(TextDigest, TextsAndFiles) {
    QString hex;
    // digestOfText writes a lowercase hex digest into its out parameter and returns true. The
    // empty text has its own fixed digest, not an empty string.
    ASSERT_TRUE(TextDigest::digestOfText(QStringLiteral("abc"), hex));
    EXPECT_EQ(hex, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    ASSERT_TRUE(TextDigest::digestOfText(QString(), hex));
    EXPECT_EQ(hex, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // Chinese text is hashed as its GBK bytes (C3DC C2EB), as Python's hashlib gives it.
    ASSERT_TRUE(TextDigest::digestOfText(QStringLiteral("密码"), hex));
    EXPECT_EQ(hex, QStringLiteral("d2293e30f0c964c5f6242486aa8a483c"));
    QString error;
    // Text that GBK cannot encode fails, and the optional error string names GBK.
    EXPECT_FALSE(TextDigest::digestOfText(QStringLiteral("😀"), hex, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("GBK")));

    // digestOfFile hashes the file's bytes. A file holding "abc" gives the same digest as the text
    // "abc", and an empty file gives the same digest as the empty text.
    hj::test::ProgramDir dir;
    dir.writeBytes(QStringLiteral("abc.txt"), "abc");
    ASSERT_TRUE(TextDigest::digestOfFile(dir.file(QStringLiteral("abc.txt")), hex));
    EXPECT_EQ(hex, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    dir.writeBytes(QStringLiteral("empty.txt"), QByteArray());
    ASSERT_TRUE(TextDigest::digestOfFile(dir.file(QStringLiteral("empty.txt")), hex));
    EXPECT_EQ(hex, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // On failure the hex out parameter keeps its old value, and the error names the file.
    hex = QStringLiteral("unchanged");
    EXPECT_FALSE(TextDigest::digestOfFile(dir.file(QStringLiteral("missing.txt")), hex, &error));
    EXPECT_EQ(hex, QStringLiteral("unchanged"));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.txt")));
}

TEST(BillNumber, KeepsItsLeadingZerosAndWidth) {
    using hj::templates::BillNumber;
    // A stored number is trimmed and full-width digits are read as ASCII. Anything else, such as
    // letters, a minus sign or empty text, becomes "0". textOrEmpty gives "" for a zero value
    // however many zeros it has. next() keeps the leading zeros and the width, as "0012345678" to
    // "0012345679" shows. A zero number stays as it is after a print.
    const struct {
        const char* stored;
        const char* text;    // as kept
        const char* printed; // textOrEmpty
        const char* next;    // after a print
    } cases[] = {
        {"0012345678", "0012345678", "0012345678", "0012345679"},
        {"0999", "0999", "0999", "1000"},
        {"11", "11", "11", "12"},
        {"10", "10", "10", "10"},
        {"0", "0", "", "0"},
        {"0000", "0000", "", "0000"},
        {" 12 ", "12", "12", "13"},
        {"００１２", "0012", "0012", "0013"},
        {"12a", "0", "", "0"},
        {"", "0", "", "0"},
        {"-5", "0", "", "0"},
    };
    for (const auto& c : cases) {
        const BillNumber n{QString::fromUtf8(c.stored)};
        EXPECT_EQ(n.text(), QString::fromUtf8(c.text)) << c.stored;
        EXPECT_EQ(n.textOrEmpty(), QString::fromUtf8(c.printed)) << c.stored;
        EXPECT_EQ(n.next().text(), QString::fromUtf8(c.next)) << c.stored;
    }
}
