/*
 * Exercises TemplateDocument, which loads a named template's layout (.set) and print settings
 * (.ini) from the 票据模版 folder of a program directory, adds rows that older layouts of a kind lack,
 * and saves both files back. Each test builds a fresh hj::test::ProgramDir, often seeded with
 * fixture files, then checks both the document's state and the exact bytes on disk.
 * LoadModelLayout reads a template, AfterModelLoad then does the upgrade writes and fills
 * ModelOptions, and SaveModelLayout and SaveModelSettings write it back. The two helpers list a
 * layout's item names and make hard links that tell an in-place write from a replacing save.
 */
#include "templates/TemplateDocument.h"
#include "TemplateTestSupport.h"
#include "templates/DefaultLayouts.h"
#include "templates/TemplateList.h"
#include "templates/TemplatePrinter.h"

#include <unistd.h>

using namespace hj::templates;

namespace {

// A settings file with a [打印设置] section and 模版类型=1, in the CRLF line ends the template files use.
// The cheque upgrade test checks that its bytes come through untouched.
const QString kSettings =
    QStringLiteral("[打印设置]\r\n左右整体偏移=5\r\n打印机名称=HJ_PDF\r\n背景图片文件名=\r\n"
                   "[选项设置]\r\n模版类型=1\r\n");

QStringList itemNames(const LayoutTable& t) {
    QStringList names;
    // Items are read from row 1, as every test addresses them; row 0 is not an item.
    for (int r = 1; r < t.rowCount(); ++r) {
        names.append(t.cell(r, LayoutColumn::Name));
    }
    return names;
}

// A second name for the same file: an in-place write shows through it, a replacing
// save leaves it with the old bytes.
void hardLink(const hj::test::ProgramDir& dir, const QString& from, const QString& to) {
    // ::link is POSIX, so these tests need a filesystem with hard links. The paths go through
    // QFile::encodeName so that non-ASCII names reach the system call encoded for the platform. A
    // failing ASSERT here returns only from the helper, not from the test.
    ASSERT_EQ(
        ::link(QFile::encodeName(dir.file(from)).constData(), QFile::encodeName(dir.file(to)).constData()),
        0);
}

} // namespace

TEST(TemplateDocument, ChequeGainsBankNumberRowOnceAndKeepsStoredSettings) {
    hj::test::ProgramDir dir;
    dir.copyFixture("cheque-without-bank-number.set", QStringLiteral("票据模版/旧支票.set"));
    dir.write(QStringLiteral("票据模版/旧支票.ini"), kSettings);
    // The .ini bytes are taken before loading, so any settings write during load or upgrade would
    // show up as a difference.
    const QByteArray iniBefore = dir.bytes(QStringLiteral("票据模版/旧支票.ini"));

    TemplateDocument doc(dir.path());
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("旧支票"), ModelKind::Cheque))
        << doc.errorString().toStdString();
    // 5 comes from 左右整体偏移=5 in kSettings.
    EXPECT_EQ(doc.settings().offsetX, 5);
    // Unsaved edits in the window must not reach the file through the upgrade.
    doc.settings().offsetX = 99;
    doc.settings().printerName = QStringLiteral("别的打印机");
    ModelOptions options;
    ASSERT_TRUE(doc.AfterModelLoad(options)) << doc.errorString().toStdString();
    EXPECT_TRUE(options.layoutUpgraded);
    // The model type 1 is read from 模版类型=1 in the settings file.
    EXPECT_EQ(options.modelType, 1);

    // The expected file is the fixture followed by exactly one GBK record with CRLF, so the
    // upgrade neither rewrites nor reorders the rows already there.
    QByteArray expectedGbk;
    ASSERT_TRUE(hj::platform::Gbk::encode(QStringLiteral("4,行号,不打印,1540,480,500,0,10,黑体,是\r\n"),
                                          expectedGbk));
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/旧支票.set")),
              hj::test::ProgramDir::fixture("cheque-without-bank-number.set") + expectedGbk);
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/旧支票.ini")), iniBefore);

    // Loading again appends nothing and writes nothing.
    const QByteArray setAfter = dir.bytes(QStringLiteral("票据模版/旧支票.set"));
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("旧支票"), ModelKind::Cheque));
    ASSERT_TRUE(doc.AfterModelLoad(options));
    EXPECT_FALSE(options.layoutUpgraded);
    // Four items means the appended row was not added a second time.
    EXPECT_EQ(doc.layout().itemCount(), 4);
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/旧支票.set")), setAfter);
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/旧支票.ini")), iniBefore);
}

