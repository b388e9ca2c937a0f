/*
 * Tests batch printing from task files, starting with the column tables and row checks for each
 * task kind and with appending and reading back quoted lines. Most of the tests cover BatchRun,
 * which steps through a numbered range of rows read from a file, records which rows were printed
 * and then rewrites or deletes the file. These tests build their rows from real file bytes through
 * Fixture, so removePrinted can compare what the run read with what is on disk. The last test
 * covers NewUnits::collect, which adds or completes counterpart units in an AddressBook under
 * three rules.
 */
#include "records/BatchRun.h"
#include "records/NewUnits.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"

#include "platform/TextFile.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using hj::records::BatchRun;
using hj::records::TaskRow;
namespace TaskFile = hj::records::TaskFile;
namespace TaskTables = hj::records::TaskTables;

namespace {
// Returns an empty array when the file cannot be opened, which the byte comparisons then report as
// a mismatch.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE here only leaves this helper, so the calling test carries on after a failed open.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Five cheque tasks as other programs may have stored them: quoting, blanks and line ends
// of their own, which a rewrite must keep.
QByteArray fiveRows() {
    QByteArray b;
    for (int i = 1; i <= 5; ++i) {
        const QByteArray n = QByteArray::number(i);
        b += "\"2024-03-0" + n + "\",  \"\xd2\xd2\xb9\xab\xcb\xbe" + n + "\",\"62" + n + "\",\"bank\",\"1" +
             n + ".00\",\"u\",\"\",\"\"";
        // Row 3 ends with a bare LF and the others with CRLF, and the second field has leading
        // blanks, so regenerating lines would change the bytes.
        b += i == 3 ? "\n" : "\r\n";
    }
    return b;
}

struct Fixture {
    hj::test::ScratchDir dir;
    QString path = QString::fromStdString(dir.file("t.tsk"));
    QList<TaskRow> rows;

    // Writes the bytes and reads them back as rows, the same two steps a real batch starts from.
    explicit Fixture(const QByteArray& bytes = fiveRows()) {
        writeAll(path, bytes);
        bool exists = false;
        QString error;
        EXPECT_TRUE(TaskFile::read(path, rows, &exists, &error)) << error.toStdString();
        EXPECT_TRUE(exists);
    }
};

// Picks lines by 1-based serial and ends each with CRLF, so the expected output gives every kept
// line a CRLF ending, row 3 included.
QByteArray linesOf(const QByteArray& file, std::initializer_list<int> serials) {
    const QList<QByteArray> all = file.split('\n');
    QByteArray out;
    for (int s : serials) {
        QByteArray l = all.at(s - 1);
        if (l.endsWith('\r')) {
            l.chop(1);
        }
        out += l + "\r\n";
    }
    return out;
}
} // namespace

TEST(TaskTable, HeadersAndLinesFollowOneTable) {
    const auto& t = TaskTables::cheque();
    EXPECT_EQ(t.header(),
              QStringLiteral("序号,出票日期,收款人名称,收款人账号,收款人银行,金额,用途,密码,附加信息"));
    EXPECT_EQ(
        TaskTables::depositSlipPayer().header(),
        QStringLiteral("序号,收款人名称,收款人账号,收款人银行,金额,票据种类,票据张数,用途,附加信息,密码"));
    EXPECT_EQ(
        TaskTables::depositSlipPayee().header(),
        QStringLiteral("序号,付款人名称,付款人账号,付款人银行,金额,票据种类,票据张数,用途,附加信息,密码"));
    EXPECT_EQ(
        TaskTables::wire().header(),
        QStringLiteral("序号,收款人名称,收款人账号,省,市县,区,收款人银行,金额,密码,用途,附加信息,汇款方式"));
    EXPECT_EQ(TaskTables::entrust().header(),
              QStringLiteral("序号,收款人名称,收款人账号,省,市县,区,收款人银行,金额,"
                             "密码,加急汇款签字,用途,附加信息,票据类型,汇款方式"));
    // A builder that knows no password leaves the 密码 column empty, whatever it holds.
    const QString line = t.lineFrom([](hj::records::TaskField f) {
        return f == hj::records::TaskField::MoreInfo ? QStringLiteral("财务部") : QString();
    });
    // The cheque header starts with 序号, but lines carry only the eight other columns, so the 附加信息
    // value lands in the eighth quoted field.
    EXPECT_EQ(line, QStringLiteral("\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"财务部\""));
}

