/*
 * Tests DataGrid, the table that holds GBK comma-separated file lines or in-memory lines as rows
 * with a serial in column 0. The main rule checked is that lines nobody edited are written back
 * byte for byte, while edited and new rows are rewritten fully quoted with every column, and
 * serials are renumbered after row changes. Other tests cover problem notes for bad lines,
 * searching, summing amounts in fen, duplicate accounts, the next-cell walk, serial range checks
 * and finding the widest texts. The helpers always set a header from DataKinds before any data.
 */
#include "records/DataGrid.h"

#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "records/DataKinds.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <gtest/gtest.h>

using hj::records::CellStep;
using hj::records::DataGrid;
using hj::records::DuplicateScan;
using hj::records::RowNote;
namespace DataKinds = hj::records::DataKinds;

namespace {

// A file that cannot be opened fails the current test, and the helper still returns empty bytes.
QByteArray fixture(const char* name) {
    QFile f(QString::fromStdString((hj::test::fixtureDir("records") / name).string()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Builds expected bytes in GBK; an encoding failure is recorded in the test rather than thrown.
QByteArray gbk(const QString& text) {
    QByteArray out;
    EXPECT_TRUE(hj::platform::Gbk::encode(text, out));
    return out;
}

// The header is reset first, because it sets how many fields a row should have, and short or extra
// rows are noted against it.
DataGrid addressBook(const QByteArray& bytes) {
    DataGrid grid;
    grid.reset(DataKinds::titles(DataKinds::addressBookHeader()));
    grid.setFileBytes(bytes);
    return grid;
}

// fileBytes reports failure through its return value and an error text, which is printed on
// failure.
QByteArray saved(const DataGrid& grid) {
    QByteArray out;
    QString error;
    EXPECT_TRUE(grid.fileBytes(out, &error)) << error.toStdString();
    return out;
}

// A grid of one column of texts (usages, word lists).
DataGrid list(const QStringList& entries) {
    // setLines takes raw lines, which are kept as given until their row is edited.
    DataGrid grid;
    grid.reset(DataKinds::titles(DataKinds::usagesHeader()));
    grid.setLines(entries);
    return grid;
}

} // namespace

// The fixture holds a quoted field with a comma, doubled quotes, an empty line, a bare unquoted
// line and a short row; saving without edits must give the same bytes.
TEST(DataGrid, RoundTripKeepsEveryUneditedLineByteForByte) {
    const QByteArray file = fixture("roundtrip-address-book.txt");
    DataGrid grid = addressBook(file);
    ASSERT_EQ(grid.rowCount(), 5);
    // Column 0 is the serial, so cell 4 is the line's fourth field.
    EXPECT_EQ(grid.cell(0, 4), QStringLiteral("中国工商银行, 北京分行"));
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("说\"引号\"的公司"));
    EXPECT_EQ(grid.cell(2, 1), QString()); // the empty line is an empty row
    EXPECT_EQ(grid.cell(3, 3), QStringLiteral("6227000044445555"));
    EXPECT_EQ(saved(grid), file);
}

TEST(DataGrid, EditedAndNewRowsAreWrittenQuotedAndSerialsFollowTheRows) {
    const QByteArray file = fixture("roundtrip-address-book.txt");
    const struct {
        const char* name;
        std::function<void(DataGrid&)> change;
        QStringList expectedLines; // by line: "=n" the fixture's line n unchanged, else the text
    } cases[] = {
        {"edit a bare line",
         [](DataGrid& g) { g.setCell(3, 2, QStringLiteral("丁 二")); },
         {"=0", "=1", "=2",
          "\"丁公司\",\"丁 "
          "二\",\"6227000044445555\",\"中国建设银行\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
          "=4"}},
        {"a short row once edited has every column",
         [](DataGrid& g) { g.setCell(4, 14, QStringLiteral("138")); },
         {"=0", "=1", "=2", "=3",
          "\"短行公司\",\"短\",\"6222000055556666\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
          "\"138\""}},
        {"a cell with a comma and a quote",
         [](DataGrid& g) { g.setCell(2, 1, QStringLiteral("A,\"B\"")); },
         {"=0", "=1", "\"A,\"\"B\"\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
          "=3", "=4"}},
        {"delete the empty line, insert a new row first",
         [](DataGrid& g) {
             // Removing first drops the empty line; inserting at 0 then puts a blank row, written
             // fully quoted, before the untouched lines.
             g.removeRow(2);
             g.insertRow(0);
         },
         {"\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"", "=0", "=1", "=3", "=4"}},
        {"move the last row to the top",
         [](DataGrid& g) { g.moveRow(4, 0); },
         {"=4", "=0", "=1", "=2", "=3"}},
    };
    // The fixture ends lines with CR LF, so splitting on LF leaves a trailing CR that chopped(1)
    // removes below; the empty element after the last LF is never used.
    const QList<QByteArray> original = file.split('\n');
    for (const auto& c : cases) {
        DataGrid grid = addressBook(file);
        c.change(grid);
        // Every case, a pure move included, must mark the grid modified.
        EXPECT_TRUE(grid.isModified()) << c.name;
        QByteArray expected;
        for (const QString& l : c.expectedLines) {
            // "=n" copies fixture line n unchanged; any other text is the expected line encoded as
            // GBK, and each line then gets CR LF.
            expected += l.startsWith(u'=') ? original.at(l.mid(1).toInt()).chopped(1) : gbk(l);
            expected += "\r\n";
        }
        EXPECT_EQ(saved(grid), expected) << c.name;
        // Serials follow row positions after every change, so after an insert, removal or move
        // they still read 1 to n.
        for (int r = 0; r < grid.rowCount(); ++r) {
            EXPECT_EQ(grid.cell(r, 0), QString::number(r + 1)) << c.name;
        }
        // What is written reads back as what was shown.
        DataGrid again = addressBook(saved(grid));
        ASSERT_EQ(again.rowCount(), grid.rowCount()) << c.name;
        for (int r = 0; r < grid.rowCount(); ++r) {
            EXPECT_EQ(again.shownFields(r), grid.shownFields(r)) << c.name << " row " << r;
        }
    }
}

TEST(DataGrid, ListsInMemoryKeepTheirLinesUntilEdited) {
    // The first entry is given in quotes, and the cell shows it without them.
    DataGrid grid = list({QStringLiteral("\"货款\""), QStringLiteral("备用金"), QStringLiteral("a b")});
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("货款"));
    grid.setCell(1, 1, QStringLiteral("备用 金"));
    // The unedited first line comes back still quoted and "a b" stays bare, while the edited row
    // is rewritten quoted.
    EXPECT_EQ(grid.lines(), QStringList({QStringLiteral("\"货款\""), QStringLiteral("\"备用 金\""),
                                         QStringLiteral("a b")}));
}

TEST(DataGrid, BadInputIsNamedByLineAndTheRestIsShown) {
    const QByteArray file = fixture("bad-input-log.txt");
    DataGrid grid;
    grid.reset(DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank)));
    // Every line still becomes a row; each note carries the file's line number and the kind of
    // problem.
    const std::vector<RowNote> notes = grid.setFileBytes(file);
    ASSERT_EQ(grid.rowCount(), 7);
    std::vector<std::pair<qsizetype, RowNote::Problem>> found;
    for (const RowNote& n : notes) {
        found.emplace_back(n.line, n.problem);
    }
    const std::vector<std::pair<qsizetype, RowNote::Problem>> expected = {
        {2, RowNote::Problem::ShortRow},
        {3, RowNote::Problem::ExtraFields},
        {5, RowNote::Problem::BadBytes},
        {6, RowNote::Problem::BadBytes},
    };
    EXPECT_EQ(found, expected);
    // text(20) words the note with 20 as the expected field count.
    EXPECT_EQ(notes[0].text(20), QStringLiteral("第2行只有5项（应有20项），缺少的显示为空"));
    // The readable parts are shown; the extra fields are kept, not shown.
    EXPECT_EQ(grid.cell(1, 4), QStringLiteral("支票甲"));
    EXPECT_EQ(grid.cell(1, 20), QString());
    // fields keeps all 22 fields of the line that has extras, while shownFields cuts them to the
    // header's 20.
    EXPECT_EQ(grid.fields(2).size(), 22);
    EXPECT_EQ(grid.shownFields(2).size(), 20);
    EXPECT_EQ(grid.cell(6, 8), QStringLiteral("7")); // the last line had no line end
    // Unedited, every line goes back as it was read; only the last line gets its end.
    EXPECT_EQ(saved(grid), file + "\r\n");
    // The row with the extra fields keeps them when edited.
    grid.setCell(2, 9, QStringLiteral("30.00"));
    DataGrid again;
    // Reusing the grid's header gives the new grid the same columns.
    again.reset(grid.header());
    again.setFileBytes(saved(grid));
    // After the edit, the two extra fields are still written after the 20 header fields.
    EXPECT_EQ(again.fields(2).mid(20), QStringList({QStringLiteral("多一"), QStringLiteral("多二")}));
    // An edited row holding text GBK cannot hold is refused, naming the row.
    grid.setCell(4, 12, grid.cell(4, 12) + QStringLiteral("😀"));
    QByteArray out;
    QString error;
    EXPECT_FALSE(grid.fileBytes(out, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("第5行"))) << error.toStdString();
}

// Trace: 一,二,三; insert a blank at 1 gives 一,_,二,三; remove 0 gives _,二,三; append gives _,二,三,_;
// moving row 2 to 0 gives 三,_,二,_ with serials 1 to 4.
TEST(DataGrid, RowOperations) {
    DataGrid grid = list({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    grid.insertRow(1);
    EXPECT_EQ(grid.cell(1, 1), QString());
    EXPECT_EQ(grid.cell(2, 1), QStringLiteral("二"));
    grid.removeRow(0);
    grid.appendRow();
    EXPECT_EQ(grid.rowCount(), 4);
    grid.moveRow(2, 0); // 三 to the top
    QStringList shown;
    for (int r = 0; r < grid.rowCount(); ++r) {
        shown << grid.cell(r, 0) + u':' + grid.cell(r, 1);
    }
    EXPECT_EQ(shown, QStringList({"1:三", "2:", "3:二", "4:"}));
    // Deleting every row leaves the empty grid.
    while (!grid.isEmpty()) {
        grid.removeRow(0);
    }
    EXPECT_EQ(grid.rowCount(), 0);
    // Reading a cell of an empty grid gives an empty string.
    EXPECT_EQ(grid.cell(0, 0), QString());
}

TEST(DataGrid, FindByTextAndByAmount) {
    DataGrid grid;
    grid.reset(DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank)));
    // Fills only field 8, the amount, and field 14, the payee, of a 20-field log line.
    const auto line = [](const char* amount, const char* payee) {
        QStringList f(20);
        f[8] = QString::fromUtf8(amount);
        f[14] = QString::fromUtf8(payee);
        return f;
    };
    grid.setRows({line("1,000.00", "北京甲有限公司"), line("1000.5", "上海乙"), line("1000", "北京甲"),
                  line("abc", "丙")});
    // Amount search compares values: "1000" finds 1,000.00 and 1000 but not 1000.5, and "1,000.50"
    // finds 1000.5; a text that is no amount, or an empty text, finds nothing.
    const int amount = grid.amountColumn();
    // Text search matches part of the payee, so "甲" finds both 北京甲 rows; "from" is the first row
    // tried, and -1 means no match.
    const int payee = grid.columnOf(QStringLiteral("收款人名称"));
    const struct {
        int column;
        const char* text;
        int from;
        int expected;
    } cases[] = {
        {amount, "1000", 0, 0},      {amount, "1000", 1, 2}, {amount, "1,000.50", 0, 1},
        {amount, "1000.501", 0, -1}, {amount, "x", 0, -1},   {amount, "", 0, -1},
        {payee, "甲", 0, 0},         {payee, "甲", 1, 2},    {payee, "北京甲有限公司", 0, 0},
        {payee, "", 0, -1},          {payee, "丁", 0, -1},   {payee, "1000", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grid.find(c.column, QString::fromUtf8(c.text), c.from), c.expected)
            << c.column << " " << c.text << " from " << c.from;
    }
}

TEST(DataGrid, SumsInWholeFenWithoutVoidedRows) {
    DataGrid log;
    log.reset(DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank)));
    // Field 6 holds the voided mark and field 8 the amount.
    const auto row = [](const char* amount, const char* voided) {
        QStringList f(20);
        f[8] = QString::fromUtf8(amount);
        f[6] = QString::fromUtf8(voided);
        return f;
    };
    // 0.1 + 0.2 in floating point is not 0.3: fen are.
    log.setRows({row("0.10", ""), row("0.20", ""), row("1,234.50", ""), row("99.99", "作废"), row("abc", ""),
                 row("", ""), row("-5.00", " ")});
    // For rows 0 to 6 with voided rows skipped: 10 + 20 + 123450 - 500 fen from four rows. "作废"
    // voids 99.99, "abc" counts as unreadable, the empty amount is neither summed nor unreadable,
    // and a single space in the voided field does not void its row.
    const struct {
        int first, last;
        bool skipVoided;
        qint64 fen;
        int rows, unreadable;
    } cases[] = {
        {0, 6, true, 10 + 20 + 123450 - 500, 4, 1},
        {0, 6, false, 10 + 20 + 123450 + 9999 - 500, 5, 1},
        {0, 1, true, 30, 2, 0},
        {3, 3, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DataGrid::AmountSum s = log.sumAmounts(c.first, c.last, c.skipVoided);
        EXPECT_EQ(s.fen, c.fen) << c.first << ".." << c.last;
        EXPECT_EQ(s.rows, c.rows) << c.first << ".." << c.last;
        EXPECT_EQ(s.unreadable, c.unreadable) << c.first << ".." << c.last;
    }
    // A task list has the voided column as an ordinary column: sums count every row.
    DataGrid tasks;
    tasks.reset(DataKinds::titles(DataKinds::taskHeader(0, 0)));
    QStringList t(8);
    t[4] = QStringLiteral("10.00");
    t[5] = QStringLiteral("作废");
    tasks.setRows({t, t});
    // Both rows count even though each carries 作废, so 10.00 twice gives 2000 fen.
    EXPECT_EQ(tasks.sumAmounts(0, 1, false).fen, 2000);
}

