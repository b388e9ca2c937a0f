/*
 * Checks that template options written by `TemplateStore` land in the template's .ini under 票据模版,
 * and that `TemplateDocument` reads them back into `ModelOptions`. Loading takes two calls in
 * order, `LoadModelLayout` then `AfterModelLoad`. `optionValue` reads the file directly, so a test
 * can see what loading wrote back. The cases cover how each option kind is stored and how a
 * missing or foreign 模版类型 is replaced per kind. They also cover cheque and deposit-slip linking
 * through the `TemplateList`, the defaults of each kind, and the express mark groups. Sections in
 * Brevanta.ini take over some values from the template's own file.
 */
#include "TemplateTestSupport.h"
#include "platform/IniFile.h"
#include "templates/TemplateDocument.h"
#include "templates/TemplateList.h"
#include "templates/TemplateStore.h"

using namespace hj::templates;

namespace {

// A fresh document each call, so nothing carries over between loads; EXPECT rather than ASSERT
// lets the options still be returned after a failed load.
ModelOptions loadOptions(const hj::test::ProgramDir& dir, const QString& name, ModelKind kind) {
    TemplateDocument doc(dir.path());
    ModelOptions options;
    EXPECT_TRUE(doc.LoadModelLayout(name, kind)) << doc.errorString().toStdString();
    EXPECT_TRUE(doc.AfterModelLoad(options)) << doc.errorString().toStdString();
    return options;
}

// The "<missing>" default tells an absent key apart from one stored empty.
QString optionValue(const hj::test::ProgramDir& dir, const QString& name, const QString& key) {
    const hj::platform::IniFile ini(dir.file(QStringLiteral("票据模版/") + name + QStringLiteral(".ini")));
    return ini.readString(QStringLiteral("选项设置"), key, QStringLiteral("<missing>"));
}

} // namespace

TEST(WriteModelOption, Kinds) {
    hj::test::ProgramDir dir;
    TemplateStore store(dir.path());
    const QString t = QStringLiteral("工行");
    ASSERT_TRUE(store.WriteModelOption(t, 1, QStringLiteral("是否打印支票存根"), true));
    ASSERT_TRUE(store.WriteModelOption(t, 1, QStringLiteral("日期大写"), false));
    ASSERT_TRUE(store.WriteModelOption(t, 2, QStringLiteral("打印份数"), 0));
    ASSERT_TRUE(store.WriteModelOption(t, 2, QStringLiteral("电汇默认汇款方式"), -1));
    ASSERT_TRUE(
        store.WriteModelOption(t, 0, QStringLiteral("进账单类票据种类"), QStringLiteral("银行 本票")));
    // A line break in a text option must not split its line.
    ASSERT_TRUE(store.WriteModelOption(t, 0, QStringLiteral("第1组标记组名"), QStringLiteral("甲\r\n乙")));
    // Bools are stored as 1/0, keys stay in write order in one section, and the CRLF inside the
    // text value became one space.
    EXPECT_EQ(dir.text(QStringLiteral("票据模版/工行.ini")),
              QStringLiteral(
                  "[选项设置]\r\n是否打印支票存根=1\r\n日期大写=0\r\n打印份数=0\r\n电汇默认汇款方式=-1\r\n"
                  "进账单类票据种类=银行 本票\r\n第1组标记组名=甲 乙\r\n"));

    const QByteArray before = dir.bytes(QStringLiteral("票据模版/工行.ini"));
    // A kind outside 0, 1 and 2 still reports success but writes nothing, neither to an existing
    // file nor by creating a new one.
    for (int kind : {3, -1, 255}) {
        EXPECT_TRUE(store.WriteModelOption(t, kind, QStringLiteral("打印份数"), 9));
        EXPECT_TRUE(store.WriteModelOption(QStringLiteral("新"), kind, QStringLiteral("打印份数"), 9));
    }
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/工行.ini")), before);
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/新.ini")));

    // The text GBK cannot hold is refused and the file kept.
    EXPECT_FALSE(store.WriteModelOption(t, 0, QStringLiteral("快递单经办人"), QStringLiteral("😀")));
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("GBK")));
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/工行.ini")), before);
}