TEST(TaskTable, RowProblems) {
    const auto& t = TaskTables::cheque();
    // A cheque row needs exactly eight fields. The amount may be empty or use a thousands comma,
    // but letters or three digits after the point make it a problem.
    struct Case {
        QStringList fields;
        bool fine;
    } cases[] = {
        {{"d", "p", "a", "b", "1,234.50", "u", "", ""}, true},
        {{"d", "p", "a", "b", "", "u", "", ""}, true},
        {{"d", "p", "a", "b", "12a", "u", "", ""}, false},
        {{"d", "p", "a", "b", "1.234", "u", "", ""}, false},
        {{"d", "p", "a", "b", "5", "u", ""}, false},
        {{"d", "p", "a", "b", "5", "u", "", "", "x"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.rowProblem(c.fields).isEmpty(), c.fine) << c.fields.join(u'|').toStdString();
    }
}

TEST(TaskFile, AppendsQuotedGbkLinesAndReadsThemBack) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    const QString line =
        TaskTables::cheque().line({"2024-01-02", "甲,公司", "\"62\"", "", "1,000.00", "货款", "", ""});
    QString error;
    ASSERT_TRUE(TaskFile::AppendBatchRecord(folder, QStringLiteral("支票A"), line, &error));
    ASSERT_TRUE(TaskFile::AppendBatchRecord(folder, QStringLiteral("支票A"), line, &error));
    const QString path = TaskFile::filePath(folder, QStringLiteral("支票A"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("批打数据/支票A.tsk")));
    const QByteArray bytes = readAll(path);
    // Each field is quoted and the inner quotes of "62" are doubled; the name appears as the
    // encoded bytes the file uses.
    EXPECT_TRUE(bytes.startsWith("\"2024-01-02\",\"\xbc\xd7,\xb9\xab\xcb\xbe\",\"\"\"62\"\"\",\"\","));
    EXPECT_EQ(bytes.count("\r\n"), 2);

    QList<TaskRow> rows;
    bool exists = false;
    ASSERT_TRUE(TaskFile::read(path, rows, &exists, &error));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].fields.at(1), QStringLiteral("甲,公司"));
    EXPECT_EQ(rows[0].fields.at(2), QStringLiteral("\"62\""));

    // A name that climbs out of the folder, or an empty name, is refused, and no file named only
    // .tsk is created.
    EXPECT_FALSE(TaskFile::AppendBatchRecord(folder, QStringLiteral("../x"), line, &error));
    EXPECT_FALSE(TaskFile::AppendBatchRecord(folder, QString(), line, &error));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("批打数据/.tsk")));
}

TEST(TaskFile, BlankLinesAreNoRowsAndBadBytesAreMarked) {
    // The blank-only line and the empty line give no rows. The invalid bytes mark the second row
    // undecodable, and the final line is still read without a terminator.
    Fixture f("\"a\"\r\n   \r\n\r\n\"b\xff\xff\"\r\n\"c\"");
    ASSERT_EQ(f.rows.size(), 3);
    EXPECT_FALSE(f.rows[0].undecodable);
    EXPECT_TRUE(f.rows[1].undecodable);
    EXPECT_EQ(f.rows[2].fields, QStringList{QStringLiteral("c")});
    bool exists = true;
    QString error;
    QList<TaskRow> none;
    // A missing file is not an error: read succeeds, reports exists as false and leaves the rows
    // empty.
    EXPECT_TRUE(TaskFile::read(f.path + QStringLiteral(".none"), none, &exists, &error));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(none.isEmpty());
}

TEST(BatchRun, StartAndEndNumbersAreCheckedWithoutRaising) {
    struct Case {
        const char* start;
        const char* end;
        bool ok;
    } cases[] = {{"1", "5", true},           {" 2 ", "2", true},
                 {"3", "2", false},          {"0", "1", false},
                 {"a", "2", false},          {"1", "6", false},
                 {"", "1", false},           {"-1", "2", false},
                 {"1.0", "2", false},        {"99999999999999999999", "2", false},
                 {"2", "99999999999", false}};
    // Numbers are 1-based and trimmed, start must not exceed end, and end must not exceed the
    // count of 5. Zero, signs, decimals, letters and over-long numbers are refused.
    for (const Case& c : cases) {
        EXPECT_EQ(
            BatchRun::CheckStartEnd(QString::fromUtf8(c.start), QString::fromUtf8(c.end), 5).has_value(),
            c.ok)
            << c.start << ".." << c.end;
    }
    // With no rows, even 1 to 1 is refused.
    EXPECT_FALSE(BatchRun::CheckStartEnd("1", "1", 0));
}

