/*
 * Exercises TemplateList, which keeps each kind's template names in the program's ini file under
 * [模版列表], as a kind-name-plus-总数 count key and numbered name keys. It also covers some of
 * TemplateStore's per-template writes. The checks look at stale keys, filtering by the 模版类型 in
 * each template's own .ini, failures that must change nothing, stored counts larger than the names
 * there, reserved section names, and the paper a kind's first template gets. Each test uses a
 * fresh ProgramDir and reads results back through IniFile or the list.
 */
#include "templates/TemplateList.h"
#include "TemplateTestSupport.h"
#include "platform/IniFile.h"
#include "platform/print/PrintBackend.h"
#include "templates/DefaultLayouts.h"
#include "templates/TemplatePrinter.h"

using namespace hj::templates;
using hj::platform::IniFile;

TEST(TemplateList, SavedShorterLosesStaleKeys) {
    hj::test::ProgramDir dir;
    TemplateList list(dir.path());
    // The assertions show the key names: the kind's name followed by 总数 for the count, and by 1, 2
    // and so on for each name.
    const QStringList three = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    ASSERT_TRUE(list.SaveModelList(ModelKind::Wire, three));
    ASSERT_TRUE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("支票一")}));
    QStringList names;
    ASSERT_TRUE(list.LoadModelList(ModelKind::Wire, names));
    EXPECT_EQ(names, three);

    // Saving two names where three were stored must delete the third numbered key, not just lower
    // the count.
    ASSERT_TRUE(list.SaveModelList(ModelKind::Wire, {QStringLiteral("丙"), QStringLiteral("甲")}));
    const IniFile ini(dir.file(QStringLiteral("Brevanta.ini")));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("模版列表"), QStringLiteral("普通电汇类3")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("模版列表"), QStringLiteral("普通电汇类总数"), 0), 2);
    EXPECT_EQ(list.readModelList(ModelKind::Wire), (QStringList{QStringLiteral("丙"), QStringLiteral("甲")}));
    // Another kind's keys stay.
    EXPECT_EQ(list.readModelList(ModelKind::Cheque), QStringList{QStringLiteral("支票一")});
    // Three names in all: two wire templates and one cheque.
    EXPECT_EQ(list.allTemplateNames().size(), 3);
}

TEST(TemplateList, KeysPastTheCountGoToo) {
    hj::test::ProgramDir dir;
    // The count says 1, yet 信封类2 is there, and it must be replaced. 信封类类 does not end in a number,
    // so it is no list key and stays.
    dir.write(QStringLiteral("Brevanta.ini"), QStringLiteral("[模版列表]\r\n信封类总数=1\r\n信封类1=a\r\n"
                                                             "信封类2=stale\r\n信封类类=keep\r\n"));
    TemplateList list(dir.path());
    ASSERT_TRUE(list.SaveModelList(ModelKind::Envelope, {QStringLiteral("a"), QStringLiteral("b")}));
    // The expected text fixes the order: the count, then the kept key, then the names.
    EXPECT_EQ(dir.text(QStringLiteral("Brevanta.ini")),
              QStringLiteral("[模版列表]\r\n信封类总数=2\r\n信封类类=keep\r\n信封类1=a\r\n信封类2=b\r\n"));
}

TEST(TemplateList, FilterModelsByType) {
    hj::test::ProgramDir dir;
    dir.write(QStringLiteral("票据模版/转账.ini"), QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
    dir.write(QStringLiteral("票据模版/现金.ini"), QStringLiteral("[选项设置]\r\n模版类型=1\r\n"));
    dir.write(QStringLiteral("票据模版/付款.ini"), QStringLiteral("[选项设置]\r\n模版类型=2\r\n"));
    dir.write(QStringLiteral("票据模版/收款.ini"), QStringLiteral("[选项设置]\r\n模版类型=3\r\n"));
    dir.write(QStringLiteral("票据模版/转账2.ini"), QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
    TemplateList list(dir.path());
    // 无文件 has no .ini, so it is listed only under kModelTypeMissing.
    const QStringList cheques = {QStringLiteral("转账"), QStringLiteral("现金"), QStringLiteral("转账2"),
                                 QStringLiteral("无文件")};
    EXPECT_EQ(list.FilterModelsByType(cheques, 0),
              (QStringList{QStringLiteral("转账"), QStringLiteral("转账2")}));
    // Type 2 selects 付款 and not 收款, whose file says 3.
    EXPECT_EQ(list.FilterModelsByType({QStringLiteral("付款"), QStringLiteral("收款")}, 2),
              QStringList{QStringLiteral("付款")});
    EXPECT_EQ(list.FilterModelsByType(cheques, kModelTypeMissing), QStringList{QStringLiteral("无文件")});
    // The type is read from 模版类型 in the template's own .ini.
    EXPECT_EQ(list.GetModelType(QStringLiteral("收款")), 3);
}

TEST(TemplateList, UnreadableSettingsFileChangesNothing) {
    hj::test::ProgramDir dir;
    // A folder where the settings file should be cannot be read as one.
    QDir().mkpath(dir.file(QStringLiteral("Brevanta.ini")));
    TemplateList list(dir.path());
    QStringList names = {QStringLiteral("old")};
    // A failed load still empties the output list, so the old entry does not survive.
    EXPECT_FALSE(list.LoadModelList(ModelKind::Cheque, names));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(list.errorString().contains(QStringLiteral("Brevanta.ini")))
        << list.errorString().toStdString();
    EXPECT_FALSE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("x")}));
    // The failed save stops before the 票据模版 folder is made.
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版")));
}