// Unlike the bank-number row, the stub wrap row is added by LoadModelLayout itself and saved at
// once, without AfterModelLoad.
TEST(TemplateDocument, ChequeStubWrapRowAddedOnLoad) {
    hj::test::ProgramDir dir;
    dir.copyFixture("cheque-without-stub-wrap.set", QStringLiteral("票据模版/老.set"));
    TemplateDocument doc(dir.path());
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("老"), ModelKind::Cheque));
    EXPECT_EQ(itemNames(doc.layout()), (QStringList{QStringLiteral("出票日期"), QStringLiteral("收款人"),
                                                    QStringLiteral("存根收款人换行")}));
    // Saved at once, and only the layout: no settings file appears.
    EXPECT_TRUE(dir.text(QStringLiteral("票据模版/老.set"))
                    .endsWith(QStringLiteral("3,存根收款人换行,打印,120,555,420,0,10,黑体,是\r\n")));
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/老.ini")));
    // Other kinds never get it.
    dir.copyFixture("cheque-without-stub-wrap.set", QStringLiteral("票据模版/信.set"));
    // Loaded as an envelope, the same fixture keeps its two rows.
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("信"), ModelKind::Envelope));
    EXPECT_EQ(doc.layout().itemCount(), 2);
}

TEST(TemplateDocument, EntrustGainsTheMissingReceiptRowsInOrder) {
    hj::test::ProgramDir dir;
    dir.copyFixture("entrust-only-receipt-date.set", QStringLiteral("票据模版/委托.set"));
    TemplateDocument doc(dir.path());
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("委托"), ModelKind::Entrust));
    ModelOptions options;
    ASSERT_TRUE(doc.AfterModelLoad(options)) << doc.errorString().toStdString();
    // The fixture's first three rows stay in place, and the missing receipt rows are appended
    // after 回执日期 in a fixed order.
    EXPECT_TRUE(options.layoutUpgraded);
    const QStringList expected = {QStringLiteral("日期"),           QStringLiteral("委托人全称"),
                                  QStringLiteral("回执日期"),       QStringLiteral("回执委托人全称"),
                                  QStringLiteral("回执委托人账号"), QStringLiteral("回执收款人全称"),
                                  QStringLiteral("回执收款人账号"), QStringLiteral("回执金额"),
                                  QStringLiteral("回执金额大写"),   QStringLiteral("回执用途")};
    EXPECT_EQ(itemNames(doc.layout()), expected);

    // On reload all rows are present in the same order. Item 9, 回执金额大写, was saved as 不打印, and the
    // serials run up to 10.
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("委托"), ModelKind::Entrust));
    EXPECT_EQ(itemNames(doc.layout()), expected);
    EXPECT_EQ(doc.layout().cell(9, LayoutColumn::Print), QStringLiteral("不打印"));
    EXPECT_EQ(doc.layout().cell(10, LayoutColumn::Serial), QStringLiteral("10"));
    const QByteArray saved = dir.bytes(QStringLiteral("票据模版/委托.set"));
    // A second AfterModelLoad finds nothing to add and leaves the file's bytes alone.
    ASSERT_TRUE(doc.AfterModelLoad(options));
    EXPECT_FALSE(options.layoutUpgraded);
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/委托.set")), saved);
    // The settings file only gained the kind's number.
    EXPECT_EQ(dir.text(QStringLiteral("票据模版/委托.ini")), QStringLiteral("[选项设置]\r\n模版类型=5\r\n"));
}