TEST(DataGrid, DuplicateAccountsInTheOrderOfANestedWalk) {
    DataGrid grid;
    grid.reset(DataKinds::titles(DataKinds::addressBookHeader()));
    const auto unit = [](const char* account) {
        QStringList f(14);
        f[2] = QString::fromUtf8(account);
        return f;
    };
    grid.setRows({unit("111"), unit("222"), unit(" "), unit("111"), unit("222"), unit(" "), unit("111"),
                  unit("111 ")});
    // 3 is the account column, one after the serial. Pairs come as an outer walk over the first
    // row and an inner walk over later rows: 111 at rows 0, 3 and 6 gives (0,3), (0,6) and (3,6),
    // and 222 gives (1,4). Blank accounts never pair, and "111 " with its trailing space does not
    // equal "111".
    DuplicateScan scan(grid, 3);
    std::vector<std::pair<int, int>> pairs;
    while (auto p = scan.next()) {
        pairs.push_back(*p);
    }
    const std::vector<std::pair<int, int>> expected = {{0, 3}, {0, 6}, {1, 4}, {3, 6}};
    EXPECT_EQ(pairs, expected);

    // The copy keeps the header, so setRows can replace the rows directly.
    DataGrid none = grid;
    none.setRows({unit("1"), unit("2"), unit("")});
    // next gives an empty optional when no pair exists.
    EXPECT_FALSE(DuplicateScan(none, 3).next());
}

