/*
 * Drives PrintPositionModel against a fake print backend and a prepared program folder. Each test
 * starts with the cheque kind selected and template A loaded, then calls the model to add, copy,
 * rename, delete, export and import templates, edit layout cells and offsets, and choose printers
 * and papers. The checks look past the model to the files it leaves: the stored template list,
 * each template's .set, .ini and picture, read back through TemplateList and IniFile. Offset and
 * cell edits stay in memory until saveTemplate or an operation that writes the template's files.
 */
#include "templates/PrintPositionModel.h"
#include "TemplateTestSupport.h"
#include "platform/IniFile.h"
#include "support/FakePrintBackend.h"
#include "templates/DefaultLayouts.h"
#include "templates/TemplatePrinter.h"

using namespace hj::templates;
using hj::platform::IniFile;
using hj::platform::print::PaperEntry;
using hj::platform::print::userPaper;

namespace {

// A program folder with two cheque templates, A (cash cheque, offsets 5/-3, a picture)
// and B, and one deposit slip.
class PrintPositionModelTest : public ::testing::Test {
protected:
    // Two printers: HJ_PDF, the default, lists A4 twice under number 9 and a 241x93 mm paper under
    // 257, while 票据打印机 has only A4. Sizes are in tenths of a millimetre, so 2100x2970 is A4.
    void SetUp() override {
        m_backend.addPrinter({QStringLiteral("HJ_PDF"),
                              {PaperEntry{9, QStringLiteral("A4"), {2100, 2970}},
                               PaperEntry{257, QStringLiteral("支票 241x93mm"), {2410, 930}},
                               PaperEntry{9, QStringLiteral("A4 again"), {2100, 2970}}},
                              std::nullopt});
        m_backend.addPrinter({QStringLiteral("票据打印机"),
                              {PaperEntry{9, QStringLiteral("A4"), {2100, 2970}}},
                              std::nullopt});
        m_backend.setDefaultPrinter(QStringLiteral("HJ_PDF"));
        // The program list holds A and B as cheques and 进账 as a deposit slip, and gives A a
        // section of its own, used by the rename test.
        m_dir.write(QStringLiteral("Brevanta.ini"),
                    QStringLiteral("[模版列表]\r\n支票类总数=2\r\n支票类1=A\r\n支票类2=B\r\n"
                                   "进账单类总数=1\r\n进账单类1=进账\r\n"
                                   "[A]\r\n票据号码=123\r\n"));
        m_dir.write(
            QStringLiteral("票据模版/A.ini"),
            QStringLiteral("[打印设置]\r\n左右整体偏移=5\r\n上下整体偏移=-3\r\n打印机名称=票据打印机\r\n"
                           "背景图片文件名=A.jpg\r\n[选项设置]\r\n模版类型=1\r\n"));
        m_dir.writeBytes(QStringLiteral("票据模版/A.jpg"), QByteArray("picture of A"));
        // Only A has a .set file and a picture; B and 进账 have just an options .ini.
        m_dir.write(QStringLiteral("票据模版/A.set"), DefaultLayouts::lines(ModelKind::Cheque).join("\r\n"));
        m_dir.write(QStringLiteral("票据模版/B.ini"), QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
        m_dir.write(QStringLiteral("票据模版/进账.ini"), QStringLiteral("[选项设置]\r\n模版类型=2\r\n"));
        // selectKind loads the first listed cheque template, A; every test relies on that starting
        // point.
        model = std::make_unique<PrintPositionModel>(m_dir.path(), m_backend);
        ASSERT_TRUE(model->selectKind(ModelKind::Cheque)) << err();
    }

    std::string err() const { return model->errorString().toStdString(); }
    // A fresh TemplateList reads the kind's list from disk, so this shows what was written rather
    // than the model's in-memory names.
    QStringList storedList(ModelKind kind) const { return TemplateList(m_dir.path()).readModelList(kind); }
    // Returns "<missing>" when the key is absent, so tests can tell an absent key from an empty
    // value.
    QString ini(const QString& file, const QString& section, const QString& key) const {
        return IniFile(m_dir.file(file)).readString(section, key, QStringLiteral("<missing>"));
    }

    hj::test::ProgramDir m_dir;
    hj::test::FakePrintBackend m_backend;
    std::unique_ptr<PrintPositionModel> model;
};

} // namespace

TEST_F(PrintPositionModelTest, NewNamesAreCheckedAgainstEveryKindAndExistingFiles) {
    // A .set with no list entry: the name is taken by files alone.
    m_dir.write(QStringLiteral("票据模版/孤儿.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    struct Case {
        const char* typed;
        bool accepted;
    } cases[] = {
        {"", false},         {"   ", false}, {"a/b", false}, {"a:b", false},
        {"..", false},       {"A", false},   {"b", false},   {"进账", false}, // in another kind's list
        {"孤儿", false},                                                      // files of that name exist
        {"  新支票 ", true},
    };
    for (const Case& c : cases) {
        QString name;
        // Names are refused when empty or blank, when they hold path characters or are "..", when
        // any kind's list has them regardless of case ("b" against B, "进账" from the deposit
        // slips), or when files of that name exist.
        EXPECT_EQ(model->checkNewName(QString::fromUtf8(c.typed), name), c.accepted) << c.typed;
        if (!c.accepted) {
            // Every refusal uses the same message prefix.
            EXPECT_TRUE(model->errorString().startsWith(QStringLiteral("输入的名称不合适")))
                << c.typed << err();
        }
    }

    // Surrounding spaces are trimmed; the new template goes to the end of the list, is written to
    // the stored list and becomes the selection.
    ASSERT_TRUE(model->addTemplate(QStringLiteral("  新支票 "), false)) << err();
    EXPECT_EQ(model->names(), (QStringList{"A", "B", "新支票"}));
    EXPECT_EQ(storedList(ModelKind::Cheque), model->names());
    EXPECT_EQ(model->selectedName(), QStringLiteral("新支票"));
    EXPECT_EQ(model->document().name(), QStringLiteral("新支票"));
    EXPECT_TRUE(model->document().usesDefaultLayout());
    // A new template that is not a copy keeps the default layout in memory and gets no .set until
    // saved.
    EXPECT_FALSE(m_dir.exists(QStringLiteral("票据模版/新支票.set")));
    // With three cheque templates listed, the proposal ends in 4; for a copy the prefix is the
    // current template's name instead (see A模版3 below, with two listed).
    EXPECT_EQ(model->proposedName(false), QStringLiteral("支票类模版4"));
}

// A new template prints on its own paper, which holds its default table; B, stored
// without a paper, keeps printing on A4 as before.
TEST_F(PrintPositionModelTest, ANewTemplateGetsItsOwnPaperAndStoredOnesKeepTheirs) {
    // B's bytes are kept to show that selecting B later does not rewrite its .ini.
    const QByteArray storedB = m_dir.bytes(QStringLiteral("票据模版/B.ini"));
    ASSERT_TRUE(model->addTemplate(QStringLiteral("新支票"), false)) << err();
    // OwnPaperSize derives a paper size from the layout table; userPaper gives the entry text that
    // the paper list shows for it.
    const QString own = userPaper(OwnPaperSize(DefaultLayouts::table(ModelKind::Cheque))).text();
    // A new template is stored with paper size 3, feed direction 0 and its own paper as the chosen
    // entry.
    EXPECT_EQ(ini("票据模版/新支票.ini", "打印设置", "纸张尺寸"), QStringLiteral("3"));
    EXPECT_EQ(ini("票据模版/新支票.ini", "打印设置", "进纸方向"), QStringLiteral("0"));
    EXPECT_EQ(ini("票据模版/新支票.ini", "打印设置", "其他纸张索引"), own);
    EXPECT_EQ(model->settings().paperSize, 3);
    EXPECT_EQ(model->settings().otherPaper, own);
    EXPECT_EQ(model->userPaperSize(), OwnPaperSize(model->layout()));
    EXPECT_TRUE(model->paperList().contains(own));
    // Resolving the settings against the backend turns the own paper into a user-defined paper in
    // portrait.
    const ModelPrinter mp = ApplyModelPrinter(m_backend, model->settings(), 1);
    EXPECT_EQ(mp.paper.number, hj::platform::print::kPaperUser);
    EXPECT_EQ(mp.orientation, hj::platform::print::kPortrait);
    // As wide as 付款行名称 reaches (1700 + 500) and 5 mm more.
    EXPECT_EQ(mp.paper.size.width(), 2250);

    // B's stored .ini has no paper size, so it loads as 0, and selecting it writes nothing.
    ASSERT_TRUE(model->selectTemplate(1));
    EXPECT_EQ(model->settings().paperSize, 0);
    EXPECT_EQ(m_dir.bytes(QStringLiteral("票据模版/B.ini")), storedB);
}

TEST_F(PrintPositionModelTest, CopyTakesUnsavedEditsAndTheStoredKind) {
    ASSERT_EQ(model->document().name(), QStringLiteral("A"));
    // Both edits are left unsaved before the copy.
    ASSERT_TRUE(model->setLayoutCell(1, int(LayoutColumn::Left), QStringLiteral("777")));
    model->setOffsetX(42);
    EXPECT_EQ(model->proposedName(true), QStringLiteral("A模版3"));

    // The copy is made from the in-memory state, not from A's files, so it carries the edited Left
    // cell and offset.
    ASSERT_TRUE(model->addTemplate(QStringLiteral("A的副本"), true)) << err();
    EXPECT_EQ(model->document().name(), QStringLiteral("A的副本"));
    EXPECT_EQ(model->layout().left(1), 777);
    EXPECT_EQ(model->settings().offsetX, 42);
    // A cash cheque's copy stays a cash cheque.
    EXPECT_EQ(model->options().modelType, 1);
    // The stored model type 1 of A is written to the copy's .ini rather than reset.
    EXPECT_EQ(ini("票据模版/A的副本.ini", "选项设置", "模版类型"), QStringLiteral("1"));
    // The original's files are untouched by the copy.
    EXPECT_EQ(ini("票据模版/A.ini", "打印设置", "左右整体偏移"), QStringLiteral("5"));
}

TEST_F(PrintPositionModelTest, FailedCopyListsNothingAndLeavesNoFiles) {
    // A cell GBK cannot hold makes the layout unsavable.
    model->layout().setCell(1, LayoutColumn::FontName, QStringLiteral("字体\U0001F600"));
    // A copy that cannot be saved leaves no trace: no list entry in memory or on disk and no .set
    // or .ini.
    EXPECT_FALSE(model->addTemplate(QStringLiteral("坏副本"), true));
    EXPECT_FALSE(model->errorString().isEmpty());
    EXPECT_EQ(model->names(), (QStringList{"A", "B"}));
    EXPECT_EQ(storedList(ModelKind::Cheque), model->names());
    EXPECT_FALSE(m_dir.exists(QStringLiteral("票据模版/坏副本.set")));
    EXPECT_FALSE(m_dir.exists(QStringLiteral("票据模版/坏副本.ini")));
}

TEST_F(PrintPositionModelTest, RenameMovesFilesPictureAndProgramSection) {
    // This unsaved Top edit must survive the rename.
    ASSERT_TRUE(model->setLayoutCell(2, int(LayoutColumn::Top), QStringLiteral("321")));
    // Renaming moves A's .set, .ini and .jpg, rewrites the picture name inside the .ini, and moves
    // A's section in Brevanta.ini, with its keys, under the new name.
    ASSERT_TRUE(model->renameTemplate(QStringLiteral("工行支票"))) << err();

    EXPECT_EQ(model->names(), (QStringList{"工行支票", "B"}));
    EXPECT_EQ(storedList(ModelKind::Cheque), model->names());
    for (const char* f : {"票据模版/A.set", "票据模版/A.ini", "票据模版/A.jpg"}) {
        EXPECT_FALSE(m_dir.exists(QString::fromUtf8(f))) << f;
    }
    EXPECT_EQ(m_dir.bytes(QStringLiteral("票据模版/工行支票.jpg")), QByteArray("picture of A"));
    EXPECT_EQ(ini("票据模版/工行支票.ini", "打印设置", "背景图片文件名"), QStringLiteral("工行支票.jpg"));
    EXPECT_EQ(ini("票据模版/工行支票.ini", "选项设置", "模版类型"), QStringLiteral("1"));
    EXPECT_EQ(ini("Brevanta.ini", "工行支票", "票据号码"), QStringLiteral("123"));
    EXPECT_FALSE(IniFile(m_dir.file("Brevanta.ini")).hasSection(QStringLiteral("A")));

    // The loaded template follows, unsaved edit and picture included.
    EXPECT_EQ(model->document().name(), QStringLiteral("工行支票"));
    // The unsaved edit is still in memory after the files moved.
    EXPECT_EQ(model->layout().top(2), 321);
    EXPECT_EQ(model->backgroundPicturePath(), m_dir.templateFile(QStringLiteral("工行支票.jpg")));
}

TEST_F(PrintPositionModelTest, RenameOntoExistingFilesIsRefusedAndMovesNothing) {
    // Files of a template no list holds any more.
    m_dir.write(QStringLiteral("票据模版/旧模版.ini"), QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
    const QByteArray before = m_dir.bytes(QStringLiteral("票据模版/旧模版.ini"));
    // The targets are, in turn: a name with files but no list entry, a listed name, the same name
    // in another case, another kind's name and an empty name.
    for (const char* target : {"旧模版", "B", "b", "进账", ""}) {
        EXPECT_FALSE(model->renameTemplate(QString::fromUtf8(target))) << target;
        EXPECT_TRUE(model->errorString().startsWith(QStringLiteral("输入的名称不合适"))) << target;
    }
    // A refused rename changes neither the files nor the list.
    EXPECT_EQ(m_dir.bytes(QStringLiteral("票据模版/旧模版.ini")), before);
    EXPECT_TRUE(m_dir.exists(QStringLiteral("票据模版/A.set")));
    EXPECT_EQ(model->names(), (QStringList{"A", "B"}));

    // A picture of the new name would be overwritten by A's.
    m_dir.writeBytes(QStringLiteral("票据模版/新名.jpg"), QByteArray("someone else's"));
    // The picture clash is found before anything moves: A's .ini is still in place and the other
    // picture is unchanged.
    EXPECT_FALSE(model->renameTemplate(QStringLiteral("新名")));
    EXPECT_TRUE(m_dir.exists(QStringLiteral("票据模版/A.ini")));
    EXPECT_EQ(m_dir.bytes(QStringLiteral("票据模版/新名.jpg")), QByteArray("someone else's"));
}

TEST_F(PrintPositionModelTest, DeleteKeepsTheLastTemplateAndThePicture) {
    // Deleting A removes its .set and .ini, leaves A.jpg in place, and loads the next template, B.
    ASSERT_TRUE(model->deleteTemplate()) << err();
    EXPECT_EQ(model->names(), QStringList{"B"});
    EXPECT_EQ(storedList(ModelKind::Cheque), model->names());
    EXPECT_EQ(model->document().name(), QStringLiteral("B"));
    EXPECT_FALSE(m_dir.exists(QStringLiteral("票据模版/A.set")));
    EXPECT_FALSE(m_dir.exists(QStringLiteral("票据模版/A.ini")));
    EXPECT_TRUE(m_dir.exists(QStringLiteral("票据模版/A.jpg")));

    QString message;
    // With one template left, canDeleteTemplate fills message and returns false.
    EXPECT_FALSE(model->canDeleteTemplate(&message));
    EXPECT_EQ(message, QStringLiteral("至少要保留一个默认的模版吧！"));
    EXPECT_FALSE(model->deleteTemplate());
    // The refusal is flagged as a notice rather than an error.
    EXPECT_TRUE(model->errorIsNotice());
    EXPECT_EQ(model->names(), QStringList{"B"});
    EXPECT_TRUE(m_dir.exists(QStringLiteral("票据模版/B.ini")));
}

// The folder's name holds ".set" so the test shows that only the file's last .set suffix is
// replaced: A.set.bak.set pairs with A.set.bak.ini, and no 导出.ini文件 folder appears.
TEST_F(PrintPositionModelTest, ExportAndImportThroughAFolderNamedDotSet) {
    const QString folder = m_dir.file(QStringLiteral("导出.set文件"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A template without a layout file has nothing to export.
    ASSERT_TRUE(model->selectTemplate(1));
    // B has no .set, so export fails with a notice.
    EXPECT_FALSE(model->exportTemplate(folder + QStringLiteral("/B.set")));
    EXPECT_EQ(model->errorString(), QStringLiteral("当前模版对应的文件不存在！"));
    EXPECT_TRUE(model->errorIsNotice());

    ASSERT_TRUE(model->selectTemplate(0));
    const QString target = folder + QStringLiteral("/A.set.bak.set");
    // Export writes the .set under the given name, the .ini beside it, and the picture under its
    // own name, A.jpg.
    ASSERT_TRUE(model->exportTemplate(target)) << err();
    EXPECT_EQ(m_dir.bytes(QStringLiteral("导出.set文件/A.set.bak.set")),
              m_dir.bytes(QStringLiteral("票据模版/A.set")));
    EXPECT_EQ(m_dir.bytes(QStringLiteral("导出.set文件/A.set.bak.ini")),
              m_dir.bytes(QStringLiteral("票据模版/A.ini")));
    EXPECT_EQ(m_dir.bytes(QStringLiteral("导出.set文件/A.jpg")), QByteArray("picture of A"));
    EXPECT_FALSE(m_dir.exists(QStringLiteral("导出.ini文件")));

    PrintPositionModel::ImportPlan plan;
    // The plan takes its name from the file name minus the last .set; A.set.bak is not listed yet,
    // so replaces is false.
    ASSERT_TRUE(model->prepareImport(target, plan)) << err();
    EXPECT_EQ(plan.name, QStringLiteral("A.set.bak"));
    EXPECT_FALSE(plan.replaces);
    // runImport copies the files into the template folder, appends the name to the list and loads
    // the template with its stored offset 5.
    ASSERT_TRUE(model->runImport(plan)) << err();
    EXPECT_EQ(model->names(), (QStringList{"A", "B", "A.set.bak"}));
    EXPECT_EQ(storedList(ModelKind::Cheque), model->names());
    EXPECT_EQ(model->document().name(), QStringLiteral("A.set.bak"));
    EXPECT_EQ(m_dir.bytes(QStringLiteral("票据模版/A.set.bak.set")),
              m_dir.bytes(QStringLiteral("票据模版/A.set")));
    EXPECT_EQ(model->settings().offsetX, 5);
    // The picture named in the settings came along under its name.
    EXPECT_EQ(model->backgroundPicturePath(), m_dir.templateFile(QStringLiteral("A.jpg")));

    // The same file again replaces the listed template (after asking).
    ASSERT_TRUE(model->prepareImport(target, plan));
    // Planning only reports that the name is listed; nothing is replaced until runImport.
    EXPECT_TRUE(plan.replaces);
    EXPECT_EQ(plan.name, QStringLiteral("A.set.bak"));
}

// prepareImport accepts the first three files; runImport then refuses model type 2 under the
// cheque kind, a .set without an .ini (reported with the same wrong-type message), and a .set that
// does not exist beside its .ini.
TEST_F(PrintPositionModelTest, ImportRefusesWrongKindIncompleteSetsAndBadNames) {
    const QString src = m_dir.file(QStringLiteral("外来/"));
    m_dir.write(QStringLiteral("外来/进账单.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    m_dir.write(QStringLiteral("外来/进账单.ini"), QStringLiteral("[选项设置]\r\n模版类型=2\r\n"));
    m_dir.write(QStringLiteral("外来/只有设置.ini"), QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
    m_dir.write(QStringLiteral("外来/没有设置.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    m_dir.write(QStringLiteral("外来/坏[名].set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    m_dir.write(QStringLiteral("外来/坏[名].ini"), QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
    struct Case {
        const char* file;
        const char* message; // prefix
    } cases[] = {
        {"进账单.set", "模版类型不对"},
        {"没有设置.set", "模版类型不对"},
        {"只有设置.set", "模版文件不全"},
    };
    for (const Case& c : cases) {
        PrintPositionModel::ImportPlan plan;
        ASSERT_TRUE(model->prepareImport(src + QString::fromUtf8(c.file), plan)) << c.file;
        EXPECT_FALSE(model->runImport(plan)) << c.file;
        EXPECT_EQ(model->errorString(), QString::fromUtf8(c.message)) << c.file;
    }
    PrintPositionModel::ImportPlan plan;
    // A name holding brackets is refused while planning, with the usual name message.
    EXPECT_FALSE(model->prepareImport(src + QStringLiteral("坏[名].set"), plan));
    EXPECT_TRUE(model->errorString().startsWith(QStringLiteral("输入的名称不合适")));
    // A name another kind uses would share its files.
    m_dir.write(QStringLiteral("外来/进账.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    EXPECT_FALSE(model->prepareImport(src + QStringLiteral("进账.set"), plan));

    EXPECT_EQ(model->names(), (QStringList{"A", "B"}));
    // No refused import copied anything into the template folder.
    const QStringList files = QDir(m_dir.file(QStringLiteral("票据模版"))).entryList(QDir::Files);
    EXPECT_EQ(files, (QStringList{"A.ini", "A.jpg", "A.set", "B.ini", "进账.ini"}));
}

// The picture name in an imported .ini is cut down to a bare .jpg name, and the picture is taken
// from beside the imported .set; any other name is dropped.
TEST_F(PrintPositionModelTest, ImportTakesOnlyAJpegNameForThePicture) {
    m_dir.write(QStringLiteral("外来/甲.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    // The picture name is a relative path to a file that is not a JPEG.
    m_dir.write(
        QStringLiteral("外来/甲.ini"),
        QStringLiteral("[打印设置]\r\n背景图片文件名=..\\..\\Brevanta.ini\r\n[选项设置]\r\n模版类型=0\r\n"));
    // A settings file with a Main section sits beside the source, so copying it through that path
    // would show in the program's own Brevanta.ini.
    m_dir.write(QStringLiteral("外来/Brevanta.ini"), QStringLiteral("[Main]\r\n登录密码=x\r\n"));
    m_dir.write(QStringLiteral("外来/乙.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    m_dir.write(
        QStringLiteral("外来/乙.ini"),
        QStringLiteral("[打印设置]\r\n背景图片文件名=C:\\扫描\\乙票.jpg\r\n[选项设置]\r\n模版类型=0\r\n"));
    m_dir.writeBytes(QStringLiteral("外来/乙票.jpg"), QByteArray("scan"));
    const QByteArray programIni = m_dir.bytes(QStringLiteral("Brevanta.ini"));

    PrintPositionModel::ImportPlan plan;
    ASSERT_TRUE(model->prepareImport(m_dir.file(QStringLiteral("外来/甲.set")), plan));
    ASSERT_TRUE(model->runImport(plan)) << err();
    EXPECT_FALSE(m_dir.exists(QStringLiteral("票据模版/Brevanta.ini")));
    // The key is removed from the imported .ini rather than kept with its value or left empty.
    EXPECT_EQ(ini("票据模版/甲.ini", "打印设置", "背景图片文件名"), QStringLiteral("<missing>"));
    EXPECT_EQ(model->backgroundPicturePath(), QString());
    // Only the list changed in the program's settings.
    EXPECT_NE(m_dir.bytes(QStringLiteral("Brevanta.ini")), programIni);
    EXPECT_EQ(ini("Brevanta.ini", "Main", "登录密码"), QStringLiteral("<missing>"));

    ASSERT_TRUE(model->prepareImport(m_dir.file(QStringLiteral("外来/乙.set")), plan));
    ASSERT_TRUE(model->runImport(plan)) << err();
    // Only the last part of the Windows path is kept, and the picture is copied from beside the
    // .set, since the path written in the .ini is not used.
    EXPECT_EQ(ini("票据模版/乙.ini", "打印设置", "背景图片文件名"), QStringLiteral("乙票.jpg"));
    EXPECT_EQ(m_dir.bytes(QStringLiteral("票据模版/乙票.jpg")), QByteArray("scan"));
    EXPECT_EQ(model->backgroundPicturePath(), m_dir.templateFile(QStringLiteral("乙票.jpg")));

    // Saved without a picture (no name), with the picture of its name put beside it since:
    // the picture that comes along is the one shown.
    m_dir.write(QStringLiteral("外来/丙.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    // The .ini names no picture, but 丙.jpg lies beside the .set.
    m_dir.write(QStringLiteral("外来/丙.ini"),
                QStringLiteral("[打印设置]\r\n背景图片文件名=\r\n[选项设置]\r\n模版类型=0\r\n"));
    m_dir.writeBytes(QStringLiteral("外来/丙.jpg"), QByteArray("form"));
    ASSERT_TRUE(model->prepareImport(m_dir.file(QStringLiteral("外来/丙.set")), plan));
    ASSERT_TRUE(model->runImport(plan)) << err();
    // The picture found beside the .set is named in the imported .ini.
    EXPECT_EQ(ini("票据模版/丙.ini", "打印设置", "背景图片文件名"), QStringLiteral("丙.jpg"));
    EXPECT_EQ(model->backgroundPicturePath(), m_dir.templateFile(QStringLiteral("丙.jpg")));
}

TEST_F(PrintPositionModelTest, DraggedOrderIsSaved) {
    ASSERT_TRUE(model->addTemplate(QStringLiteral("C"), false));
    ASSERT_TRUE(model->selectTemplate(0));
    // Moving index 0 to index 2 keeps A selected, now at index 2, and writes the new order to the
    // stored list.
    ASSERT_TRUE(model->moveTemplate(0, 2));
    EXPECT_EQ(model->names(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(model->selectedIndex(), 2);
    EXPECT_EQ(model->document().name(), QStringLiteral("A"));
    EXPECT_EQ(storedList(ModelKind::Cheque), model->names());

    // Dropped on no entry: nothing moves, the list is written all the same.
    m_dir.write(QStringLiteral("Brevanta.ini"),
                QStringLiteral("[模版列表]\r\n支票类总数=1\r\n支票类1=X\r\n"));
    // Target -1 is a drop on no entry: the order stays, and the in-memory list overwrites the one
    // just written to disk.
    ASSERT_TRUE(model->moveTemplate(2, -1));
    EXPECT_EQ(storedList(ModelKind::Cheque), (QStringList{"B", "C", "A"}));
}

// With 6 passed as the row count, Enter walks columns 2, 3 and 4 of a row and then column 2 of the
// next; any column past 4 also goes to the next row, and row 5 wraps to row 1.
TEST_F(PrintPositionModelTest, EnterWalksPrintLeftTopThenNextRow) {
    struct Case {
        int row, column, nextRow, nextColumn;
    } cases[] = {
        {1, 2, 1, 3}, {1, 3, 1, 4}, {1, 4, 2, 2}, {3, 7, 4, 2}, {5, 4, 1, 2}, {5, 9, 1, 2},
    };
    for (const Case& c : cases) {
        int row = c.row;
        int column = c.column;
        PrintPositionModel::nextCellOnEnter(6, row, column);
        EXPECT_EQ(row, c.nextRow) << c.row << "," << c.column;
        EXPECT_EQ(column, c.nextColumn) << c.row << "," << c.column;
    }
}

// The third argument picks the step, in tenths of a millimetre: 0 is 100, 1 is 10, 2 is 1, and
// negative directions subtract. Traced: X 5+100=105, Y -3-10=-13, then -13+1=-12, X 105-10=95.
TEST_F(PrintPositionModelTest, ArrowsMoveOffsetsByTheStep) {
    ASSERT_EQ(model->settings().offsetX, 5);
    ASSERT_EQ(model->settings().offsetY, -3);
    model->moveOffset(false, 1, 0); // → 1厘米
    EXPECT_EQ(model->settings().offsetX, 105);
    model->moveOffset(true, -1, 1); // ↑ 1毫米
    EXPECT_EQ(model->settings().offsetY, -13);
    model->moveOffset(true, 1, 2); // ↓ 0.1毫米
    EXPECT_EQ(model->settings().offsetY, -12);
    model->moveOffset(false, -1, 1); // ← 1毫米
    EXPECT_EQ(model->settings().offsetX, 95);
    // Nothing is written until the template is saved.
    EXPECT_EQ(ini("票据模版/A.ini", "打印设置", "左右整体偏移"), QStringLiteral("5"));
    // Saving writes both offsets to A's .ini.
    ASSERT_TRUE(model->saveTemplate()) << err();
    EXPECT_EQ(ini("票据模版/A.ini", "打印设置", "左右整体偏移"), QStringLiteral("95"));
    EXPECT_EQ(ini("票据模版/A.ini", "打印设置", "上下整体偏移"), QStringLiteral("-12"));
}

TEST_F(PrintPositionModelTest, CellsTakeOnlyWhatTheirEditorsOffer) {
    // Name and Serial cells cannot be set, nor text that is not a number, nor row 0.
    EXPECT_FALSE(model->setLayoutCell(1, int(LayoutColumn::Name), QStringLiteral("别的")));
    EXPECT_FALSE(model->setLayoutCell(1, int(LayoutColumn::Serial), QStringLiteral("9")));
    EXPECT_FALSE(model->setLayoutCell(1, int(LayoutColumn::Width), QStringLiteral("12a")));
    EXPECT_FALSE(model->setLayoutCell(0, int(LayoutColumn::Width), QStringLiteral("12")));
    // Numeric text is trimmed before it is stored.
    EXPECT_TRUE(model->setLayoutCell(1, int(LayoutColumn::Width), QStringLiteral(" 120 ")));
    EXPECT_EQ(model->layout().cell(1, LayoutColumn::Width), QStringLiteral("120"));
    EXPECT_TRUE(model->setLayoutCell(1, int(LayoutColumn::Print), QStringLiteral("不打印")));
    EXPECT_FALSE(model->layout().isPrinted(1));

    // editorFor describes each column's editor: step 10 for Left, step 1 for the font size, a 是/否
    // choice for AutoShrink, and no editor for Name.
    EXPECT_EQ(PrintPositionModel::editorFor(int(LayoutColumn::Left)).step, 10);
    EXPECT_EQ(PrintPositionModel::editorFor(int(LayoutColumn::FontSize)).step, 1);
    EXPECT_EQ(PrintPositionModel::editorFor(int(LayoutColumn::AutoShrink)).choices,
              (QStringList{"是", "否"}));
    EXPECT_EQ(PrintPositionModel::editorFor(int(LayoutColumn::Name)).editor,
              PrintPositionModel::Editor::None);

    const QString moved = model->layout().cell(3, LayoutColumn::Name);
    // Moving row 3 to row 1 renumbers every Serial cell to its new position.
    model->moveLayoutRow(3, 1);
    EXPECT_EQ(model->layout().cell(1, LayoutColumn::Name), moved);
    for (int r = 1; r < model->layout().rowCount(); ++r) {
        EXPECT_EQ(model->layout().cell(r, LayoutColumn::Serial), QString::number(r));
    }
}

TEST_F(PrintPositionModelTest, PrinterAndPaperShownForTheTemplate) {
    // A's printer is installed.
    EXPECT_EQ(model->settings().printerName, QStringLiteral("票据打印机"));
    // A's .ini stores no paper size, so the paper list is off.
    EXPECT_FALSE(model->paperListEnabled());
    // B names none: the default printer shows.
    ASSERT_TRUE(model->selectTemplate(1));
    // With no printer named, the default printer fills the setting.
    EXPECT_EQ(model->settings().printerName, QStringLiteral("HJ_PDF"));

    // Paper size 3 turns the paper list on, with the printer's first paper chosen.
    model->setPaperSize(3);
    EXPECT_TRUE(model->paperListEnabled());
    // Each Windows number once ("A4 again" is A4), the template's own paper last.
    const QString own = userPaper(model->userPaperSize()).text();
    // The list ends with the template's own paper.
    EXPECT_EQ(model->paperList(), (QStringList{"9-A4", "257-支票 241x93mm", own}));
    EXPECT_EQ(model->settings().otherPaper, QStringLiteral("9-A4"));
    model->setOtherPaper(QStringLiteral("257-支票 241x93mm"));
    // Another printer without that paper: its first paper.
    model->setPrinter(QStringLiteral("票据打印机"));
    // 票据打印机 lacks paper 257, so its first paper replaces the choice.
    EXPECT_EQ(model->paperList(), (QStringList{"9-A4", own}));
    EXPECT_EQ(model->settings().otherPaper, QStringLiteral("9-A4"));
    model->setPaperSize(0);
    EXPECT_FALSE(model->paperListEnabled());
    // Off again, the list is empty, not just disabled.
    EXPECT_TRUE(model->paperList().isEmpty());

    // A stored paper is found again by its number on load.
    m_dir.write(QStringLiteral("票据模版/B.ini"),
                QStringLiteral("[打印设置]\r\n打印机名称=HJ_PDF\r\n纸张尺寸=3\r\n其他纸张索引=257-旧名字\r\n"
                               "[选项设置]\r\n模版类型=0\r\n"));
    // B's stored entry carries an old text for 257; matching by number gives back the printer's
    // current text.
    ASSERT_TRUE(model->selectTemplate(1));
    EXPECT_TRUE(model->paperListEnabled());
    EXPECT_EQ(model->settings().otherPaper, QStringLiteral("257-支票 241x93mm"));
}

TEST_F(PrintPositionModelTest, SelectModelByPageAndEndorsement) {
    // The second argument selects the kind: 1 switches to the deposit slips and loads 进账.
    ASSERT_TRUE(model->SelectModel(QStringLiteral("进账"), 1)) << err();
    EXPECT_EQ(model->kind(), ModelKind::DepositSlip);
    EXPECT_EQ(model->document().name(), QStringLiteral("进账"));
    // An unknown name still succeeds and loads the kind's first template, A.
    ASSERT_TRUE(model->SelectModel(QStringLiteral("不存在"), 0));
    EXPECT_EQ(model->document().name(), QStringLiteral("A"));
    // With an empty name, the transfer endorsement kind gets and loads its default template; 9
    // matches no kind, so SelectModel fails.
    ASSERT_TRUE(model->SelectBsModel(QString(), 1)) << err();
    EXPECT_EQ(model->kind(), ModelKind::TransferEndorsement);
    EXPECT_EQ(model->document().name(), QStringLiteral("转账支票背书模版"));
    EXPECT_FALSE(model->SelectModel(QStringLiteral("A"), 9));
}

TEST_F(PrintPositionModelTest, PictureMustBeAJpegInTheTemplateFolder) {
    m_dir.writeBytes(QStringLiteral("别处/扫描.jpg"), QByteArray("x"));
    // A picture outside the template folder, or a file that is not a .jpg, is refused.
    EXPECT_FALSE(model->setBackgroundPicture(m_dir.file(QStringLiteral("别处/扫描.jpg"))));
    EXPECT_FALSE(model->setBackgroundPicture(m_dir.templateFile(QStringLiteral("A.ini"))));
    m_dir.writeBytes(QStringLiteral("票据模版/扫描.jpg"), QByteArray("x"));
    ASSERT_TRUE(model->setBackgroundPicture(m_dir.templateFile(QStringLiteral("扫描.jpg")))) << err();
    // Only the bare file name is stored in the settings.
    EXPECT_EQ(model->settings().backgroundFile, QStringLiteral("扫描.jpg"));
    EXPECT_EQ(model->backgroundPicturePath(), m_dir.templateFile(QStringLiteral("扫描.jpg")));
}

TEST_F(PrintPositionModelTest, PrinterNotInstalledIsToldAndKeptUnlessAnotherIsChosen) {
    m_dir.write(QStringLiteral("票据模版/B.ini"),
                QStringLiteral("[打印设置]\r\n打印机名称=财务室针式打印机\r\n[选项设置]\r\n模版类型=0\r\n"));
    ASSERT_TRUE(model->selectTemplate(1));
    // B's stored printer is not installed, so the default printer is shown and the notice names
    // both.
    EXPECT_EQ(model->shownPrinter(), QStringLiteral("HJ_PDF"));
    EXPECT_TRUE(model->printerNotice().contains(QStringLiteral("财务室针式打印机")));
    EXPECT_TRUE(model->printerNotice().contains(QStringLiteral("HJ_PDF")));
    // The paper list is the printer's that prints.
    model->setPaperSize(3);
    // The paper list is HJ_PDF's, the printer that would print.
    EXPECT_EQ(model->paperList(),
              (QStringList{"9-A4", "257-支票 241x93mm", userPaper(model->userPaperSize()).text()}));
    // Saving keeps the stored printer name, not the one shown.
    ASSERT_TRUE(model->saveTemplate()) << err();
    EXPECT_EQ(ini(QStringLiteral("票据模版/B.ini"), QStringLiteral("打印设置"), QStringLiteral("打印机名称")),
              QStringLiteral("财务室针式打印机"));

    // A printer chosen by the clerk replaces it.
    model->setPrinter(QStringLiteral("票据打印机"));
    // A printer chosen with setPrinter clears the notice and is what the next save writes.
    EXPECT_TRUE(model->printerNotice().isEmpty());
    ASSERT_TRUE(model->saveTemplate()) << err();
    EXPECT_EQ(ini(QStringLiteral("票据模版/B.ini"), QStringLiteral("打印设置"), QStringLiteral("打印机名称")),
              QStringLiteral("票据打印机"));
}

TEST_F(PrintPositionModelTest, TheTemplatesOwnPaperSizeIsOfferedAndPrintedAsACustomSize) {
    ASSERT_TRUE(model->selectTemplate(1));
    model->setPaperSize(3);
    // Until one is typed, as large as the template's items reach (the default cheque table).
    EXPECT_GE(model->userPaperSize().width(), 2200);
    EXPECT_LE(model->userPaperSize().width(), 2400);
    // A typed size becomes entry 256 with millimetres to one decimal: 2410x930 tenths gives
    // 241.0x93.0mm.
    model->setUserPaperSize(QSize(2410, 930));
    EXPECT_EQ(model->paperList().last(), QStringLiteral("256-模版纸张 241.0x93.0mm"));
    EXPECT_EQ(model->settings().otherPaper, QStringLiteral("256-模版纸张 241.0x93.0mm"));
    ASSERT_TRUE(model->saveTemplate()) << err();
    EXPECT_EQ(
        ini(QStringLiteral("票据模版/B.ini"), QStringLiteral("打印设置"), QStringLiteral("其他纸张索引")),
        QStringLiteral("256-模版纸张 241.0x93.0mm"));

    // Loaded again, the size comes back; printing asks the printer for exactly that size.
    ASSERT_TRUE(model->selectTemplate(0));
    // Selecting A and then B again reloads B from disk.
    ASSERT_TRUE(model->selectTemplate(1));
    EXPECT_EQ(model->userPaperSize(), QSize(2410, 930));
    EXPECT_EQ(model->settings().otherPaper, QStringLiteral("256-模版纸张 241.0x93.0mm"));
    const ModelPrinter mp = ApplyModelPrinter(m_backend, model->settings(), 1);
    EXPECT_EQ(mp.paper.size, QSize(2410, 930));
    // Printing turns the request into a custom QPageLayout of exactly 241x93 mm, within 0.05 mm.
    const QPageLayout layout = hj::platform::print::pageLayoutFor(mp.request(QStringLiteral("x")));
    EXPECT_EQ(layout.pageSize().id(), QPageSize::Custom);
    EXPECT_NEAR(layout.fullRect(QPageLayout::Millimeter).width(), 241.0, 0.05);
    EXPECT_NEAR(layout.fullRect(QPageLayout::Millimeter).height(), 93.0, 0.05);
}