// Ending a run with Yes: the rows not printed stay, byte for byte; stepping back and
// printing a row again never costs a row that was not printed.
TEST(BatchRun, YesRemovesExactlyThePrintedRows) {
    struct Case {
        std::vector<int> printed; // positions printed, in order (1 … 5)
        std::initializer_list<int> left;
    } cases[] = {
        {{1, 2, 3}, {4, 5}}, {{1, 2, 2, 3}, {4, 5}}, {{1, 2, 1, 2, 3}, {4, 5}},
        {{5, 1}, {2, 3, 4}}, {{3}, {1, 2, 4, 5}},
    };
    // Printing a position twice or going back removes it only once: {1, 2, 1, 2, 3} leaves rows 4
    // and 5, and {5, 1} leaves 2, 3 and 4.
    for (const Case& c : cases) {
        Fixture f;
        const QByteArray before = readAll(f.path);
        BatchRun run(f.path, f.rows, {1, 5}, false);
        for (int p : c.printed) {
            ASSERT_TRUE(run.setPosition(p));
            run.markPrinted();
        }
        QString error;
        ASSERT_TRUE(run.removePrinted(&error)) << error.toStdString();
        EXPECT_EQ(readAll(f.path), linesOf(before, c.left));
    }
}

TEST(BatchRun, EveryRowPrintedDeletesTheFile) {
    Fixture f;
    BatchRun run(f.path, f.rows, {2, 4}, false);
    // Range 2 to 4 holds three rows; position 3 is serial 2 + 3 − 1 = 4.
    EXPECT_EQ(run.count(), 3);
    run.setPosition(3);
    EXPECT_EQ(run.serial(), 4);
    // Only the range printed: rows 1 and 5 stay.
    for (int p = 1; p <= 3; ++p) {
        run.setPosition(p);
        run.markPrinted();
    }
    QString error;
    const QByteArray before = readAll(f.path);
    ASSERT_TRUE(run.removePrinted(&error));
    EXPECT_EQ(readAll(f.path), linesOf(before, {1, 5}));

    Fixture all;
    // With every row of the file printed, removePrinted deletes the file rather than writing it
    // empty.
    BatchRun whole(all.path, all.rows, {1, 5}, true);
    for (int p = 1; p <= 5; ++p) {
        whole.setPosition(p);
        whole.markPrinted();
    }
    ASSERT_TRUE(whole.removePrinted(&error));
    EXPECT_FALSE(QFile::exists(all.path));
}

TEST(BatchRun, LinesAddedMeanwhileStayAndAChangedFileIsLeftAlone) {
    Fixture f;
    BatchRun run(f.path, f.rows, {1, 5}, false);
    for (int p = 1; p <= 5; ++p) {
        run.setPosition(p);
        run.markPrinted();
    }
    QString error;
    // A line appended after the run read the file is not among its rows, so it alone survives the
    // rewrite.
    ASSERT_TRUE(hj::platform::TextFile::appendLine(f.path, QStringLiteral("\"新\""), &error));
    ASSERT_TRUE(run.removePrinted(&error));
    EXPECT_EQ(readAll(f.path), QByteArray("\"\xd0\xc2\"\r\n"));

    Fixture g;
    BatchRun other(g.path, g.rows, {1, 5}, false);
    // Only the run's starting row is marked. The file is then replaced, so its bytes no longer
    // match what the run read, and removePrinted refuses, reports 被修改过 and leaves the new
    // contents.
    other.markPrinted();
    writeAll(g.path, "\"x\"\r\n");
    EXPECT_FALSE(other.removePrinted(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("被修改过")));
    EXPECT_EQ(readAll(g.path), QByteArray("\"x\"\r\n"));
}