TEST(TemplateDocument, CellTextsSurviveSaveAndLoad) {
    hj::test::ProgramDir dir;
    TemplateDocument doc(dir.path());
    // With no .set file, the envelope kind loads a layout of 12 rows.
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("信封"), ModelKind::Envelope));
    // A comma in a cell forces the field to be quoted on save, as the expected first record shows.
    // A double quote in a font name must also survive the round trip.
    doc.layout().setCell(1, LayoutColumn::Name, QStringLiteral("收件 单位,邮编"));
    doc.layout().setCell(2, LayoutColumn::FontName, QStringLiteral("Noto Sans \"CJK\""));
    // A line break typed into a cell must not split the record.
    doc.layout().setCell(3, LayoutColumn::Name, QStringLiteral("第一行\r\n第二行\n第三行"));
    ASSERT_TRUE(doc.SaveModelLayout(QStringLiteral("信封")));

    const QStringList lines = dir.text(QStringLiteral("票据模版/信封.set")).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 13); // 12 rows and the empty text after the last line end
    EXPECT_EQ(lines.at(0), QStringLiteral("1,\"收件 单位,邮编\",打印,162,119,0,100,12,黑体,是"));

    TemplateDocument again(dir.path());
    ASSERT_TRUE(again.LoadModelLayout(QStringLiteral("信封"), ModelKind::Envelope));
    ASSERT_EQ(again.layout().itemCount(), 12);
    EXPECT_EQ(again.layout().cell(1, LayoutColumn::Name), QStringLiteral("收件 单位,邮编"));
    EXPECT_EQ(again.layout().fontName(2), QStringLiteral("Noto Sans \"CJK\""));
    // Each line break, whether CRLF or a bare LF, is saved as one space, so the reload reads the
    // three parts joined by blanks.
    EXPECT_EQ(again.layout().cell(3, LayoutColumn::Name), QStringLiteral("第一行 第二行 第三行"));
    // Row 4 keeps its name, so the replaced line breaks did not shift any record.
    EXPECT_EQ(again.layout().cell(4, LayoutColumn::Name), QStringLiteral("收件单位部门"));
}

TEST(TemplateDocument, PrintSettingsAndBackgroundPicture) {
    hj::test::ProgramDir dir;
    TemplateDocument doc(dir.path());
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("电汇"), ModelKind::Wire));
    // No settings file: all defaults, the picture named after the template.
    EXPECT_EQ(doc.settings().currencySymbol, QStringLiteral("￥"));
    EXPECT_TRUE(doc.settings().showBackground);
    EXPECT_EQ(doc.settings().backgroundFile, QStringLiteral("电汇.jpg"));
    // backgroundPicturePath is empty while the picture does not exist, and gives the full path
    // once it does.
    EXPECT_TRUE(doc.backgroundPicturePath().isEmpty()); // no such picture
    dir.writeBytes(QStringLiteral("票据模版/电汇.jpg"), "jpeg");
    EXPECT_EQ(doc.backgroundPicturePath(), dir.file(QStringLiteral("票据模版/电汇.jpg")));

    // An empty name must not make the folder itself the picture.
    doc.settings().backgroundFile.clear();
    EXPECT_TRUE(doc.backgroundPicturePath().isEmpty());
    // A name with ../ parts still resolves to the picture inside 票据模版, as the expected path shows.
    doc.settings().backgroundFile = QStringLiteral("../../电汇.jpg");
    EXPECT_EQ(doc.backgroundPicturePath(), dir.file(QStringLiteral("票据模版/电汇.jpg")));
    QDir().mkpath(dir.file(QStringLiteral("票据模版/图")));
    // A folder with the given name does not count as a picture.
    doc.settings().backgroundFile = QStringLiteral("图");
    EXPECT_TRUE(doc.backgroundPicturePath().isEmpty());

    // Every field gets a non-default value, so the save must write each key. The [选项设置] section
    // already in the file stays first, and [打印设置] follows it.
    PrintSettings s;
    s.offsetX = -15;
    s.offsetY = 20;
    s.printerName = QStringLiteral("HJ_PDF");
    s.currencySymbol = QStringLiteral("USD");
    s.currencyName = QStringLiteral("美元");
    s.feedDirection = 1;
    s.paperSize = 2;
    s.otherPaper = QStringLiteral("9-A4");
    s.showBackground = false;
    s.backgroundFile = QStringLiteral("电汇.jpg");
    doc.settings() = s;
    dir.write(QStringLiteral("票据模版/电汇.ini"), QStringLiteral("[选项设置]\r\n模版类型=4\r\n"));
    ASSERT_TRUE(doc.SaveModelSettings(QStringLiteral("电汇")));
    EXPECT_EQ(
        dir.text(QStringLiteral("票据模版/电汇.ini")),
        QStringLiteral("[选项设置]\r\n模版类型=4\r\n[打印设置]\r\n左右整体偏移=-15\r\n上下整体偏移=20\r\n"
                       "打印机名称=HJ_PDF\r\n货币符号=USD\r\n货币名称=美元\r\n进纸方向=1\r\n纸张尺寸=2\r\n"
                       "预览是否显示背景图片=0\r\n背景图片文件名=电汇.jpg\r\n"));
    // With paperSize 3 the second save must also write otherPaper. The fresh load compares equal
    // to s, whose otherPaper is 9-A4, and the first save wrote no such key.
    doc.settings().paperSize = 3;
    ASSERT_TRUE(doc.SaveModelSettings(QStringLiteral("电汇")));
    TemplateDocument again(dir.path());
    ASSERT_TRUE(again.LoadModelLayout(QStringLiteral("电汇"), ModelKind::Wire));
    s.paperSize = 3;
    EXPECT_EQ(again.settings(), s);
}

