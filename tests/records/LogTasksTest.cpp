// Task lists built from print logs: the target page's own columns, voided rows left out.
#include "records/LogTasks.h"
#include "records/DataGrid.h"
#include "records/DataKinds.h"
#include "records/PrintLog.h"
#include "templates/TemplateTestSupport.h"

#include <gtest/gtest.h>

using hj::records::PrintLogRecord;
namespace LogTasks = hj::records::LogTasks;
using Target = LogTasks::Target;

namespace {

// Fills every field of a log record with its own value, so a test can tell which value lands in
// which column; only the bill number and the void mark vary. The payee name holds a quote and a
// comma, so the value must survive being written as a line and split again.
PrintLogRecord logRow(const QString& number, const QString& voided = {}) {
    PrintLogRecord r;
    r.printDate = QStringLiteral("2024-05-01");
    r.printTime = QStringLiteral("09:00:00");
    r.billDate = QStringLiteral("2024-05-02");
    r.templateName = QStringLiteral("支票甲");
    r.billType = QStringLiteral("转账支票");
    r.modelType = QStringLiteral("支票类");
    r.voided = voided;
    r.billNumber = number;
    r.amount = QStringLiteral("1,234.50");
    r.currency = QStringLiteral("人民币");
    r.usage = QStringLiteral("货款");
    r.payerName = QStringLiteral("本公司");
    r.payerAccount = QStringLiteral("000111");
    r.payerBank = QStringLiteral("工行");
    r.payeeName = QStringLiteral("北京甲\"有限\",公司");
    r.payeeAccount = QStringLiteral("6222020200112233445");
    r.payeeBank = QStringLiteral("建行西城支行");
    r.payeeBankNo = QStringLiteral("105100000017");
    r.moreInfo = QStringLiteral("第二批");
    r.password = QStringLiteral("987654");
    return r;
}

// The column titles come from PrintLogRecord::header(), then each record's toLine() becomes one
// grid line, in the order given.
hj::records::DataGrid logGrid(const QList<PrintLogRecord>& records) {
    hj::records::DataGrid grid;
    grid.reset(hj::records::DataKinds::titles(PrintLogRecord::header()));
    QStringList lines;
    for (const PrintLogRecord& r : records) {
        lines.append(r.toLine());
    }
    grid.setLines(lines);
    return grid;
}

} // namespace

// Every value lands under its own header: the bill number, the bank number, the memo and
// the log's password never reach 密码, and each line has the table's column count.
TEST(LogTasks, LinesFollowTheTargetTable) {
    // One log row, taken as its field list, feeds every case; the cases differ only in target,
    // template type and expected table.
    const QStringList log = logRow(QStringLiteral("12345678")).toList();
    // Each values list has one entry fewer than its header because it leaves out the leading 序号
    // column: nine titles and eight values for cheques, ten and nine for deposit slips. 票据张数 is
    // "1" although the log row holds no such count, and 票据种类 takes the log's bill type.
    const struct {
        Target target;
        int targetType;
        QString header;
        QStringList values;
    } cases[] = {
        {Target::Cheques,
         0,
         QStringLiteral("序号,出票日期,收款人名称,收款人账号,收款人银行,金额,用途,密码,附加信息"),
         {QStringLiteral("2024-05-02"), QStringLiteral("北京甲\"有限\",公司"),
          QStringLiteral("6222020200112233445"), QStringLiteral("建行西城支行"), QStringLiteral("1,234.50"),
          QStringLiteral("货款"), QString(), QStringLiteral("第二批")}},
        {Target::DepositSlips,
         2,
         QStringLiteral("序号,收款人名称,收款人账号,收款人银行,金额,票据种类,票据张数,用途,附加信息,密码"),
         {QStringLiteral("北京甲\"有限\",公司"), QStringLiteral("6222020200112233445"),
          QStringLiteral("建行西城支行"), QStringLiteral("1,234.50"), QStringLiteral("转账支票"),
          QStringLiteral("1"), QStringLiteral("货款"), QStringLiteral("第二批"), QString()}},
        // A payee's slip lists its tasks by the drawer side: the cheque's payee is its party.
        {Target::DepositSlips,
         3,
         QStringLiteral("序号,付款人名称,付款人账号,付款人银行,金额,票据种类,票据张数,用途,附加信息,密码"),
         {QStringLiteral("北京甲\"有限\",公司"), QStringLiteral("6222020200112233445"),
          QStringLiteral("建行西城支行"), QStringLiteral("1,234.50"), QStringLiteral("转账支票"),
          QStringLiteral("1"), QStringLiteral("货款"), QStringLiteral("第二批"), QString()}},
    };
    // For each case the table's header is checked, the log values are mapped into it, the password
    // slot must stay empty, and rowProblem must find nothing to report for the row.
    for (const auto& c : cases) {
        const hj::records::TaskTable& table = LogTasks::targetTable(c.target, c.targetType);
        EXPECT_EQ(table.header(), c.header);
        const QStringList values = LogTasks::taskValues(c.target, table, log);
        EXPECT_EQ(values, c.values) << c.header.toStdString();
        EXPECT_TRUE(values.at(table.indexOf(hj::records::TaskField::Password)).isEmpty());
        EXPECT_TRUE(table.rowProblem(values).isEmpty());
    }
}

