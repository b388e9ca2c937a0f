/*
 * Checks the built-in layout table of each template kind, and what a first run in an empty program
 * folder writes from those tables. The kKinds table pairs each kind with its expected row count,
 * first and last item names, model type and a saved-file fixture, and both tests walk it in order.
 * The first test checks the tables alone: serial numbering, unique names, and that rows added to
 * older templates are rows of the default tables. The second drives TemplateList and
 * TemplateDocument through listing, loading, post-load handling, saving and reloading, then checks
 * that the program settings file is written in GBK.
 */
#include "templates/DefaultLayouts.h"
#include "TemplateTestSupport.h"
#include "platform/IniFile.h"
#include "templates/TemplateDocument.h"
#include "templates/TemplateList.h"

#include <QProcess>

using namespace hj::templates;

namespace {

// One expected outcome per kind: rows is the table's item count, firstItem and lastItem are the
// Name cells of rows 1 and rows, fixture is the file a saved default layout must equal byte for
// byte, and modelType is the value both the list and the loaded options report.
struct KindCase {
    ModelKind kind;
    const char* fixture;
    int rows;
    const char* firstItem;
    const char* lastItem;
    int modelType;
};

// Model types are given case by case, not derived from the kind (the endorsement kinds use -1 and
// -2), so each value is checked exactly as written here.
const KindCase kKinds[] = {
    {ModelKind::Cheque, "default-cheque.set", 20, "出票日期", "出票人全称", 0},
    {ModelKind::CashEndorsement, "default-cash-endorsement.set", 6, "被背书人", "背书日期", -1},
    {ModelKind::TransferEndorsement, "default-transfer-endorsement.set", 5, "附加信息", "背书日期", -2},
    {ModelKind::DepositSlip, "default-deposit-slip.set", 30, "凭证日期", "存根小写金额（分位）2", 2},
    {ModelKind::Wire, "default-wire.set", 21, "电汇日期", "加急标记", 4},
    {ModelKind::Entrust, "default-entrust.set", 36, "日期", "回执用途", 5},
    {ModelKind::Envelope, "default-envelope.set", 12, "收件单位邮编", "信函留言", 6},
    {ModelKind::Express, "default-express.set", 46, "寄件人姓名", "第3组标记4", 7},
    {ModelKind::RealTime, "default-realtime.set", 26, "签发日期", "存根银行本票申请功能", 8},
};

} // namespace

TEST(DefaultLayouts, RowCountsAndOrder) {
    for (const KindCase& c : kKinds) {
        const LayoutTable t = DefaultLayouts::table(c.kind);
        SCOPED_TRACE(ModelKinds::name(c.kind).toStdString());
        // ASSERT rather than EXPECT, so a wrong count stops the test before cell(c.rows, …) reads
        // a row the table may not have; rows are numbered from 1, so the last item sits at row
        // rows.
        ASSERT_EQ(t.itemCount(), c.rows);
        EXPECT_EQ(t.cell(1, LayoutColumn::Name), QString::fromUtf8(c.firstItem));
        EXPECT_EQ(t.cell(c.rows, LayoutColumn::Name), QString::fromUtf8(c.lastItem));
        for (int r = 1; r <= c.rows; ++r) {
            // The Serial column holds the row number as text, e.g. row 3 holds "3".
            EXPECT_EQ(t.cell(r, LayoutColumn::Serial), QString::number(r));
            // Names are the keys the layouts look items up by: no two alike.
            EXPECT_EQ(t.findRow(t.cell(r, LayoutColumn::Name)), r);
        }
    }
    // The rows older templates gain are the default tables' own rows.
    const LayoutTable cheque = DefaultLayouts::table(ModelKind::Cheque);
    // mid(1) drops the leading serial cell, so the comparison is with the bare row that
    // chequeStubWrapRow returns.
    EXPECT_EQ(cheque.row(cheque.findRow(QStringLiteral("存根收款人换行"))).mid(1),
              DefaultLayouts::chequeStubWrapRow());
    const LayoutTable entrust = DefaultLayouts::table(ModelKind::Entrust);
    ASSERT_EQ(DefaultLayouts::entrustReceiptRows().size(), 8);
    // With 36 rows in the Entrust table, rows 29 to 36 are its last eight, in the same order as
    // entrustReceiptRows.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(entrust.row(29 + i).mid(1), DefaultLayouts::entrustReceiptRows().at(i));
    }
    // Joining with commas compares the whole row as a single string.
    EXPECT_EQ(DefaultLayouts::chequeBankNumberRow().join(u','),
              QStringLiteral("行号,不打印,1540,480,500,0,10,黑体,是"));
}