TEST(TemplateDocument, SavesReplaceFilesWholeNeverInPlace) {
    hj::test::ProgramDir dir;
    TemplateDocument doc(dir.path());
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("实时"), ModelKind::RealTime));
    ASSERT_TRUE(doc.SaveModelLayout(QStringLiteral("实时")));
    ASSERT_TRUE(doc.store().writeBillNumber(QStringLiteral("实时"), QStringLiteral("7")));
    // A hard link keeps the old file. Equal bytes through a link afterwards therefore show that
    // the save replaced the file under its name rather than writing into it. The program-level ini
    // is checked as well, because writeBillNumber and SaveModelList write there.
    hardLink(dir, QStringLiteral("票据模版/实时.set"), QStringLiteral("set.link"));
    hardLink(dir, QStringLiteral("票据模版/实时.ini"), QStringLiteral("ini.link"));
    hardLink(dir, QStringLiteral("Brevanta.ini"), QStringLiteral("brevanta.link"));
    const QByteArray set = dir.bytes(QStringLiteral("set.link"));
    const QByteArray ini = dir.bytes(QStringLiteral("ini.link"));
    const QByteArray brevanta = dir.bytes(QStringLiteral("brevanta.link"));

    doc.layout().setCell(1, LayoutColumn::Left, QStringLiteral("1"));
    doc.settings().offsetX = 3;
    ASSERT_TRUE(doc.SaveModelLayout(QStringLiteral("实时")));
    ASSERT_TRUE(doc.store().WriteModelOption(QStringLiteral("实时"), 2, QStringLiteral("打印份数"), 2));
    ASSERT_TRUE(doc.store().writeBillNumber(QStringLiteral("实时"), QStringLiteral("8")));
    ASSERT_TRUE(doc.templateList().SaveModelList(ModelKind::RealTime, {QStringLiteral("实时")}));

    EXPECT_EQ(dir.bytes(QStringLiteral("set.link")), set);
    EXPECT_EQ(dir.bytes(QStringLiteral("ini.link")), ini);
    EXPECT_EQ(dir.bytes(QStringLiteral("brevanta.link")), brevanta);
    // The real .set did change, so the equality through the link is not because nothing was
    // written.
    EXPECT_NE(dir.bytes(QStringLiteral("票据模版/实时.set")), set);
    EXPECT_EQ(doc.store().readBillNumber(QStringLiteral("实时")), 8);
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("票据模版"))).entryList(QDir::Files).size(), 2);
}

TEST(TemplateDocument, BadFilesGiveAMessageAndChangeNothing) {
    hj::test::ProgramDir dir;
    TemplateDocument doc(dir.path());
    ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("好"), ModelKind::Cheque));
    // The good layout is copied so the test can check that a failed load leaves the previous name
    // and layout in place.
    const LayoutTable good = doc.layout();

    dir.copyFixture("layout-bad-bytes.set", QStringLiteral("票据模版/坏.set"));
    const QByteArray bad = dir.bytes(QStringLiteral("票据模版/坏.set"));
    EXPECT_FALSE(doc.LoadModelLayout(QStringLiteral("坏"), ModelKind::Cheque));
    EXPECT_TRUE(doc.errorString().contains(QStringLiteral("坏.set"))) << doc.errorString().toStdString();
    // The message names both the file and the failing line, as 第2行.
    EXPECT_TRUE(doc.errorString().contains(QStringLiteral("第2行")));
    EXPECT_EQ(doc.name(), QStringLiteral("好"));
    EXPECT_EQ(doc.layout(), good);
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/坏.set")), bad);
    // A failed load does not create a .ini either.
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/坏.ini")));

    // A settings file that cannot be read (a folder in its place).
    dir.copyFixture("cheque-without-stub-wrap.set", QStringLiteral("票据模版/锁.set"));
    QDir().mkpath(dir.file(QStringLiteral("票据模版/锁.ini")));
    const QByteArray locked = dir.bytes(QStringLiteral("票据模版/锁.set"));
    EXPECT_FALSE(doc.LoadModelLayout(QStringLiteral("锁"), ModelKind::Cheque));
    EXPECT_TRUE(doc.errorString().contains(QStringLiteral("锁.ini"))) << doc.errorString().toStdString();
    EXPECT_EQ(dir.bytes(QStringLiteral("票据模版/锁.set")), locked); // no stub row written either
    EXPECT_EQ(doc.name(), QStringLiteral("好"));

    // An empty name never becomes "票据模版/.set" or ".ini".
    EXPECT_FALSE(doc.LoadModelLayout(QString(), ModelKind::Cheque));
    EXPECT_FALSE(doc.SaveModelLayout(QString()));
    // The failed save also sets an error message.
    EXPECT_FALSE(doc.errorString().isEmpty());
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/.set")));
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/.ini")));
}