TEST(LogTasks, VoidedRowsAndRowsOutsideTheRangeAreLeftOut) {
    // Rows are numbered from 1: row 2 carries the exact void mark, row 3 carries 取消作废, and row 5
    // carries the mark with a leading space.
    const hj::records::DataGrid grid =
        logGrid({logRow(QStringLiteral("1")), logRow(QStringLiteral("2"), QStringLiteral("作废")),
                 logRow(QStringLiteral("3"), QStringLiteral("取消作废")), logRow(QStringLiteral("4")),
                 logRow(QStringLiteral("5"), QStringLiteral(" 作废"))});
    const hj::records::TaskTable& table = LogTasks::targetTable(Target::Cheques, 0);
    // Only the exact mark voids a row.
    EXPECT_EQ(LogTasks::build(Target::Cheques, table, grid, 1, 5).size(), 4);
    EXPECT_EQ(LogTasks::build(Target::Cheques, table, grid, 2, 3).size(), 1);
    EXPECT_EQ(LogTasks::build(Target::Cheques, table, grid, 2, 2).size(), 0);
    EXPECT_EQ(LogTasks::build(Target::Cheques, table, grid, 4, 9).size(), 2);
}

// The link target offered: the linked kind's templates of the linking type, the log
// template's stored index when it selects one.
TEST(LogTasks, LinkCandidatesAndTheStoredIndex) {
    hj::test::ProgramDir dir;
    // The ini lists two cheque templates and three deposit-slip templates in order. Each template
    // file below records its 模版类型 and, for two of them, a stored link index.
    dir.write(
        QStringLiteral("Brevanta.ini"),
        QStringLiteral("[模版列表]\r\n支票类总数=2\r\n支票类1=转账甲\r\n支票类2=现金乙\r\n"
                       "进账单类总数=3\r\n进账单类1=付款丙\r\n进账单类2=收款丁\r\n进账单类3=付款戊\r\n"));
    for (const auto& [name, type, link] : {std::tuple{"转账甲", 0, "联动进账单索引=1"},
                                           {"现金乙", 1, ""},
                                           {"付款丙", 2, "联动转账支票索引=7"},
                                           {"收款丁", 3, ""},
                                           {"付款戊", 2, ""}}) {
        dir.write(
            QStringLiteral("票据模版/%1.ini").arg(QString::fromUtf8(name)),
            QStringLiteral("[选项设置]\r\n模版类型=%1\r\n%2\r\n").arg(type).arg(QString::fromUtf8(link)));
    }
    int index = -1;
    // 转账甲 is type 0. Its deposit-slip candidates are the two type-2 slips in list order, and the
    // type-3 收款丁 is left out. The stored index 1 selects the second candidate, 付款戊.
    EXPECT_EQ(LogTasks::linkCandidates(dir.path(), Target::DepositSlips, QStringLiteral("转账甲"), &index),
              QStringList({QStringLiteral("付款丙"), QStringLiteral("付款戊")}));
    EXPECT_EQ(index, 1);
    // An index past the list selects the first.
    EXPECT_EQ(LogTasks::linkCandidates(dir.path(), Target::Cheques, QStringLiteral("付款丙"), &index),
              QStringList({QStringLiteral("转账甲")}));
    EXPECT_EQ(index, 0);
    Target target{};
    // Model type 0 maps to deposit slips and model type 2 maps to cheques; the call returns true
    // and writes the target.
    EXPECT_TRUE(LogTasks::targetOfModelType(0, &target));
    EXPECT_EQ(target, Target::DepositSlips);
    EXPECT_TRUE(LogTasks::targetOfModelType(2, &target));
    EXPECT_EQ(target, Target::Cheques);
    // Any other model type, including a negative one, returns false.
    for (int other : {1, 3, 4, 6, -3}) {
        EXPECT_FALSE(LogTasks::targetOfModelType(other, &target)) << other;
    }
}