TEST(TemplateList, NameGbkCannotHoldIsRefusedWhole) {
    hj::test::ProgramDir dir;
    TemplateList list(dir.path());
    ASSERT_TRUE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("a")}));
    const QByteArray before = dir.bytes(QStringLiteral("Brevanta.ini"));
    // The whole list is refused when one name cannot be encoded. The valid name b is not written
    // either, and the file stays byte-identical.
    EXPECT_FALSE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("b"), QStringLiteral("😀")}));
    EXPECT_TRUE(list.errorString().contains(QStringLiteral("GBK")));
    EXPECT_EQ(dir.bytes(QStringLiteral("Brevanta.ini")), before);
}

// A stored count is bounded by the names actually there: 2^31-1 once made start-up spin
// for half a minute and abort; now it reads the names there and says so.
TEST(TemplateList, CountsPastTheNamesThereAreBoundedWithANotice) {
    struct Case {
        const char* count;
        QStringList names;
        bool notice;
    };
    // A count past the names there, or a negative count, reads only the keys that exist and sets a
    // notice quoting the stored count. A count that matches gives no notice.
    const Case cases[] = {
        {"2147483647", {QStringLiteral("a"), QStringLiteral("b")}, true},
        {"-2147483648", {}, true},
        {"2", {QStringLiteral("a"), QStringLiteral("b")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        hj::test::ProgramDir dir;
        dir.write(QStringLiteral("Brevanta.ini"),
                  QStringLiteral("[模版列表]\r\n信封类总数=%1\r\n信封类1=a\r\n信封类2=b\r\n")
                      .arg(QLatin1String(c.count)));
        TemplateList list(dir.path());
        QStringList names;
        list.LoadModelList(ModelKind::Envelope, names);
        EXPECT_EQ(names.mid(0, c.names.size()), c.names);
        EXPECT_EQ(!list.notice().isEmpty(), c.notice) << list.notice().toStdString();
        if (c.notice) {
            EXPECT_TRUE(list.notice().contains(QLatin1String(c.count)));
        }
        // allTemplateNames is bounded the same way: it never returns more than the names really
        // stored.
        EXPECT_LE(list.allTemplateNames().size(), 3);
        // A save afterwards writes a count that matches the names again.
        ASSERT_TRUE(list.SaveModelList(ModelKind::Envelope, {QStringLiteral("a")}));
        EXPECT_EQ(list.readModelList(ModelKind::Envelope), QStringList{QStringLiteral("a")});
    }
}

// The program's own sections are no template: writeBillNumber("Main") wrote into [Main].
TEST(TemplateStore, ReservedNamesAreRefusedAtEveryEntryPoint) {
    // " main " is refused like Main, so reserved names are matched after trimming and without
    // regard to case.
    for (const QString& name : {QStringLiteral("Main"), QStringLiteral(" main "), QStringLiteral("模版列表"),
                                QStringLiteral("显示隐藏列")}) {
        SCOPED_TRACE(name.toStdString());
        hj::test::ProgramDir dir;
        const QString before = QStringLiteral("[Main]\r\n票据号码=7\r\n默认本单位索引=2\r\n");
        dir.write(QStringLiteral("Brevanta.ini"), before);
        TemplateStore store(dir.path());
        EXPECT_FALSE(store.writeBillNumber(name, QStringLiteral("5")));
        EXPECT_TRUE(store.errorString().contains(QStringLiteral("保留的名称")));
        EXPECT_FALSE(store.writeDefaultOwnUnit(name, 3));
        EXPECT_FALSE(store.writePartyMarker(name, QStringLiteral("付款人"), false));
        EXPECT_FALSE(store.savePrintSettings(name, PrintSettings{}));
        EXPECT_FALSE(
            store.WriteModelOption(name, TemplateStore::OptionInteger, QStringLiteral("模版类型"), 1));
        // Readers of a reserved name return 0 rather than the [Main] values 7 and 2.
        EXPECT_EQ(store.readBillNumber(name), 0);
        EXPECT_EQ(store.readDefaultOwnUnit(name), 0);
        EXPECT_EQ(dir.text(QStringLiteral("Brevanta.ini")), before);
        // No per-template file appears under the trimmed name.
        EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/") + name.trimmed() + QStringLiteral(".ini")));
    }
}

// A kind's first template prints on its own paper, written in the template's [打印设置];
// templates that are stored already, listed or with files of their own, are not rewritten.
TEST(TemplateList, TheFirstTemplateOfAKindGetsItsOwnPaperAndStoredOnesAreLeftAlone) {
    hj::test::ProgramDir dir;
    // Listed, with a settings file that names no paper: it keeps printing as it did.
    dir.write(QStringLiteral("Brevanta.ini"),
              QStringLiteral("[模版列表]\r\n实时通类总数=1\r\n实时通类1=老模版\r\n"));
    // 老模版 is listed under 实时通类, and its .ini has no [打印设置]. It must not gain a paper.
    dir.write(QStringLiteral("票据模版/老模版.ini"), QStringLiteral("[选项设置]\r\n模版类型=8\r\n"));
    // Not listed, but with a layout of its own, or a stored paper: their paper stays (the
    // kind's first template gets its 模版类型 all the same).
    dir.write(QStringLiteral("票据模版/进账单类模版.set"),
              QStringLiteral(",凭证日期,打印,700,125,0,65,9,黑体,是"));
    dir.write(QStringLiteral("票据模版/普通电汇类模版.ini"), QStringLiteral("[打印设置]\r\n纸张尺寸=1\r\n"));
    // These files' bytes are taken before any list is loaded.
    const QStringList kept = {QStringLiteral("票据模版/老模版.ini"),
                              QStringLiteral("票据模版/进账单类模版.set")};
    QList<QByteArray> before;
    for (const QString& f : kept) {
        before.append(dir.bytes(f));
    }

    TemplateList list(dir.path());
    QStringList names;
    // Loading each kind's list is the only action here, so it is what writes the first template of
    // every kind.
    for (int k = 0; k < kModelKindCount; ++k) {
        ASSERT_TRUE(list.LoadModelList(ModelKind(k), names)) << list.errorString().toStdString();
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(dir.bytes(kept[i]), before[i]) << kept[i].toStdString();
    }
    // 进账单类模版 had only a layout, so its new .ini gets no [打印设置].
    EXPECT_FALSE(IniFile(dir.file(QStringLiteral("票据模版/进账单类模版.ini")))
                     .hasSection(QStringLiteral("打印设置")));
    const IniFile wire(dir.file(QStringLiteral("票据模版/普通电汇类模版.ini")));
    // 普通电汇类模版 keeps its stored 纸张尺寸=1, and nothing else is added to its [打印设置]. It still gains
    // 模版类型 4.
    EXPECT_EQ(wire.keys(QStringLiteral("打印设置")), QStringList{QStringLiteral("纸张尺寸")});
    EXPECT_EQ(wire.readInteger(QStringLiteral("打印设置"), QStringLiteral("纸张尺寸"), -1), 1);
    EXPECT_EQ(wire.readInteger(QStringLiteral("选项设置"), QStringLiteral("模版类型"), -1), 4);

    // Each of these kinds had no stored template. Its new one gets 进纸方向 0, 纸张尺寸 3 and 其他纸张索引 set
    // to the paper taken from the kind's default layout.
    for (ModelKind kind : {ModelKind::Cheque, ModelKind::CashEndorsement, ModelKind::TransferEndorsement,
                           ModelKind::Entrust, ModelKind::Envelope, ModelKind::Express}) {
        const QString name = ModelKinds::name(kind) + QStringLiteral("模版");
        SCOPED_TRACE(name.toStdString());
        const IniFile ini(dir.file(QStringLiteral("票据模版/") + name + QStringLiteral(".ini")));
        EXPECT_EQ(ini.readInteger(QStringLiteral("打印设置"), QStringLiteral("进纸方向"), -1), 0);
        EXPECT_EQ(ini.readInteger(QStringLiteral("打印设置"), QStringLiteral("纸张尺寸"), -1), 3);
        EXPECT_EQ(ini.readString(QStringLiteral("打印设置"), QStringLiteral("其他纸张索引")),
                  hj::platform::print::userPaper(OwnPaperSize(DefaultLayouts::table(kind))).text());
        // Only the paper: the other keys read their defaults.
        EXPECT_EQ(ini.keys(QStringLiteral("打印设置")).size(), 3);
        // The new template's type is the kind's first model type.
        EXPECT_EQ(list.GetModelType(name), ModelKinds::firstModelType(kind));
    }
}