// Numbers past what a bill can use are clamped when the template is read, and the rows
// are named once; the readers clamp unsaved edits the same way.
TEST(TemplateDocument, ExtremeNumbersAreClampedAtLoadWithTheRowsNamed) {
    // Left, top and pitch are held within -10000..10000, width is capped at 10000, and font size
    // is held within 0..500, as the first two rows show. In-range values load unchanged and give
    // no notice. A cell that is not an integer, such as abc, 1e9 or an empty one, reads as 0.
    const struct {
        const char* cells; // 距左端,距上端,宽度,间距,字号
        int left, top, width, pitch, size;
        bool named;
    } cases[] = {
        {"2147483647,-2147483648,2147483647,-2147483648,1000000", 10000, -10000, 10000, -10000, 500, true},
        {"-2147483648,2147483647,0,99999999999,0", -10000, 10000, 0, 10000, 0, true},
        {"120,340,900,50,12", 120, 340, 900, 50, 12, false},
        {"abc,,1e9,x,-5", 0, 0, 0, 0, 0, true}, // no integers read 0; -5 is clamped to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        hj::test::ProgramDir dir;
        dir.write(QStringLiteral("票据模版/信封.set"),
                  QStringLiteral("1,收件人,打印,%1,黑体,是\r\n").arg(QLatin1String(c.cells)));
        TemplateDocument doc(dir.path());
        ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("信封"), ModelKind::Envelope));
        const LayoutTable& t = doc.layout();
        EXPECT_EQ(t.left(1), c.left);
        EXPECT_EQ(t.top(1), c.top);
        EXPECT_EQ(t.width(1), c.width);
        EXPECT_EQ(t.pitch(1), c.pitch);
        EXPECT_EQ(t.fontSize(1), c.size);
        const QString notice = doc.takeLayoutNotice();
        // The notice names the row by its number and item name, in the form 第1行“收件人”.
        EXPECT_EQ(notice.contains(QStringLiteral("第1行“收件人”")), c.named) << notice.toStdString();
        EXPECT_TRUE(doc.takeLayoutNotice().isEmpty()); // told once
    }
    // This table is built from lines, not loaded, so any clamping of the 20000 font size here
    // comes from the reader.
    LayoutTable edited = LayoutTable::fromLines({QStringLiteral("1,a,打印,1,1,1,1,1,黑体,是")});
    edited.setCell(1, LayoutColumn::FontSize, QStringLiteral("20000"));
    EXPECT_EQ(edited.fontSize(1), 500);
}