TEST(BatchRun, AFailedDeleteOrRewriteIsReported) {
    hj::test::ScratchDir dir;
    // A folder where the task file should be: neither deleting nor replacing it works.
    const QString path = QString::fromStdString(dir.file("busy.tsk"));
    // A directory holding a child at the file's path can be neither deleted nor replaced as a
    // file.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    const QList<TaskRow> rows{TaskRow::fromFields({"a"}), TaskRow::fromFields({"b"})};
    QString error;

    // With both rows printed this run takes the delete path, and the second run, with one row
    // printed, takes the rewrite path. Both must fail with a message.
    BatchRun all(path, rows, {1, 2}, false);
    all.markPrinted();
    all.setPosition(2);
    all.markPrinted();
    EXPECT_FALSE(all.removePrinted(&error));
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    BatchRun some(path, rows, {1, 2}, false);
    some.markPrinted();
    EXPECT_FALSE(some.removePrinted(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(BatchRun, BadRowsAreNamed) {
    // Row 1 is valid, row 2 has too few fields, row 3 a bad amount and row 4 undecodable bytes.
    Fixture f("\"d\",\"p\",\"a\",\"b\",\"1\",\"u\",\"\",\"\"\r\n"
              "\"d\",\"p\",\"a\"\r\n"
              "\"d\",\"p\",\"a\",\"b\",\"x1\",\"u\",\"\",\"\"\r\n"
              "\"d\",\"p\xff\",\"a\",\"b\",\"1\",\"u\",\"\",\"\"\r\n");
    BatchRun run(f.path, f.rows, {1, 4}, false);
    EXPECT_TRUE(run.currentRowProblem(TaskTables::cheque()).isEmpty());
    for (int p = 2; p <= 4; ++p) {
        run.setPosition(p);
        const QString why = run.currentRowProblem(TaskTables::cheque());
        // Messages start with 第N行, where N is the position within the run.
        EXPECT_TRUE(why.startsWith(QStringLiteral("第%1行").arg(p))) << why.toStdString();
    }
    // Positions outside 1 to count are refused.
    EXPECT_FALSE(run.setPosition(5));
    EXPECT_FALSE(run.setPosition(0));
}

TEST(NewUnits, TheThreeRules) {
    using hj::records::CounterpartUnit;
    using hj::records::UnitField;
    namespace NewUnits = hj::records::NewUnits;
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("units.txt"));
    // 甲 has no account but an address; 乙 has account 62 at 工行.
    hj::records::AddressBook book(path);
    QString error;
    ASSERT_TRUE(
        book.saveUnits({CounterpartUnit::fromFields({"甲", "甲简", "", "", "", "", "", "", "", "甲地址"}),
                        CounterpartUnit::fromFields({"乙", "", "62", "工行"})},
                       &error));
    const auto unit = [](const QString& name, const QString& account, const QString& bank) {
        return CounterpartUnit::fromFields({name, "", account, bank});
    };
    bool changed = false;
    // Completing: a known name without an account is completed in place, keeping the rest.
    ASSERT_TRUE(
        NewUnits::collect(book, unit("甲", "99", "建行"), NewUnits::Rule::Completing, &changed, &error));
    EXPECT_TRUE(changed);
    ASSERT_EQ(book.count(), 2);
    EXPECT_EQ(book.field(0, UnitField::Account), QStringLiteral("99"));
    EXPECT_EQ(book.field(0, UnitField::Bank), QStringLiteral("建行"));
    EXPECT_EQ(book.field(0, UnitField::Address), QStringLiteral("甲地址"));
    // Known name and known account; known name and no account: nothing.
    for (const auto& u : {unit("乙", "99", ""), unit("乙", "", "")}) {
        ASSERT_TRUE(NewUnits::collect(book, u, NewUnits::Rule::Completing, &changed, &error));
        EXPECT_FALSE(changed);
    }
    // A known name with an account of its own and a new account: a second unit.
    ASSERT_TRUE(NewUnits::collect(book, unit("乙", "77", ""), NewUnits::Rule::Completing, &changed, &error));
    EXPECT_TRUE(changed);
    EXPECT_EQ(book.count(), 3);
    // Account or name: a new account adds, a known pair does not, an empty name never.
    ASSERT_TRUE(
        NewUnits::collect(book, unit("乙", "62", ""), NewUnits::Rule::AccountOrName, &changed, &error));
    EXPECT_FALSE(changed);
    ASSERT_TRUE(
        NewUnits::collect(book, unit("乙", "63", ""), NewUnits::Rule::AccountOrName, &changed, &error));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(
        NewUnits::collect(book, unit(" ", "64", ""), NewUnits::Rule::AccountOrName, &changed, &error));
    EXPECT_FALSE(changed);
    // ByName adds 丙 because the name is new: 2 starting units, plus 乙 with 77, 乙 with 63 and 丙,
    // gives 5.
    ASSERT_TRUE(NewUnits::collect(book, unit("丙", "", ""), NewUnits::Rule::ByName, &changed, &error));
    EXPECT_TRUE(changed);
    EXPECT_EQ(book.count(), 5);
}