// A missing 模版类型 gets the kind's value and is written back to the file. A stored value the kind
// accepts is kept. Cheque accepts 0 and 1, and deposit slip accepts 2 and 3. Any other stored
// value is replaced, so Wire with "7" becomes 4 and Envelope with "-3" becomes 6.
TEST(ModelOptions, MissingTypeIsWrittenAsTheKinds) {
    hj::test::ProgramDir dir;
    const struct {
        ModelKind kind;
        const char* stored; // nullptr: no key
        int expected;
    } cases[] = {
        {ModelKind::Cheque, nullptr, 0},
        {ModelKind::Cheque, "1", 1},
        {ModelKind::DepositSlip, nullptr, 2},
        {ModelKind::DepositSlip, "3", 3},
        {ModelKind::CashEndorsement, "0", -1},
        {ModelKind::TransferEndorsement, nullptr, -2},
        {ModelKind::Wire, "7", 4},
        {ModelKind::Entrust, nullptr, 5},
        {ModelKind::Envelope, "-3", 6},
        {ModelKind::Express, "8", 7},
        {ModelKind::RealTime, nullptr, 8},
    };
    // Each case gets its own file name, t0, t1 and so on, so no case reads another's file.
    int i = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("t%1").arg(i++);
        // With no stored value no file is written at all, so the missing case also covers a
        // missing file.
        if (c.stored) {
            dir.write(QStringLiteral("票据模版/") + name + QStringLiteral(".ini"),
                      QStringLiteral("[选项设置]\r\n模版类型=%1\r\n").arg(QString::fromUtf8(c.stored)));
        }
        const ModelOptions o = loadOptions(dir, name, c.kind);
        EXPECT_EQ(o.modelType, c.expected) << name.toStdString();
        EXPECT_EQ(optionValue(dir, name, QStringLiteral("模版类型")), QString::number(c.expected))
            << name.toStdString();
    }
}

TEST(ModelOptions, ChequeAndDepositSlip) {
    hj::test::ProgramDir dir;
    TemplateList list(dir.path());
    // 付1 and 付2 are stored as type 2 below and 收1 as type 3; that is what decides which ones a
    // cheque may link to.
    ASSERT_TRUE(list.SaveModelList(ModelKind::DepositSlip,
                                   {QStringLiteral("付1"), QStringLiteral("收1"), QStringLiteral("付2")}));
    ASSERT_TRUE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("转"), QStringLiteral("现")}));
    dir.write(
        QStringLiteral("票据模版/付1.ini"),
        QStringLiteral("[选项设置]\r\n模版类型=2\r\n日期大写=1\r\n打印份数=3\r\n进账单类票据种类=银行本票\r\n"
                       "联动转账支票索引=1\r\n打印进账单存根=1\r\n"));
    dir.write(QStringLiteral("票据模版/收1.ini"),
              QStringLiteral("[选项设置]\r\n模版类型=3\r\n进账单类票据种类=3\r\n"));
    dir.write(QStringLiteral("票据模版/付2.ini"), QStringLiteral("[选项设置]\r\n模版类型=2\r\n"));
    dir.write(
        QStringLiteral("票据模版/转.ini"),
        QStringLiteral(
            "[选项设置]\r\n模版类型=0\r\n默认本单位索引=4\r\n联动进账单索引=1\r\n是否打印支票存根=0\r\n"));
    dir.write(QStringLiteral("票据模版/现.ini"), QStringLiteral("[选项设置]\r\n模版类型=1\r\n"));
    // Appends sections named after two templates; the same keys then come from different files for
    // a cheque and for a deposit slip.
    dir.write(QStringLiteral("Brevanta.ini"),
              dir.text(QStringLiteral("Brevanta.ini")) +
                  QStringLiteral("[转]\r\n票据号码=00012345\r\n默认本单位索引=9\r\n"
                                 "[付1]\r\n票据号码=77\r\n默认本单位索引=2\r\n"));

    ModelOptions o = loadOptions(dir, QStringLiteral("转"), ModelKind::Cheque);
    EXPECT_EQ(o.modelType, 0);
    EXPECT_EQ(o.defaultOwnUnit, 4); // a cheque's lives in its own settings file
    // The number is parsed from Brevanta.ini, so "00012345" gives 12345, while the text keeps its
    // leading zeros.
    EXPECT_EQ(o.billNumber, 12345);
    EXPECT_EQ(o.billNumberText, QStringLiteral("00012345"));
    EXPECT_EQ(o.cheque.linkedDepositSlip, 1);
    EXPECT_FALSE(o.cheque.printStub);
    // Only the type-2 slips are offered to the type-0 cheque; 收1 of type 3 is left out.
    EXPECT_EQ(o.cheque.linkCandidates, (QStringList{QStringLiteral("付1"), QStringLiteral("付2")}));

    // With no keys, the stub defaults to printed; with no Brevanta.ini section, the bill number
    // text is "0".
    o = loadOptions(dir, QStringLiteral("现"), ModelKind::Cheque);
    EXPECT_TRUE(o.cheque.printStub);
    EXPECT_TRUE(o.cheque.linkCandidates.isEmpty());
    EXPECT_EQ(o.billNumberText, QStringLiteral("0"));

    o = loadOptions(dir, QStringLiteral("付1"), ModelKind::DepositSlip);
    // Unlike the cheque, the deposit slip takes its default unit from Brevanta.ini.
    EXPECT_EQ(o.defaultOwnUnit, 2);
    EXPECT_EQ(o.billNumber, 77);
    EXPECT_TRUE(o.depositSlip.dateInCapitals);
    EXPECT_FALSE(o.depositSlip.stubDateInCapitals);
    EXPECT_EQ(o.depositSlip.copies, 3);
    EXPECT_TRUE(o.depositSlip.printStub);
    EXPECT_EQ(o.depositSlip.billKind, 2); // stored as the combo's text
    EXPECT_EQ(o.depositSlip.linkedCheque, 1);
    EXPECT_EQ(o.depositSlip.linkCandidates, QStringList{QStringLiteral("转")});

    // Here the bill kind is stored as a number and read as it is; copies default to 1 when the key
    // is absent.
    o = loadOptions(dir, QStringLiteral("收1"), ModelKind::DepositSlip);
    EXPECT_EQ(o.depositSlip.billKind, 3);
    EXPECT_EQ(o.depositSlip.copies, 1);
    EXPECT_TRUE(o.depositSlip.linkCandidates.isEmpty());
}