TEST(DataGrid, EnterWalk) {
    // Four columns: serial, 1, 2 (hidden), 3; two rows.
    const std::vector<bool> hidden = {false, false, true, false};
    const struct {
        int row, column;
        bool mayAdd;
        CellStep expected;
    } cases[] = {
        {0, 1, true, {0, 3, false, false}}, // past the hidden column
        {0, 3, true, {1, 1, false, false}}, // next row, first column
        {1, 3, true, {2, 1, true, false}},  // last cell: a new row
        {1, 3, false, {1, 3, false, true}}, // last cell of a log: nothing
        {0, 0, true, {0, 1, false, false}},
    };
    for (const auto& c : cases) {
        // Arguments are the current cell, 2 rows, 4 columns, the hidden flags and whether a new
        // row may be added. The serial column is left for column 1. From the last cell the step
        // either asks for a new row at index 2, or stays put when adding is not allowed.
        const CellStep s = hj::records::nextCell(c.row, c.column, 2, 4, hidden, c.mayAdd);
        EXPECT_EQ(s.row, c.expected.row) << c.row << "," << c.column;
        EXPECT_EQ(s.column, c.expected.column) << c.row << "," << c.column;
        EXPECT_EQ(s.addRow, c.expected.addRow) << c.row << "," << c.column;
        EXPECT_EQ(s.stay, c.expected.stay) << c.row << "," << c.column;
    }
    // Hidden columns at the end of a row: the walk stops at the last column.
    const CellStep s = hj::records::nextCell(0, 1, 2, 3, {false, false, true}, true);
    EXPECT_EQ(s.column, 2);
}

