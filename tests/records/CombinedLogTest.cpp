/*
 * Tests that a data session combines the current year's print logs of chosen templates into one
 * grid, narrows that grid with queries, and parses dates from both text and GBK bytes. The fixture
 * reads a fixed program folder and pins the session clock to a day in 2024, so "this year" is 2024
 * in every test. It starts combined mode with the bank log header before any ComboLog call.
 * QueryTable shows all combined rows again before each query, because a query with matches
 * replaces the grid's rows.
 */
#include "records/CombinedLog.h"

#include "platform/Gbk.h"
#include "records/AddressBook.h"
#include "records/DataKinds.h"
#include "records/DataSession.h"
#include "records/TextList.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

using hj::records::CombinedLog;
using hj::records::DataKind;
using hj::records::DataSession;
using hj::records::LogQuery;
namespace DataKinds = hj::records::DataKinds;

namespace {

// The fixture's program folder, read only: 支票甲, 进账乙 and 电汇丙 with logs of 2023
// and 2024; "today" is in 2024.
class CombinedFixture : public ::testing::Test {
protected:
    CombinedFixture()
        : dir(QString::fromStdString((hj::test::fixtureDir("records") / "combined").string()) + u'/'),
          units(dir + QStringLiteral("往来单位数据.txt")), usages(dir + QStringLiteral("用途数据.txt"), {}),
          moreInfo(dir + QStringLiteral("附加信息数据.txt"), {}), session(dir, units, usages, moreInfo) {
        // The pinned date decides which year's logs count as current, and every expectation below
        // assumes 2024; it is set before startCombined and ComboLog use it.
        session.setClock([] { return QDate(2024, 6, 30); });
        // The bank family's log header sets the columns that the tests count and look up by title.
        session.startCombined(DataKinds::logHeader(hj::records::LogFamily::Bank));
    }

    // The 票据号码 of the grid's rows.
    QStringList numbers() {
        QStringList n;
        // Looks the column up by its title, so the helper does not depend on the column's
        // position.
        const int column = session.grid().columnOf(QStringLiteral("票据号码"));
        for (int r = 0; r < session.grid().rowCount(); ++r) {
            n << session.grid().cell(r, column);
        }
        return n;
    }

    QString dir;
    hj::records::AddressBook units;
    hj::records::TextList usages;
    hj::records::TextList moreInfo;
    DataSession session;
};

// An empty text gives an empty list rather than one empty entry, while "C2,,C4" keeps the empty
// middle entry that stands for a blank row.
QStringList split(const char* text) {
    const QString t = QString::fromUtf8(text);
    return t.isEmpty() ? QStringList() : t.split(u',');
}

} // namespace

TEST_F(CombinedFixture, CombinesThisYearsLogsOfTheCheckedTemplates) {
    EXPECT_EQ(session.ReadNoteList(hj::records::LogFamily::Bank),
              QStringList({QStringLiteral("支票甲"), QStringLiteral("进账乙"), QStringLiteral("电汇丙")}));
    // The test expects ComboLog to report nothing for these three templates.
    EXPECT_TRUE(
        session.ComboLog({QStringLiteral("支票甲"), QStringLiteral("进账乙"), QStringLiteral("电汇丙")})
            .isEmpty());
    // 电汇丙 has no log this year; the blank line of 进账乙 is a row like any other.
    EXPECT_EQ(numbers(), split("A1,A2,A3,A4,A5,C1,C2,,C4"));
    EXPECT_EQ(session.grid().columnCount(), 21); // the family's header, 密码 included
    // Row 4 is A5 and column 20 is the last column, so combined rows carry every column of the
    // header.
    EXPECT_EQ(session.grid().cell(4, 20), QStringLiteral("123456"));

    // Combining again replaces the rows rather than adding to them: only 进账乙's four rows remain.
    session.ComboLog({QStringLiteral("进账乙")});
    EXPECT_EQ(numbers(), split("C1,C2,,C4"));
    session.ComboLog({});
    EXPECT_TRUE(session.grid().isEmpty());
}

