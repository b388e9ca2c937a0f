#include "templates/TemplateList.h"
#include "TemplateTestSupport.h"
#include "platform/IniFile.h"

using namespace hj::templates;
using hj::platform::IniFile;

TEST(TemplateList, SavedShorterLosesStaleKeys) {
    hj::test::ProgramDir dir;
    TemplateList list(dir.path());
    const QStringList three = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    ASSERT_TRUE(list.SaveModelList(ModelKind::Wire, three));
    ASSERT_TRUE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("支票一")}));
    QStringList names;
    ASSERT_TRUE(list.LoadModelList(ModelKind::Wire, names));
    EXPECT_EQ(names, three);

    ASSERT_TRUE(list.SaveModelList(ModelKind::Wire, {QStringLiteral("丙"), QStringLiteral("甲")}));
    const IniFile ini(dir.file(QStringLiteral("Brevanta.ini")));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("模版列表"), QStringLiteral("普通电汇类3")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("模版列表"), QStringLiteral("普通电汇类总数"), 0), 2);
    EXPECT_EQ(list.readModelList(ModelKind::Wire), (QStringList{QStringLiteral("丙"), QStringLiteral("甲")}));
    // Another kind's keys stay.
    EXPECT_EQ(list.readModelList(ModelKind::Cheque), QStringList{QStringLiteral("支票一")});
    EXPECT_EQ(list.allTemplateNames().size(), 3);
}

TEST(TemplateList, KeysPastTheCountGoToo) {
    hj::test::ProgramDir dir;
    dir.write(QStringLiteral("Brevanta.ini"), QStringLiteral("[模版列表]\r\n信封类总数=1\r\n信封类1=a\r\n"
                                                             "信封类2=stale\r\n信封类类=keep\r\n"));
    TemplateList list(dir.path());
    ASSERT_TRUE(list.SaveModelList(ModelKind::Envelope, {QStringLiteral("a"), QStringLiteral("b")}));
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
    const QStringList cheques = {QStringLiteral("转账"), QStringLiteral("现金"), QStringLiteral("转账2"),
                                 QStringLiteral("无文件")};
    EXPECT_EQ(list.FilterModelsByType(cheques, 0),
              (QStringList{QStringLiteral("转账"), QStringLiteral("转账2")}));
    EXPECT_EQ(list.FilterModelsByType({QStringLiteral("付款"), QStringLiteral("收款")}, 2),
              QStringList{QStringLiteral("付款")});
    EXPECT_EQ(list.FilterModelsByType(cheques, kModelTypeMissing), QStringList{QStringLiteral("无文件")});
    EXPECT_EQ(list.GetModelType(QStringLiteral("收款")), 3);
}

TEST(TemplateList, UnreadableSettingsFileChangesNothing) {
    hj::test::ProgramDir dir;
    // A folder where the settings file should be cannot be read as one.
    QDir().mkpath(dir.file(QStringLiteral("Brevanta.ini")));
    TemplateList list(dir.path());
    QStringList names = {QStringLiteral("old")};
    EXPECT_FALSE(list.LoadModelList(ModelKind::Cheque, names));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(list.errorString().contains(QStringLiteral("Brevanta.ini")))
        << list.errorString().toStdString();
    EXPECT_FALSE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("x")}));
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版")));
}

TEST(TemplateList, NameGbkCannotHoldIsRefusedWhole) {
    hj::test::ProgramDir dir;
    TemplateList list(dir.path());
    ASSERT_TRUE(list.SaveModelList(ModelKind::Cheque, {QStringLiteral("a")}));
    const QByteArray before = dir.bytes(QStringLiteral("Brevanta.ini"));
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
        EXPECT_LE(list.allTemplateNames().size(), 3);
        ASSERT_TRUE(list.SaveModelList(ModelKind::Envelope, {QStringLiteral("a")}));
        EXPECT_EQ(list.readModelList(ModelKind::Envelope), QStringList{QStringLiteral("a")});
    }
}

// The program's own sections are no template: writeBillNumber("Main") wrote into [Main].
TEST(TemplateStore, ReservedNamesAreRefusedAtEveryEntryPoint) {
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
        EXPECT_EQ(store.readBillNumber(name), 0);
        EXPECT_EQ(store.readDefaultOwnUnit(name), 0);
        EXPECT_EQ(dir.text(QStringLiteral("Brevanta.ini")), before);
        EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/") + name.trimmed() + QStringLiteral(".ini")));
    }
}