// A template an editor saved as UTF-8 (its layout and its settings): read as its text, and
// written back as GBK at the next save. Text GBK cannot hold is named at the load.
TEST(TemplateDocument, FilesAnEditorLeftInUtf8AreReadAsSuchAndSavedAsGbk) {
    hj::test::ProgramDir dir;
    const QString layout = QStringLiteral(
        "1,出票日期,打印,400,140,0,45,12,宋体,否\r\n2,收款人,打印,300,200,1200,0,12,黑体,是\r\n");
    // The layout starts with a UTF-8 byte order mark. The settings file has none and must still be
    // read as UTF-8.
    dir.writeBytes(QStringLiteral("票据模版/工行.set"), QByteArray("\xEF\xBB\xBF") + layout.toUtf8());
    dir.writeBytes(QStringLiteral("票据模版/工行.ini"),
                   QStringLiteral("[打印设置]\r\n货币名称=人民币\r\n[选项设置]\r\n模版类型=0\r\n").toUtf8());
    TemplateDocument doc(dir.path());
    doc.LoadModelLayout(QStringLiteral("工行"), ModelKind::Cheque);
    ASSERT_TRUE(doc.isLoaded()) << doc.errorString().toStdString();
    EXPECT_EQ(itemNames(doc.layout()).mid(0, 2),
              QStringList({QStringLiteral("出票日期"), QStringLiteral("收款人")}));
    EXPECT_EQ(doc.layout().cell(2, LayoutColumn::FontName), QStringLiteral("黑体"));
    EXPECT_EQ(doc.settings().currencyName, QStringLiteral("人民币"));
    // No notice is given, because all of this text fits in GBK.
    EXPECT_TRUE(doc.takeLayoutNotice().isEmpty());

    // The save drops the byte order mark and writes GBK. The check after it shows that the
    // settings file now decodes as GBK too.
    ASSERT_TRUE(doc.SaveModelLayout(QStringLiteral("工行"))) << doc.errorString().toStdString();
    const QByteArray saved = dir.bytes(QStringLiteral("票据模版/工行.set"));
    EXPECT_FALSE(saved.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(
        hj::platform::Gbk::decode(saved).contains(QStringLiteral(",出票日期,打印,400,140,0,45,12,宋体,否")))
        << saved.toStdString();
    EXPECT_TRUE(hj::platform::Gbk::decode(dir.bytes(QStringLiteral("票据模版/工行.ini")))
                    .contains(QStringLiteral("货币名称=人民币")));

    dir.writeBytes(QStringLiteral("票据模版/表情.set"),
                   QStringLiteral("1,收款人,打印,300,200,1200,0,12,黑体🙂,是\r\n").toUtf8());
    // The emoji in the font name is outside GBK, so the notice from this load names the file and
    // the character.
    doc.LoadModelLayout(QStringLiteral("表情"), ModelKind::Cheque);
    const QString notice = doc.takeLayoutNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral("表情.set"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("🙂"))) << notice.toStdString();
}

// A template none of whose files could be made (a read-only or full disk) is used with the
// paper its settings file gets when it is made: its kind's own paper, not the A4 of a key
// that is missing. A settings file already there keeps what it says.
TEST(TemplateDocument, ATemplateWithoutFilesIsUsedOnItsKindsOwnPaper) {
    // Runs once for every kind, each with its own fresh program directory.
    for (int k = 0; k < kModelKindCount; ++k) {
        const ModelKind kind = ModelKind(k);
        SCOPED_TRACE(ModelKinds::name(kind).toStdString());
        hj::test::ProgramDir dir;
        // What a new template's settings file holds once it could be written.
        ASSERT_TRUE(TemplateStore(dir.path()).writeNewTemplatePaper(QStringLiteral("写成"), kind));
        TemplateDocument written(dir.path());
        ASSERT_TRUE(written.LoadModelLayout(QStringLiteral("写成"), kind));
        ASSERT_EQ(written.settings().paperSize, 3);

        // A template with no files is expected to get exactly those settings, except that its
        // background picture is named after itself.
        PrintSettings expected = written.settings();
        expected.backgroundFile = QStringLiteral("没写成.jpg");
        TemplateDocument doc(dir.path());
        ASSERT_TRUE(doc.LoadModelLayout(QStringLiteral("没写成"), kind));
        EXPECT_EQ(doc.settings(), expected);
        EXPECT_EQ(doc.settings().otherPaper,
                  hj::platform::print::userPaper(OwnPaperSize(DefaultLayouts::table(kind))).text());

        // Its first settings file, written by the load step, holds that paper.
        ModelOptions options;
        // AfterModelLoad writes the first settings file, and a fresh load of that file returns the
        // same settings.
        EXPECT_TRUE(doc.AfterModelLoad(options)) << doc.errorString().toStdString();
        TemplateDocument again(dir.path());
        ASSERT_TRUE(again.LoadModelLayout(QStringLiteral("没写成"), kind));
        EXPECT_EQ(again.settings(), expected);

        // A settings file without 纸张尺寸 (an older template) prints on A4, as it says.
        dir.write(QStringLiteral("票据模版/旧.ini"),
                  QStringLiteral("[选项设置]\r\n模版类型=%1\r\n").arg(ModelKinds::firstModelType(kind)));
        TemplateDocument old(dir.path());
        ASSERT_TRUE(old.LoadModelLayout(QStringLiteral("旧"), kind));
        EXPECT_EQ(old.settings(), PrintSettings{.backgroundFile = QStringLiteral("旧.jpg")});
    }
}