TEST_F(CombinedFixture, QueryTable) {
    session.ComboLog({QStringLiteral("支票甲"), QStringLiteral("进账乙"), QStringLiteral("电汇丙")});
    const QDate year0(2024, 1, 1);
    const QDate year1(2024, 12, 31);
    // Each case gives the date field and its inclusive range, up to two field and value filters,
    // whether voided rows stay, the expected 票据号码 in grid order and the expected count of
    // unreadable dates. An empty field name applies no filter. Amounts are compared as values, so
    // "1,000.00" and "1000" select the same rows. The blank row of 进账乙 never matches.
    const struct {
        const char* name;
        const char* dateField;
        QDate start, end;
        const char* field1;
        const char* value1;
        const char* field2;
        const char* value2;
        bool includeVoided;
        const char* expected;
        int unreadable;
    } cases[] = {
        {"everything of the year", "打印日期", year0, year1, "", "", "", "", true, "A1,A2,A3,A4,A5,C1,C2,C4",
         0},
        {"voided left out", "打印日期", year0, year1, "", "", "", "", false, "A1,A3,A4,A5,C1,C2,C4", 0},
        {"both ends belong to the range", "打印日期", QDate(2024, 3, 5), QDate(2024, 3, 10), "", "", "", "",
         true, "A2,A3", 0},
        // As text "2024-3-5" would lie after "2024-03-31"; as dates it is inside.
        {"bill dates as dates", "票据日期", QDate(2024, 3, 1), QDate(2024, 3, 31), "", "", "", "", true,
         "A2,A3", 2},
        {"payee and amount", "打印日期", year0, year1, "收款人名称", "北京甲", "金额", "1000", false,
         "A1,A3,C4", 0},
        {"amount with separators", "打印日期", year0, year1, "金额", "1,000.00", "", "", false, "A1,A3,C2,C4",
         0},
        {"payer", "打印日期", year0, year1, "付款人名称", "北京甲", "", "", false, "C2", 0},
        {"a quote in the value", "打印日期", year0, year1, "收款人名称", "\"南\"", "", "", false, "A4", 0},
        // 丂 is 81 40 in GBK: "@" (40) is its second byte, not a character of the text.
        {"no match inside a character", "打印日期", year0, year1, "收款人名称", "@", "", "", true, "", 0},
        {"a value that is no amount", "打印日期", year0, year1, "金额", "千元", "", "", true, "", 0},
        {"nothing in range", "打印日期", QDate(2025, 1, 1), QDate(2025, 2, 1), "", "", "", "", true, "", 0},
    };
    for (const auto& c : cases) {
        LogQuery q;
        q.dateField = QString::fromUtf8(c.dateField);
        q.start = c.start;
        q.end = c.end;
        q.first = {QString::fromUtf8(c.field1), QString::fromUtf8(c.value1)};
        q.second = {QString::fromUtf8(c.field2), QString::fromUtf8(c.value2)};
        q.includeVoided = c.includeVoided;
        // Each query starts again from all nine combined rows, because a result with matches
        // replaces the grid's rows.
        session.showAllCombined();
        const auto result = session.query(q);
        // An empty result is compared as an empty list without reading the grid, which then still
        // holds all nine rows.
        const QStringList got = result.lines.empty() ? QStringList() : numbers();
        EXPECT_EQ(got, split(c.expected)) << c.name;
        EXPECT_EQ(result.unreadableDates, c.unreadable) << c.name;
        if (result.lines.empty()) {
            // An empty result leaves the grid as it was.
            EXPECT_EQ(session.grid().rowCount(), 9) << c.name;
        }
    }
}

// Invalid calendar days, mixed separators, a three-digit month, a trailing time and a missing 日
// give no date, while "24-3-5" is taken as the literal year 24.
TEST(CombinedLog, ParseDateTable) {
    const struct {
        const char* text;
        QDate expected;
    } cases[] = {
        {"2024-03-05", QDate(2024, 3, 5)},
        {"2024-3-5", QDate(2024, 3, 5)},
        {" 2024/03/05 ", QDate(2024, 3, 5)},
        {"2024.3.5", QDate(2024, 3, 5)},
        {"20240305", QDate(2024, 3, 5)},
        {"2024年3月5日", QDate(2024, 3, 5)},
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2023-02-29", QDate()},
        {"2024-02-30", QDate()},
        {"2024-3/5", QDate()},
        {"2024-003-05", QDate()},
        {"24-3-5", QDate(24, 3, 5)},
        {"昨天", QDate()},
        {"", QDate()},
        {"2024-03-05 10:00", QDate()},
        {"2024年3月5", QDate()},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto fromText = CombinedLog::parseDate(QStringView(text));
        QByteArray bytes;
        // Every case must encode, or the byte path would test nothing.
        ASSERT_TRUE(hj::platform::Gbk::encode(text, bytes));
        const auto fromBytes = CombinedLog::parseDate(QByteArrayView(bytes));
        // value_or turns "no date" into an invalid QDate, so a failed parse and an expected
        // invalid date compare equal.
        EXPECT_EQ(fromText.value_or(QDate()), c.expected) << c.text;
        EXPECT_EQ(fromBytes.value_or(QDate()), c.expected) << c.text;
    }
}