// First run in an empty program folder: each kind gets its first template, whose saved
// layout is exactly the kind's table as the reference gives it.
TEST(DefaultLayouts, FirstTemplateOfEachKindSavesTheDefaultTable) {
    hj::test::ProgramDir dir;
    TemplateList list(dir.path());
    TemplateDocument doc(dir.path());
    for (const KindCase& c : kKinds) {
        const QString kindName = ModelKinds::name(c.kind);
        SCOPED_TRACE(kindName.toStdString());
        QStringList names;
        // On an empty folder, listing a kind yields exactly one name, the kind name followed by
        // 模版.
        ASSERT_TRUE(list.LoadModelList(c.kind, names)) << list.errorString().toStdString();
        const QString name = kindName + QStringLiteral("模版");
        ASSERT_EQ(names, QStringList{name});
        EXPECT_EQ(list.GetModelType(name), c.modelType);

        ASSERT_TRUE(doc.LoadModelLayout(name, c.kind)) << doc.errorString().toStdString();
        EXPECT_TRUE(doc.usesDefaultLayout());
        ModelOptions options;
        ASSERT_TRUE(doc.AfterModelLoad(options)) << doc.errorString().toStdString();
        EXPECT_FALSE(options.layoutUpgraded);
        EXPECT_EQ(options.modelType, c.modelType);
        // Nothing needed upgrading, so nothing was written yet.
        EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/") + name + QStringLiteral(".set")));

        // The saved .set must match the fixture byte for byte, so encoding and line endings are
        // checked too.
        ASSERT_TRUE(doc.SaveModelLayout(name)) << doc.errorString().toStdString();
        EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/") + name + QStringLiteral(".set")),
                  hj::test::ProgramDir::fixture(c.fixture));

        // A second load shows the saved table, numbered the same way.
        ASSERT_TRUE(doc.LoadModelLayout(name, c.kind));
        EXPECT_FALSE(doc.usesDefaultLayout());
        EXPECT_EQ(doc.layout(), DefaultLayouts::table(c.kind));
    }
    // Loading the lists again creates nothing more.
    for (const KindCase& c : kKinds) {
        QStringList names;
        ASSERT_TRUE(list.LoadModelList(c.kind, names));
        EXPECT_EQ(names.size(), 1);
    }

    // Brevanta.ini is GBK: iconv reads it as CP936, and the raw bytes are not UTF-8.
    const QString ini = dir.file(QStringLiteral("Brevanta.ini"));
    // iconv is started by name, so the test needs it on the PATH; it converts the file and prints
    // the result to standard output.
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP936"), QStringLiteral("-t"),
                                          QStringLiteral("UTF-8"), ini});
    // False here means iconv could not start or did not finish within 10 seconds.
    ASSERT_TRUE(iconv.waitForFinished(10000));
    ASSERT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    const QString converted = QString::fromUtf8(iconv.readAllStandardOutput());
    // The list section comes first, with CRLF line ends, and opens with the cheque kind's count
    // and single entry.
    EXPECT_TRUE(converted.startsWith(QStringLiteral("[模版列表]\r\n支票类总数=1\r\n支票类1=支票类模版\r\n")))
        << converted.toStdString();
    EXPECT_TRUE(converted.contains(QStringLiteral("实时通类1=实时通类模版\r\n")));
    EXPECT_FALSE(dir.bytes(QStringLiteral("Brevanta.ini")).contains(QStringLiteral("模版列表").toUtf8()));
}