// No files exist yet, so every value below is a per-kind default.
TEST(ModelOptions, WireEntrustEnvelopeDefaultsAndStored) {
    hj::test::ProgramDir dir;
    ModelOptions o = loadOptions(dir, QStringLiteral("电汇"), ModelKind::Wire);
    EXPECT_FALSE(o.wire.dateInCapitals);
    EXPECT_EQ(o.wire.copies, 1);
    EXPECT_TRUE(o.wire.splitBank);
    EXPECT_FALSE(o.wire.bankNumberToExtraInfo);
    EXPECT_EQ(o.wire.defaultRemitMethod, 0);
    o = loadOptions(dir, QStringLiteral("委托"), ModelKind::Entrust);
    EXPECT_FALSE(o.entrust.splitBank);
    EXPECT_EQ(o.entrust.defaultRemitMethod, 2);
    EXPECT_EQ(o.entrust.defaultBusinessKind, 0);
    EXPECT_FALSE(loadOptions(dir, QStringLiteral("信封"), ModelKind::Envelope).envelope.useMessage);

    // Writes through the store, then reloads to see that each stored value beats its default.
    TemplateStore store(dir.path());
    ASSERT_TRUE(store.WriteModelOption(QStringLiteral("电汇"), 1, QStringLiteral("分割打印银行"), false));
    ASSERT_TRUE(
        store.WriteModelOption(QStringLiteral("电汇"), 1, QStringLiteral("行号填写到附加信息"), true));
    ASSERT_TRUE(store.WriteModelOption(QStringLiteral("电汇"), 2, QStringLiteral("电汇默认汇款方式"), 1));
    ASSERT_TRUE(store.WriteModelOption(QStringLiteral("委托"), 2, QStringLiteral("默认业务类型"), 3));
    ASSERT_TRUE(store.WriteModelOption(QStringLiteral("委托"), 1, QStringLiteral("附加打印回执联"), true));
    ASSERT_TRUE(store.WriteModelOption(QStringLiteral("信封"), 1, QStringLiteral("使用留言"), true));
    ASSERT_TRUE(store.writeDefaultOwnUnit(QStringLiteral("信封"), 6));
    o = loadOptions(dir, QStringLiteral("电汇"), ModelKind::Wire);
    EXPECT_FALSE(o.wire.splitBank);
    EXPECT_TRUE(o.wire.bankNumberToExtraInfo);
    EXPECT_EQ(o.wire.defaultRemitMethod, 1);
    o = loadOptions(dir, QStringLiteral("委托"), ModelKind::Entrust);
    EXPECT_EQ(o.entrust.defaultBusinessKind, 3);
    EXPECT_TRUE(o.entrust.printReceipt);
    o = loadOptions(dir, QStringLiteral("信封"), ModelKind::Envelope);
    EXPECT_TRUE(o.envelope.useMessage);
    EXPECT_EQ(o.defaultOwnUnit, 6);
}