TEST(DataGrid, SerialRanges) {
    const struct {
        const char* start;
        const char* end;
        bool ok;
    } cases[] = {{"1", "5", true},  {"3", "3", true},  {"3", "2", false},  {"0", "1", false},
                 {"a", "2", false}, {"1", "6", false}, {" 2 ", "4", true}, {"", "1", false}};
    for (const auto& c : cases) {
        // With 5 and 1 as the last arguments, only serials 1 to 5 with start not after end pass;
        // spaces around a number are allowed, and empty or non-numeric text fails.
        EXPECT_EQ(hj::records::CheckStartEnd(QString::fromUtf8(c.start), QString::fromUtf8(c.end), 5, 1),
                  c.ok)
            << c.start << ".." << c.end;
    }
}

TEST(DataGrid, WidestRowsFindTheLongestTexts) {
    DataGrid grid;
    grid.reset({QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("金额")});
    QByteArray file;
    for (int i = 0; i < 1000; ++i) {
        file += gbk(QStringLiteral("\"单位%1\",\"%2.00\"\r\n").arg(i).arg(i));
    }
    file += gbk(QStringLiteral("\"这是一个特别特别长的单位名称\",\"1.00\"\r\n"));
    grid.setFileBytes(file);
    // The result gives, per column, up to four row indexes holding its longest texts; the serial
    // column gets none.
    const auto widest = grid.widestRows(4);
    ASSERT_EQ(widest.size(), 3u);
    EXPECT_TRUE(widest[0].empty());
    ASSERT_FALSE(widest[1].empty());
    // The long unit name on the 1001st line, row 1000, is the widest text in column 1.
    EXPECT_EQ(widest[1].front(), 1000);
    EXPECT_LE(widest[2].size(), 4u);
    // Amounts up to 999.00 are the longest in column 2, so the first row found has that length.
    EXPECT_EQ(grid.cell(widest[2].front(), 2).size(), QStringLiteral("999.00").size());
}