// Default mark names run on across groups: two in the first, three in the second, four in the
// third, ending at 标记9.
TEST(ModelOptions, ExpressMarkGroupsAndHandler) {
    hj::test::ProgramDir dir;
    ModelOptions o = loadOptions(dir, QStringLiteral("快递"), ModelKind::Express);
    const ExpressOptions& d = o.express;
    EXPECT_EQ(d.groups[0].caption, QStringLiteral("第1组标记"));
    EXPECT_EQ(d.groups[0].marks, (QStringList{QStringLiteral("标记1"), QStringLiteral("标记2")}));
    EXPECT_EQ(d.groups[1].marks,
              (QStringList{QStringLiteral("标记3"), QStringLiteral("标记4"), QStringLiteral("标记5")}));
    EXPECT_EQ(d.groups[2].marks.size(), 4);
    EXPECT_EQ(d.groups[2].marks.last(), QStringLiteral("标记9"));
    EXPECT_EQ(d.groups[2].firstBox, 6);
    EXPECT_EQ(d.groups[2].boxTag(4), 34);
    // One character per mark, so the third group's four marks give four zeros.
    EXPECT_EQ(d.groups[2].lastTicked, QStringLiteral("0000"));
    EXPECT_FALSE(d.groups[2].isTicked(1));
    EXPECT_TRUE(d.handler.isEmpty());
    EXPECT_EQ(o.billNumberText, QStringLiteral("0"));

    // The key for the last ticks carries a leading space yet is still read. Only mark 2 of group 2
    // is renamed; the others keep their defaults.
    dir.write(QStringLiteral("票据模版/快递.ini"),
              QStringLiteral("[选项设置]\r\n模版类型=7\r\n第2组标记组名=付款方式\r\n第2组标记勾选项互斥=1\r\n"
                             "第2组标记2=到付\r\n 第2组标记最后设置=010\r\n日期打印格式=2\r\n"
                             "分隔打印收件单位地址=1\r\n快递单经办人=旧经办人\r\n"));
    o = loadOptions(dir, QStringLiteral("快递"), ModelKind::Express);
    const ExpressMarkGroup& g = o.express.groups[1];
    EXPECT_EQ(g.caption, QStringLiteral("付款方式"));
    EXPECT_EQ(g.mode, 1);
    EXPECT_EQ(g.marks,
              (QStringList{QStringLiteral("标记3"), QStringLiteral("到付"), QStringLiteral("标记5")}));
    // `isTicked` counts from 1: in "010" the second character is '1', so mark 2 is ticked and mark
    // 1 is not.
    EXPECT_FALSE(g.isTicked(1));
    EXPECT_TRUE(g.isTicked(2));
    EXPECT_EQ(o.express.dateStyle, 2);
    EXPECT_TRUE(o.express.splitReceiverAddress);
    // Only the receiver's address split is stored; the sender's stays at its false default.
    EXPECT_FALSE(o.express.splitSenderAddress);
    EXPECT_EQ(o.express.handler, QStringLiteral("旧经办人"));

    // The page keeps the handler and the waybill number in Brevanta.ini.
    dir.write(QStringLiteral("Brevanta.ini"),
              QStringLiteral("[快递]\r\n快递单经办人=张三\r\n票据号码=EA012345678CN\r\n"));
    // The handler in Brevanta.ini wins over the one in the template file. A waybill number that is
    // not numeric keeps its text, but `billNumber` is 0.
    o = loadOptions(dir, QStringLiteral("快递"), ModelKind::Express);
    EXPECT_EQ(o.express.handler, QStringLiteral("张三"));
    EXPECT_EQ(o.billNumberText, QStringLiteral("EA012345678CN"));
    EXPECT_EQ(o.billNumber, 0);
}
