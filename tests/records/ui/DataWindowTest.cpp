/*
 * Tests of DataWindow, driven through FakeHost in place of the main window and a fixture that lays
 * out a program folder on disk (template lists in Brevanta.ini, one ini per template, print logs
 * for this year and last, an address book) and builds the window over the loaded lists. Each test
 * picks a data kind with openKind, then calls the button handlers directly or sends keys and mouse
 * events. Message boxes go through hj::test::Messages, which records each box and answers from a
 * script. setPrompt and setFilePrompt replace the input and file dialogs. Assertions read the
 * model's display text, the stored grid cells, file bytes and the host's records.
 */
#include "records/ui/DataWindow.h"

#include "platform/CommaText.h"
#include "platform/IniFile.h"
#include "platform/TextFile.h"
#include "records/AddressBook.h"
#include "records/PrintLog.h"
#include "records/SheetExchange.h"
#include "records/TextList.h"
#include "records/ui/DataGridModel.h"
#include "support/MessageAnswers.h"
#include "support/ToolRun.h"
#include "templates/TemplateTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using hj::records::DataGrid;
using hj::records::DataKind;
using hj::records::ui::DataWindow;

namespace {

// The main window as the data window sees it.
class FakeHost : public hj::records::ui::DataWindowHost {
public:
    // Each query is answered from the public fields below, so a test sets page and templateName
    // before openKind to choose which log the window loads and which tabs it shows.
    int currentPage() const override { return page; }
    QString currentTemplateName() const override { return templateName; }
    int depositSlipType() const override { return slipType; }
    // Records each kind the window reports as saved; tests compare the whole list to see whether a
    // save reached the host, and how often.
    void dataSaved(DataKind kind) override { saved.push_back(kind); }
    // Counted so the close and reprint tests can check that focus went back exactly once,
    // comparing the count before and after.
    void SetMainFormFocus() override { ++focusReturned; }
    // Always accepts and keeps the range; the task view test reads first and last from it, and an
    // empty list means the window refused the range itself.
    bool startBatch(const hj::records::ui::BatchStart& start) override {
        batches.push_back(start);
        return true;
    }
    // Kept as (page, template) pairs; the 自动生成 test expects {1, 进账丙} once the clerk answers Yes to
    // the jump.
    bool showTemplate(int p, const QString& name) override {
        shown.emplace_back(p, name);
        return true;
    }
    void lookTasks() override { ++tasksLooked; }
    // Each call's field list is kept whole; the reprint test turns it into a control-to-value
    // hash.
    bool reprint(const QList<hj::records::ReprintField>& fields) override {
        reprinted.push_back(fields);
        return true;
    }

    // Page 0 is the one the fixture's comment calls the cheque page; tests set 4 for the envelope
    // template and 1 for the slip page.
    int page = 0;
    // Matches the only template with a log for this year, so a plain openKind(PrintLog) loads its
    // three rows.
    QString templateName = QStringLiteral("支票甲");
    int slipType = 0;
    std::vector<DataKind> saved;
    int focusReturned = 0;
    std::vector<hj::records::ui::BatchStart> batches;
    std::vector<std::pair<int, QString>> shown;
    int tasksLooked = 0;
    std::vector<QList<hj::records::ReprintField>> reprinted;
};

// Builds one print log line through PrintLogRecord::toLine, so the line's field layout is the
// log's own. Print and bill dates are today, which keeps these rows inside a this-year date range
// in the combined query.
QString bankLine(const QString& number, const QString& amount, const QString& payee,
                 const QString& voided = {}, const QString& password = {}) {
    hj::records::PrintLogRecord r;
    r.printDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    r.printTime = QStringLiteral("10:00:00");
    r.billDate = r.printDate;
    // Fixed to 支票甲 and 支票类 whatever log the line is written to, so the 进账丙 log in the combined
    // query test also holds lines naming 支票甲.
    r.templateName = QStringLiteral("支票甲");
    r.modelType = QStringLiteral("支票类");
    r.billNumber = number;
    r.amount = amount;
    r.payeeName = payee;
    // Empty by default; the fixture's third row sets it to 作废, which the sums, task building and
    // duplicate-free counts rely on.
    r.voided = voided;
    r.password = password;
    return r.toLine();
}

// A program folder with two bank templates and an envelope template, their logs, an
// address book and the window over it, opened from the cheque page.
class DataWindowFixture : public ::testing::Test {
protected:
    // The order matters: every file is written before units, usages and moreInfo load, and they
    // load before the window is built from them, so the window starts with three units and the
    // default usage texts.
    DataWindowFixture() {
        // Logs are written for this year and, for 支票乙, only last year, which exercises the
        // fallback to last year's log.
        year = QDate::currentDate().year();
        // Two cheque templates, one deposit slip and one envelope; the window's template list
        // shows the three of the bank family.
        dir.write(QStringLiteral("Brevanta.ini"),
                  QStringLiteral(
                      "[模版列表]\r\n支票类总数=2\r\n支票类1=支票甲\r\n支票类2=支票乙\r\n进账单类总数=1\r\n"
                      "进账单类1=进账丙\r\n信封类总数=1\r\n信封类1=信封丁\r\n"));
        // Template types 0, 2 and 6 decide which build group, build tab and reprint mapping the
        // window uses for each log.
        for (const auto& [name, type] :
             {std::pair{"支票甲", 0}, {"支票乙", 0}, {"进账丙", 2}, {"信封丁", 6}}) {
            dir.write(QStringLiteral("票据模版/%1.ini").arg(QString::fromUtf8(name)),
                      QStringLiteral("[选项设置]\r\n模版类型=%1\r\n").arg(type));
        }
        // Three rows: 1,000.00 to 北京甲; 234.50 to 上海乙 with a password; 99 to 北京甲 voided. Summing
        // rows 1 to 3 gives 1,000.00 + 234.50 = 1,234.50, because the voided row is left out.
        writeLog(QStringLiteral("支票甲"), year,
                 {bankLine(QStringLiteral("1"), QStringLiteral("1,000.00"), QStringLiteral("北京甲")),
                  bankLine(QStringLiteral("2"), QStringLiteral("234.50"), QStringLiteral("上海乙"), QString(),
                           QStringLiteral("987654")),
                  bankLine(QStringLiteral("3"), QStringLiteral("99"), QStringLiteral("北京甲"),
                           QStringLiteral("作废"))});
        writeLog(QStringLiteral("支票乙"), year - 1,
                 {bankLine(QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("去年"))});
        // Written raw with ten fields; the envelope grid shows eleven columns, the serial first.
        writeLog(QStringLiteral("信封丁"), year,
                 {QStringLiteral("\"2024-01-01\",\"10:00:00\",,\"信封丁\",\"张三\",\"甲公司\",\"北京\","
                                 "\"100000\",\"乙公司\",\"\"")});
        // 北京甲 and 广州丙 share account 111, which the duplicate check reports as serials 1 and 3.
        dir.write(QStringLiteral("往来单位数据.txt"),
                  QStringLiteral("\"北京甲\",\"甲\",\"111\",\"工行\",,,,,,,,,,\r\n\"上海乙\",\"乙\",\"222\","
                                 "\"建行\",,,,,,,,,,\r\n"
                                 "\"广州丙\",\"丙\",\"111\",\"农行\",,,,,,,,,,\r\n"));
        units.load(nullptr);
        usages.load(nullptr);
        moreInfo.load(nullptr);
        window = std::make_unique<DataWindow>(dir.path(), units, usages, moreInfo);
        // Set before any openKind, so every query and report in the tests reaches this host.
        window->setHost(&host);
    }
    // The destructor body runs before any member is destroyed, so the window's close handling
    // still finds host and messages alive.
    ~DataWindowFixture() override { window->close(); }

    // An ASSERT in this helper returns only from the helper; the calling test goes on and fails
    // later on its own checks.
    void writeLog(const QString& name, int y, const QStringList& lines) const {
        QDir().mkpath(dir.file(QStringLiteral("打印记录")));
        ASSERT_TRUE(hj::platform::TextFile::saveLines(logPath(name, y), lines, nullptr));
    }
    // The same path rule the window uses, so tests can compare session().filePath() and the window
    // title against it.
    QString logPath(const QString& name, int y) const {
        return hj::records::PrintLog::filePath(dir.path(), name, y);
    }

    // Visible tab texts in tab order; joined with commas they give strings such as "数据管理,自动生成" for
    // the table of cases.
    QStringList visibleTabs() const {
        QStringList tabs;
        for (int i = 0; i < window->PageCData->count(); ++i) {
            if (window->PageCData->isTabVisible(i)) {
                tabs << window->PageCData->tabText(i);
            }
        }
        return tabs;
    }
    // What the clerk sees, with passwords masked and amounts formatted; session().grid().cell
    // gives the stored text instead.
    QString cell(int row, int column) const { return window->model()->displayText(row, column); }

    // Declared before the lists, whose initializers call dir.file, so it is constructed first.
    hj::test::ProgramDir dir;
    int year = 0;
    hj::records::AddressBook units{dir.file(QStringLiteral("往来单位数据.txt"))};
    hj::records::TextList usages{dir.file(QStringLiteral("用途数据.txt")),
                                 hj::records::TextList::usageDefaults()};
    hj::records::TextList moreInfo{dir.file(QStringLiteral("附加信息数据.txt")),
                                   hj::records::TextList::moreInfoDefaults()};
    FakeHost host;
    // Every message box the window raises is recorded in seen and answered from script.
    hj::test::Messages messages{QMessageBox::No};
    // Last member, so it is destroyed before the lists and the host it was given.
    std::unique_ptr<DataWindow> window;
};

} // namespace

TEST_F(DataWindowFixture, TabsButtonsAndGroupsPerKind) {
    // enabled holds one digit per button in the order of the loop below; columns counts the serial
    // column too, e.g. 21 for a bank log (serial plus 20 fields) and 11 for the envelope log.
    const struct {
        const char* name;
        DataKind kind;
        int page;
        const char* tabs;
        const char* active;
        const char* enabled; // of 增加 插入 删除 保存 查找 统计 账号检查 全部删除
        bool logGroups;
        int columns;
        bool modal;
    } cases[] = {
        {"address book", DataKind::AddressBook, 0, "数据管理", "数据管理", "11111010", false, 15, true},
        {"usages", DataKind::Usages, 0, "数据管理", "数据管理", "11111000", false, 2, true},
        {"extra information", DataKind::MoreInfo, 0, "数据管理", "数据管理", "11111000", false, 2, true},
        {"goods", DataKind::Goods, 4, "数据管理", "数据管理", "11111000", false, 2, true},
        {"messages", DataKind::Messages, 5, "数据管理", "数据管理", "11111000", false, 2, true},
        {"cheque log", DataKind::PrintLog, 0, "数据管理,自动生成", "数据管理", "00111100", true, 21, false},
        {"envelope log", DataKind::PrintLog, 4, "数据管理", "数据管理", "00111100", true, 11, false},
        // The same window then shows the address book without any log control.
        {"address book again", DataKind::AddressBook, 4, "数据管理", "数据管理", "11111010", false, 15, true},
        {"task list", DataKind::TaskList, 0, "数据管理,批量打印", "批量打印", "11111100", false, 9, true},
        {"combined query", DataKind::CombinedQuery, 0, "数据管理,汇总联查", "汇总联查", "00001100", false, 21,
         true},
    };
    // All cases run on one window in turn, so each case also checks that nothing of the kind shown
    // before lingers.
    for (const auto& c : cases) {
        host.page = c.page;
        // Page 4 goes with the envelope template, whose log has its own column count and no build
        // tab.
        host.templateName = c.page == 4 ? QStringLiteral("信封丁") : QStringLiteral("支票甲");
        window->openKind(c.kind);
        EXPECT_TRUE(window->isVisible()) << c.name;
        EXPECT_EQ(window->kind(), c.kind) << c.name;
        EXPECT_EQ(visibleTabs().join(u','), QString::fromUtf8(c.tabs)) << c.name;
        EXPECT_EQ(window->PageCData->tabText(window->PageCData->currentIndex()), QString::fromUtf8(c.active))
            << c.name;
        QString enabled;
        for (QPushButton* b : {window->BtnNew, window->BtnInsert, window->BtnDel, window->BtnSaveGrid,
                               window->BtnFind, window->BtnSum, window->BtnCheckCF, window->BtnDelAll}) {
            enabled += b->isEnabled() ? u'1' : u'0';
        }
        EXPECT_EQ(enabled, QString::fromUtf8(c.enabled)) << c.name;
        // isVisibleTo checks against the window itself, so the result does not depend on whether
        // the window is mapped on screen.
        EXPECT_EQ(window->GroupNoteList->isVisibleTo(window.get()), c.logGroups) << c.name;
        EXPECT_EQ(window->GroupCols->isVisibleTo(window.get()),
                  c.logGroups || c.kind == DataKind::CombinedQuery)
            << c.name;
        EXPECT_EQ(window->model()->columnCount(), c.columns) << c.name;
        // Lists open modal; a log window is not, so it can stay open beside the main window.
        EXPECT_EQ(window->isModal(), c.modal) << c.name;
    }
    // Opening any of these kinds asks the clerk nothing.
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'\n').toStdString();
    // The caption names the list, or the file it came from.
    window->openKind(DataKind::Usages);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("用途数据"));
    host.page = 0;
    host.templateName = QStringLiteral("支票甲");
    window->openKind(DataKind::PrintLog);
    // A log's caption is its file path in native separators, while the session keeps the path as
    // built.
    EXPECT_EQ(window->windowTitle(), QDir::toNativeSeparators(logPath(QStringLiteral("支票甲"), year)));
    EXPECT_EQ(window->session().filePath(), logPath(QStringLiteral("支票甲"), year));
}

// Cases run one after another on the same files: once "yes twice" deletes the address book, later
// cases see it gone.
TEST_F(DataWindowFixture, AnEmptyGridOffersToDeleteTheFileAndTheAddressBookAsksTwice) {
    const struct {
        const char* name;
        DataKind kind;
        std::vector<QMessageBox::StandardButton> answers;
        int questions;
        const char* file;
        bool deleted;
    } cases[] = {
        {"address book, no to the first",
         DataKind::AddressBook,
         {QMessageBox::No},
         1,
         "往来单位数据.txt",
         false},
        {"address book, no to the second",
         DataKind::AddressBook,
         {QMessageBox::Yes, QMessageBox::No},
         2,
         "往来单位数据.txt",
         false},
        {"address book, yes twice",
         DataKind::AddressBook,
         {QMessageBox::Yes, QMessageBox::Yes},
         2,
         "往来单位数据.txt",
         true},
        {"usages", DataKind::Usages, {QMessageBox::Yes}, 1, "用途数据.txt", true},
    };
    for (const auto& c : cases) {
        // The usage list starts from its defaults with no file; saving one text first gives the
        // window a file to offer to delete.
        if (c.kind == DataKind::Usages) {
            ASSERT_TRUE(usages.saveTexts({QStringLiteral("工程款")}, nullptr));
        }
        window->openKind(c.kind);
        // Deleting row by row until none is left makes the save see an empty grid.
        while (window->model()->rowCount() > 0) {
            window->BtnDelClick();
        }
        // Each case starts with no recorded boxes, its own answers and no recorded saves.
        messages.seen.clear();
        messages.script = c.answers;
        host.saved.clear();
        window->BtnSaveGridClick();
        EXPECT_EQ(int(messages.seen.size()), c.questions) << c.name;
        EXPECT_EQ(messages.seen.front().text, QStringLiteral("没有数据可保存，是否删除相应文件？")) << c.name;
        if (c.questions == 2) {
            EXPECT_EQ(messages.seen.at(1).text, QStringLiteral("你真的要删除全部往来单位吗？")) << c.name;
        }
        EXPECT_EQ(dir.exists(QString::fromUtf8(c.file)), !c.deleted) << c.name;
        // The host hears of a save only when the file really went.
        EXPECT_EQ(host.saved.size(), c.deleted ? 1u : 0u) << c.name;
    }
    // With their files deleted, the address book and usage list read back their sample and default
    // contents.
    EXPECT_EQ(units.lines(), hj::records::AddressBook::sampleLines());
    EXPECT_EQ(usages.texts(), hj::records::TextList::usageDefaults());
}

// The log file grows on disk while the window holds a change, so the save must be refused and the
// grown file kept byte for byte.
TEST_F(DataWindowFixture, SavingALogThatGrewIsRefusedAndOffersAReload) {
    window->openKind(DataKind::PrintLog);
    ASSERT_EQ(window->model()->rowCount(), 3);
    // Column 7 is the voided column; a change there is enough to make the grid want saving.
    window->session().grid().setCell(0, 7, QStringLiteral("作废"));
    QString error;
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(
        dir.path(), QStringLiteral("支票甲"), year,
        bankLine(QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("新")), &error));
    // Read after the append, so the later comparison shows the refused save wrote nothing at all.
    const QByteArray grown = dir.bytes(QStringLiteral("打印记录/支票甲%1.txt").arg(year));
    messages.script = {QMessageBox::Yes};
    window->BtnSaveGridClick();
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("没有保存")))
        << messages.seen[0].text.toStdString();
    EXPECT_FALSE(messages.texts().contains(QStringLiteral("保存完成！")));
    EXPECT_EQ(dir.bytes(QStringLiteral("打印记录/支票甲%1.txt").arg(year)), grown);
    // Yes: the file is read again, with the new line.
    EXPECT_EQ(window->model()->rowCount(), 4);
    // Column 8 is the bill number; "4" is the line appended behind the window's back.
    EXPECT_EQ(cell(3, 8), QStringLiteral("4"));
    messages.seen.clear();
    window->BtnSaveGridClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("保存完成！")}));
    EXPECT_EQ(host.saved, std::vector<DataKind>({DataKind::PrintLog}));
}

// A goods cell holding an emoji makes the save fail; the test expects a Stop box starting 没有保存：
// and no file written.
TEST_F(DataWindowFixture, AFailedSaveSaysSoAndNeverSaysDone) {
    window->openKind(DataKind::Goods);
    window->session().grid().setCell(0, 1, QStringLiteral("书籍😀"));
    window->BtnSaveGridClick();
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Stop);
    EXPECT_TRUE(messages.seen[0].text.startsWith(QStringLiteral("没有保存：")))
        << messages.seen[0].text.toStdString();
    EXPECT_FALSE(dir.exists(QStringLiteral("信函物品.txt")));
}

TEST_F(DataWindowFixture, EnterWalksTheCellsAndAddsARowOnlyWhereRowsMayBeAdded) {
    window->openKind(DataKind::AddressBook);
    // Row 2, column 14 is the last cell of the last of three address book rows.
    window->setCurrentCell(2, 14);
    window->SgDataKeyDown();
    // Enter past the last cell adds row 3 and lands on column 1, skipping the serial column.
    EXPECT_EQ(window->model()->rowCount(), 4);
    EXPECT_EQ(window->currentRow(), 3);
    EXPECT_EQ(window->currentColumn(), 1);
    window->SgDataKeyDown();
    EXPECT_EQ(window->currentColumn(), 2);

    window->openKind(DataKind::PrintLog);
    // Unchecking item 2 hides grid column 2, so Enter from column 1 must jump to 3.
    window->CheckListBoxCols->item(2)->setCheckState(Qt::Unchecked); // 打印时间 hidden
    window->setCurrentCell(0, 1);
    window->SgDataKeyDown();
    EXPECT_EQ(window->currentColumn(), 3);
    window->setCurrentCell(2, 20);
    window->SgDataKeyDown();
    // Rows cannot be added to a log (增加 is disabled), so Enter at the last cell stays put.
    EXPECT_EQ(window->model()->rowCount(), 3);
    EXPECT_EQ(window->currentRow(), 2);
    EXPECT_EQ(window->currentColumn(), 20);
    // Enter in an open editor commits it and walks on.
    window->openKind(DataKind::Usages);
    window->setCurrentCell(0, 1); // the editor opens with the cell
    auto* editor = qobject_cast<QLineEdit*>(window->SgData->openEditor());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("新用途"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(window->session().grid().cell(0, 1), QStringLiteral("新用途"));
    EXPECT_EQ(window->currentRow(), 1);
}

TEST_F(DataWindowFixture, FindAskedForTheCurrentColumn) {
    window->openKind(DataKind::PrintLog);
    QStringList prompts;
    QString answer;
    // Replaces the input dialog: each prompt is recorded and answered with the text of the current
    // case.
    window->setPrompt([&](const QString& prompt, QString& value) {
        prompts << prompt;
        value = answer;
        return true;
    });
    const struct {
        int column;
        const char* text;
        std::vector<QMessageBox::StandardButton> answers;
        const char* messages;
        int row;
    } cases[] = {
        {9, "1000", {QMessageBox::Yes}, "已经找到,是否继续查找？|查找结束！", 0},
        {15,
         "北京",
         {QMessageBox::Yes, QMessageBox::Yes},
         "已经找到,是否继续查找？|已经找到,是否继续查找？|查找结束！",
         2},
        {15, "北京", {QMessageBox::No}, "已经找到,是否继续查找？", 0},
        {15, "深圳", {}, "没有找到！", 0},
    };
    for (const auto& c : cases) {
        window->setCurrentCell(0, c.column);
        answer = QString::fromUtf8(c.text);
        messages.seen.clear();
        messages.script = c.answers;
        window->BtnFindClick();
        EXPECT_EQ(prompts.last(), QStringLiteral("当前数据列[%1]，请输入要查找的内容")
                                      .arg(window->session().grid().header().at(c.column)));
        EXPECT_EQ(messages.texts().join(u'|'), QString::fromUtf8(c.messages)) << c.text;
        EXPECT_EQ(window->currentRow(), c.row) << c.text;
    }
}

TEST_F(DataWindowFixture, SumsOfARangeWithoutVoidedRows) {
    window->openKind(DataKind::PrintLog);
    QStringList answers;
    // Returning false stands for Cancel once the case's answers run out.
    window->setPrompt([&](const QString&, QString& value) {
        if (answers.isEmpty()) {
            return false;
        }
        value = answers.takeFirst();
        return true;
    });
    const struct {
        QStringList answers;
        const char* message;
    } cases[] = {
        {{"1", "3"}, "序号：1至3\r\n金额合计：1,234.50"},
        {{"2", "2"}, "序号：2至2\r\n金额合计：234.50"},
        {{"3", "2"}, "输入的序号有误！"},
        {{"0", "1"}, "输入的序号有误！"},
        {{"a", "2"}, "输入的序号有误！"},
        {{"1", "4"}, "输入的序号有误！"},
    };
    for (const auto& c : cases) {
        answers = c.answers;
        messages.seen.clear();
        window->BtnSumClick();
        EXPECT_EQ(messages.texts(), QStringList({QString::fromUtf8(c.message)}))
            << c.answers.join(u',').toStdString();
    }
}

TEST_F(DataWindowFixture, DuplicateAccountsAreShownPairByPair) {
    window->openKind(DataKind::AddressBook);
    // Yes to the first pair's box goes on checking and finds no other pair.
    messages.script = {QMessageBox::Yes};
    window->BtnCheckCFClick();
    EXPECT_EQ(messages.texts(),
              QStringList({QStringLiteral("序号为：1和3的单位存在重复账号！\r\n\r\n是否继续检查？")}));
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Warning);
    // The current row moves to the first row of the pair shown.
    EXPECT_EQ(window->currentRow(), 0);
    // Column 3 holds the account; giving 广州丙 its own leaves no pair.
    window->session().grid().setCell(2, 3, QStringLiteral("333"));
    messages.seen.clear();
    window->BtnCheckCFClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("没有发现账号重复的单位。")}));
}

TEST_F(DataWindowFixture, PasswordsAreMaskedUntilRevealed) {
    window->openKind(DataKind::PrintLog);
    // Row 1 carries a password, so it is masked and cannot be edited until revealed.
    EXPECT_EQ(cell(1, 20), QStringLiteral("******"));
    EXPECT_EQ(cell(0, 20), QString()); // nothing to hide
    EXPECT_TRUE(window->ChbShowPassword->isVisibleTo(window.get()));
    EXPECT_FALSE(window->model()->flags(window->model()->index(1, 20)) & Qt::ItemIsEditable);
    // Revealing shows the stored text and makes the cell editable.
    window->ChbShowPassword->click();
    EXPECT_EQ(cell(1, 20), QStringLiteral("987654"));
    EXPECT_TRUE(window->model()->flags(window->model()->index(1, 20)) & Qt::ItemIsEditable);
    // Every showing starts masked again.
    window->openKind(DataKind::PrintLog);
    EXPECT_EQ(cell(1, 20), QStringLiteral("******"));
    window->openKind(DataKind::AddressBook);
    EXPECT_FALSE(window->ChbShowPassword->isVisibleTo(window.get()));
}

TEST_F(DataWindowFixture, AmountsShowInFixedFormat) {
    window->openKind(DataKind::PrintLog);
    // The stored "99" is shown as 99.00 and aligned right.
    EXPECT_EQ(cell(2, 9), QStringLiteral("99.00"));
    EXPECT_EQ(window->model()->data(window->model()->index(2, 9), Qt::TextAlignmentRole).toInt() &
                  Qt::AlignRight,
              Qt::AlignRight);
    // What is stored stays as it was typed.
    EXPECT_EQ(window->session().grid().cell(2, 9), QStringLiteral("99"));
}

TEST_F(DataWindowFixture, TheVoidedColumnOfALogIsEditedWithItsCombo) {
    window->openKind(DataKind::PrintLog);
    window->setCurrentCell(0, 7);
    // Column 7 opens the CmbZFSelect combo instead of a line editor.
    auto* combo = qobject_cast<QComboBox*>(window->SgData->openEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->objectName(), QStringLiteral("CmbZFSelect"));
    // An empty voided cell leaves the combo with no selection.
    EXPECT_EQ(combo->currentIndex(), -1);
    combo->setCurrentIndex(0);
    // QComboBox emits activated only on user interaction, not on setCurrentIndex, so the test
    // emits it to commit the choice.
    emit combo->activated(0);
    EXPECT_EQ(window->session().grid().cell(0, 7), QStringLiteral("作废"));
    window->setCurrentCell(2, 7);
    combo = qobject_cast<QComboBox*>(window->SgData->openEditor());
    ASSERT_NE(combo, nullptr);
    // A cell already voided opens with index 0 selected; index 1 then clears it.
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(window->session().grid().cell(2, 7), QString());
}

TEST_F(DataWindowFixture, ColumnsShownAndHiddenPerTemplate) {
    hj::platform::IniFile ini(dir.file(QStringLiteral("Brevanta.ini")));
    // One character per grid column from column 0, 1 meaning hidden: "0110" hides columns 1 and 2;
    // columns past the string's end stay shown.
    ini.writeString(QStringLiteral("显示隐藏列"), QStringLiteral("支票甲"), QStringLiteral("0110"));
    ASSERT_TRUE(ini.save());
    window->openKind(DataKind::PrintLog);
    EXPECT_TRUE(window->SgData->isColumnHidden(1));
    EXPECT_TRUE(window->SgData->isColumnHidden(2));
    EXPECT_FALSE(window->SgData->isColumnHidden(3));
    EXPECT_FALSE(window->SgData->isColumnHidden(5));
    EXPECT_EQ(window->CheckListBoxCols->item(1)->checkState(), Qt::Unchecked);
    // The serial cannot be hidden.
    window->CheckListBoxCols->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(window->CheckListBoxCols->item(0)->checkState(), Qt::Checked);
    EXPECT_FALSE(window->SgData->isColumnHidden(0));
    // Showing column 1 and hiding 20 is written back at once: 21 characters with 1 at positions 2
    // and 20.
    window->CheckListBoxCols->item(1)->setCheckState(Qt::Checked);
    window->CheckListBoxCols->item(20)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(window->SgData->isColumnHidden(1));
    // A column shown again gets a width above zero, not only a cleared hidden flag.
    EXPECT_GT(window->SgData->columnWidth(1), 0);
    EXPECT_EQ(hj::platform::IniFile(dir.file(QStringLiteral("Brevanta.ini")))
                  .readString(QStringLiteral("显示隐藏列"), QStringLiteral("支票甲")),
              QStringLiteral("001000000000000000001"));
}

TEST_F(DataWindowFixture, OtherTemplatesAndYearsOpenInPlace) {
    window->openKind(DataKind::PrintLog);
    // The ASSERT in this lambda returns from the lambda only; the test then goes on with the
    // selection unchanged.
    const auto click = [&](const char* name) {
        const auto items = window->LBNoteList->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        window->LBNoteList->setCurrentItem(items.first());
        window->LBNoteListClick();
    };
    // 支票甲, 支票乙 and 进账丙; the envelope template is of another family.
    EXPECT_EQ(window->LBNoteList->count(), 3); // the bank family only
    // Last year's log when there is none this year.
    click("支票乙");
    EXPECT_EQ(window->session().filePath(), logPath(QStringLiteral("支票乙"), year - 1));
    EXPECT_EQ(cell(0, 15), QStringLiteral("去年"));
    EXPECT_EQ(window->currentRow(), 0);
    // None at all: said, and the list goes back to the shown template.
    click("进账丙");
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("进账丙 好像没有打印记录")}));
    EXPECT_EQ(window->LBNoteList->currentItem()->text(), QStringLiteral("支票乙"));
    EXPECT_EQ(window->session().templateName(), QStringLiteral("支票乙"));
    // The shown template of this year reloads nothing.
    click("支票甲");
    window->session().grid().setCell(0, 15, QStringLiteral("未保存的修改"));
    click("支票甲");
    EXPECT_EQ(cell(0, 15), QStringLiteral("未保存的修改"));
    // An earlier year.
    EXPECT_FALSE(window->BtnOldLog->isEnabled());
    // Ticking CheckBox1 enables BtnOldLog and sets SEYear to last year.
    window->CheckBox1->click();
    EXPECT_TRUE(window->BtnOldLog->isEnabled());
    EXPECT_EQ(window->SEYear->value(), year - 1);
    click("支票乙");
    window->BtnOldLogClick();
    EXPECT_EQ(window->session().filePath(), logPath(QStringLiteral("支票乙"), year - 1));
    window->SEYear->setValue(year - 5);
    messages.seen.clear();
    window->BtnOldLogClick();
    // A year with no log is said, and the earlier-year controls go back to unticked and disabled.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("支票乙 %1年好像没有打印记录").arg(year - 5)}));
    EXPECT_FALSE(window->CheckBox1->isChecked());
    EXPECT_FALSE(window->BtnOldLog->isEnabled());
}

TEST_F(DataWindowFixture, CombinedQueryFromTheWindow) {
    // One good line and one whose print date is unreadable; the bad line is counted, not queried.
    writeLog(QStringLiteral("进账丙"), year,
             {bankLine(QStringLiteral("21"), QStringLiteral("1000"), QStringLiteral("北京甲")),
              QStringLiteral("\"不是日期\",\"10:00:00\"")});
    window->openKind(DataKind::CombinedQuery);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("打印记录汇总联查"));
    // One character per template in CheckListBoxNote, only the current template ticked; the grid
    // starts with its three rows.
    EXPECT_EQ(window->GetChkString(), QStringLiteral("100"));
    EXPECT_EQ(window->model()->rowCount(), 3);
    // Ticking another template without 数据汇总 is refused.
    window->CheckListBoxNote->item(2)->setCheckState(Qt::Checked);
    window->BtnComboQueryClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("先进行数据汇总")}));
    // 数据汇总 adds the 进账丙 log's two lines to the three, giving five rows; a second call finds
    // nothing to add.
    window->BtnComboLogClick();
    EXPECT_EQ(window->model()->rowCount(), 5);
    messages.seen.clear();
    window->BtnComboLogClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("目前好像不需要数据汇总")}));

    window->DTPStart->setDate(QDate(year, 1, 1));
    window->DTPEnd->setDate(QDate(year, 12, 31));
    window->CmbSelect3->setCurrentIndex(3);
    // CmbSelect3 index 3 fills CmbSkdw from the address book, whose three names the test counts.
    window->CmbSelect3Change();
    EXPECT_EQ(window->CmbSkdw->count(), 3); // the address book's names
    window->CmbSkdw->setEditText(QStringLiteral("北京甲"));
    window->CmbFkFjSelect->setCurrentIndex(8);
    // activated is emitted by hand because setCurrentIndex alone does not emit it.
    window->CmbFkFjSelect->activated(8);
    window->CmbFkFj->setEditText(QStringLiteral("1000"));
    messages.seen.clear();
    window->BtnComboQueryClick();
    EXPECT_TRUE(messages.seen.empty());
    // The matches are bill 1 of 支票甲 and bill 21 of 进账丙, both to 北京甲; the voided 99 row to 北京甲 does
    // not match.
    ASSERT_EQ(window->model()->rowCount(), 2);
    EXPECT_EQ(cell(0, 8), QStringLiteral("1"));
    EXPECT_EQ(cell(1, 8), QStringLiteral("21"));
    EXPECT_EQ(window->model()->columnCount(), 21);
    EXPECT_TRUE(window->LblQueryInfo->text().contains(QStringLiteral("有1条记录的打印日期不是有效日期")))
        << window->LblQueryInfo->text().toStdString();
    // Nothing matches: said, with the unreadable dates; the grid keeps its rows.
    window->CmbSkdw->setEditText(QStringLiteral("深圳"));
    window->BtnComboQueryClick();
    EXPECT_EQ(messages.texts(),
              QStringList({QStringLiteral(
                  "没有符合条件的数据\r\n\r\n有1条记录的打印日期不是有效日期，没有参加查询。")}));
    EXPECT_EQ(window->model()->rowCount(), 2);
    window->BtnCancelQueryClick();
    // Cancelling the query brings back the five gathered rows.
    EXPECT_EQ(window->model()->rowCount(), 5);
    // Closing forgets the combination; the focus goes back to the main window.
    window->close();
    EXPECT_EQ(host.focusReturned, 1);
    // Closing clears the ticked combination, so the next combined query starts from the current
    // template only.
    EXPECT_TRUE(window->session().combinedChecks().isEmpty());
}

TEST_F(DataWindowFixture, RowsAreDraggedByTheirSerial) {
    window->openKind(DataKind::Usages);
    // The usage list holds its two default texts.
    ASSERT_EQ(window->model()->rowCount(), 2);
    QWidget* viewport = window->SgData->viewport();
    const QRect from = window->SgData->visualRect(window->model()->index(0, 0));
    const QRect to = window->SgData->visualRect(window->model()->index(1, 0));
    // The press is on the serial cell of row 0, the drag handle for rows.
    QTest::mousePress(viewport, Qt::LeftButton, {}, from.center());
    // QTest::mouseMove carries no held button, so the move is built by hand with LeftButton in its
    // buttons.
    QMouseEvent move(QEvent::MouseMove, to.center(), viewport->mapToGlobal(to.center()), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to.center());
    EXPECT_EQ(window->session().grid().cell(0, 1), QStringLiteral("备用金"));
    EXPECT_EQ(window->session().grid().cell(1, 1), QStringLiteral("货款"));
    // The rows swapped places, but serials are numbered again, so row 0 still shows 1.
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
}

TEST_F(DataWindowFixture, TheTaskViewHoldsTheRangeOfTheBatch) {
    QDir().mkpath(dir.file(QStringLiteral("批打数据")));
    // Two tasks of eight fields; the task grid adds the serial column for nine.
    ASSERT_TRUE(hj::platform::TextFile::saveLines(
        dir.file(QStringLiteral("批打数据/支票甲.tsk")),
        {QStringLiteral("\"2024-01-01\",\"北京甲\",\"111\",\"工行\",\"10.00\",\"货款\",\"\",\"\""),
         QStringLiteral("\"2024-01-01\",\"上海乙\",\"222\",\"建行\",\"20.00\",\"货款\",\"\",\"\"")},
        nullptr));
    window->openKind(DataKind::TaskList);
    // The range starts as the whole list, 1 to 2.
    EXPECT_EQ(window->EdtTskStartNo->text(), QStringLiteral("1"));
    EXPECT_EQ(window->EdtTskEndNo->text(), QStringLiteral("2"));
    EXPECT_EQ(window->ChbAutoContinue->text(), QStringLiteral("批量打印数据一次性全部发送到打印机"));
    // Start 3 with end 2 is refused before the host hears anything.
    window->EdtTskStartNo->setText(QStringLiteral("3"));
    window->BtnTskStartClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("输入的序号有误！")}));
    EXPECT_TRUE(host.batches.empty());
    window->EdtTskStartNo->setText(QStringLiteral("2"));
    window->BtnTskStartClick();
    ASSERT_EQ(host.batches.size(), 1u);
    EXPECT_EQ(host.batches[0].first, 2);
    EXPECT_EQ(host.batches[0].last, 2);
    // An accepted batch hides the window.
    EXPECT_FALSE(window->isVisible());
    // A template without a task file: an empty grid and empty range numbers.
    host.templateName = QStringLiteral("支票乙");
    window->openKind(DataKind::TaskList);
    EXPECT_EQ(window->model()->rowCount(), 0);
    EXPECT_EQ(window->EdtTskStartNo->text(), QString());
    EXPECT_EQ(window->model()->columnCount(), 9);
}

// --- spreadsheets

TEST_F(DataWindowFixture, ExportAndImportBackFromTheWindow) {
    window->openKind(DataKind::AddressBook);
    QStringList prompts;
    // Records each prompt with its offered value and accepts it, so the export takes the whole
    // range 1 to 3.
    window->setPrompt([&](const QString& prompt, QString& value) {
        prompts << prompt + u'=' + value;
        return true;
    });
    QString suggested;
    const QString out = dir.file(QStringLiteral("导出.xlsx"));
    // The same path for save and open, so the import reads back the file just exported.
    window->setFilePrompt([&](bool save, const QString& name) {
        if (save) {
            suggested = name;
        }
        return out;
    });
    window->setCurrentCell(0, 1);
    window->BtnToExcelClick();
    EXPECT_EQ(prompts, QStringList({QStringLiteral("请输入开始序号=1"), QStringLiteral("请输入结束序号=3")}));
    // The suggested name is the list's name followed by today's date.
    EXPECT_EQ(suggested,
              QStringLiteral("往来单位数据") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("导出完成！")}));

    // Imported rows follow the old ones with continuing serials; nothing is saved yet.
    const QByteArray before = dir.bytes(QStringLiteral("往来单位数据.txt"));
    messages.seen.clear();
    window->BtnInputClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("数据导入完成！")}));
    // Three rows exported and read back after the three already shown.
    ASSERT_EQ(window->model()->rowCount(), 6);
    EXPECT_EQ(cell(3, 0), QStringLiteral("4"));
    EXPECT_EQ(cell(3, 1), QStringLiteral("北京甲"));
    EXPECT_EQ(cell(5, 3), QStringLiteral("111"));
    // Row 5 is the copy of row 2 (广州丙).
    EXPECT_EQ(window->session().grid().fields(5), window->session().grid().fields(2));
    // The last imported row becomes the current one.
    EXPECT_EQ(window->currentRow(), 5);
    EXPECT_TRUE(window->session().grid().isModified());
    EXPECT_EQ(dir.bytes(QStringLiteral("往来单位数据.txt")), before);

    // A range the clerk mistypes exports nothing.
    prompts.clear();
    messages.seen.clear();
    window->setPrompt([](const QString& prompt, QString& value) {
        // Start 5 after end 2 is refused with no file prompt answered into an export.
        value = prompt.contains(QStringLiteral("开始")) ? QStringLiteral("5") : QStringLiteral("2");
        return true;
    });
    window->BtnToExcelClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("输入的序号有误！")}));
}

TEST_F(DataWindowFixture, ImportsThatCannotBeTakenLeaveTheGridAsItWas) {
    // A usage list exported for the header test, a header-only sheet, a file that is none.
    const DataGrid usagesGrid = [] {
        DataGrid g;
        g.reset(hj::records::DataKinds::titles(hj::records::DataKinds::usagesHeader()));
        g.setRows({{QStringLiteral("工程款")}});
        return g;
    }();
    const QString usageFile = dir.file(QStringLiteral("用途.xlsx"));
    // Exported with range 0 to 0 for one data row under the usage header; range 0 to -1 gives the
    // header alone.
    ASSERT_TRUE(hj::records::SheetExchange::exportGrid(usagesGrid, usageFile, 0, 0, false).ok);
    const QString headerOnly = dir.file(QStringLiteral("标题.xls"));
    ASSERT_TRUE(hj::records::SheetExchange::exportGrid(usagesGrid, headerOnly, 0, -1, false).ok);
    // A text file named .xlsx, which the import must refuse as no workbook.
    dir.write(QStringLiteral("不是表格.xlsx"), QStringLiteral("单位名称,单位简称\r\n"));

    const struct {
        const char* name;
        QString file;
        QMessageBox::StandardButton answer;
        const char* message;
        int rows;
    } cases[] = {
        {"no spreadsheet", dir.file(QStringLiteral("不是表格.xlsx")), QMessageBox::No, "没有导入：", 3},
        {"header only", headerOnly, QMessageBox::No, "没有可以导入的数据行", 3},
        {"other header, no", usageFile, QMessageBox::No, "标题不同", 3},
        {"other header, yes", usageFile, QMessageBox::Yes, "标题不同", 4},
    };
    for (const auto& c : cases) {
        window->openKind(DataKind::AddressBook);
        window->setFilePrompt([&](bool, const QString&) { return c.file; });
        messages.seen.clear();
        messages.script = {c.answer};
        window->BtnInputClick();
        ASSERT_FALSE(messages.seen.empty()) << c.name;
        EXPECT_TRUE(messages.seen.front().text.contains(QString::fromUtf8(c.message)))
            << c.name << ": " << messages.seen.front().text.toStdString();
        EXPECT_EQ(window->model()->rowCount(), c.rows) << c.name;
        // The grid is modified exactly when rows were added.
        EXPECT_EQ(window->session().grid().isModified(), c.rows != 3) << c.name;
    }
    // The usage text lands in column 1 of the added row.
    EXPECT_EQ(cell(3, 1), QStringLiteral("工程款"));
    // Rows of the combined query could never be saved: no import there.
    window->openKind(DataKind::CombinedQuery);
    EXPECT_FALSE(window->BtnInput->isEnabled());
    EXPECT_TRUE(window->BtnToExcel->isEnabled());
}

// Through the window's own 数据导入 button: a workbook nested millions deep is refused with
// a message naming its part, and times no clock shows come in as the numbers they are.
TEST_F(DataWindowFixture, ImportTellsTheClerkWhatCannotBeRead) {
    // EXPECT rather than ASSERT: a workbook that failed to be made shows up as a failed check and
    // the test goes on.
    const auto peer = [](const QStringList& args) {
        const hj::test::ToolRun r = hj::test::runTool(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py")} + args, 120000);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
    };
    const QString deep = dir.file(QStringLiteral("嵌套.xlsx"));
    peer({QStringLiteral("bad-xlsx"), QStringLiteral("deep-sheet"), deep});
    const QString times = dir.file(QStringLiteral("时间.xlsx"));
    peer({QStringLiteral("write-times"), times});

    window->openKind(DataKind::AddressBook);
    window->setFilePrompt([&](bool, const QString&) { return deep; });
    messages.seen.clear();
    // Clicked through the real button, so the whole slot connection is part of what is tested.
    QTest::mouseClick(window->BtnInput, Qt::LeftButton);
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("没有导入：工作簿的“xl/worksheets/sheet1.xml”部分嵌套超过"
                                         "256层，文件已损坏或者不是正常的工作簿，不能导入。")});
    // The refused workbook leaves the three rows unchanged and unmodified.
    EXPECT_EQ(window->model()->rowCount(), 3);
    EXPECT_FALSE(window->session().grid().isModified());

    window->openKind(DataKind::PrintLog); // 支票甲's log: three rows
    window->setFilePrompt([&](bool, const QString&) { return times; });
    messages.seen.clear();
    QTest::mouseClick(window->BtnInput, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("数据导入完成！")});
    // Three rows plus four imported.
    ASSERT_EQ(window->model()->rowCount(), 7);
    QStringList printTimes; // column 2: 打印时间
    for (int r = 3; r < 7; ++r) {
        printTimes << cell(r, 2);
    }
    // Values no clock can show come in as the numbers they are; the last is an ordinary time.
    EXPECT_EQ(printTimes, (QStringList{QStringLiteral("1e+19"), QStringLiteral("-1e+19"),
                                       QStringLiteral("1e+19"), QStringLiteral("18:00:00")}));
    EXPECT_EQ(cell(3, 1), QStringLiteral("1e+19"));
}

// A workbook refused after a thousand good rows (a cell longer than a spreadsheet holds)
// leaves the address book as it was: the rows read so far are not taken.
TEST_F(DataWindowFixture, AWorkbookRefusedHalfWayLeavesTheBookAsItWas) {
    // The peer writes a workbook whose long cell is at A1002, after the header and a thousand good
    // rows.
    const QString path = dir.file(QStringLiteral("长单元格.xlsx"));
    const hj::test::ToolRun made =
        hj::test::runTool(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py"),
                           QStringLiteral("bad-xlsx"), QStringLiteral("long-cell"), path},
                          120000);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    window->openKind(DataKind::AddressBook);
    const QStringList before = window->session().grid().lines();
    window->setFilePrompt([&](bool, const QString&) { return path; });
    messages.seen.clear();
    messages.script = {QMessageBox::Yes}; // were the header question asked, go on
    QTest::mouseClick(window->BtnInput, Qt::LeftButton);
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("没有导入：工作表A1002单元格的内容超过32767个字符，不能导入。")});
    EXPECT_EQ(window->model()->rowCount(), 3);
    // The lines compare equal to those before, so none of the rows read before the refusal were
    // taken.
    EXPECT_TRUE(window->session().grid().lines() == before);
    EXPECT_FALSE(window->session().grid().isModified());
}

// The import runs on the window's own thread, beside edits not yet saved: a workbook whose
// cells all name one long string (9 KB, 1.8 billion characters were they taken) is refused
// naming the limit, and the clerk's unsaved edit stays as it was.
TEST_F(DataWindowFixture, AnImportRefusedForItsTextLeavesUnsavedEditsAlone) {
    const QString path = dir.file(QStringLiteral("放大.xlsx"));
    const hj::test::ToolRun made =
        hj::test::runTool(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py"),
                           QStringLiteral("bad-xlsx"), QStringLiteral("shared-amplified"), path},
                          120000);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QByteArray book = dir.bytes(QStringLiteral("往来单位数据.txt"));
    window->openKind(DataKind::AddressBook);
    // Edited through the model as the clerk would, which marks the grid modified.
    window->model()->setData(window->model()->index(1, 1), QStringLiteral("改名"), Qt::EditRole);
    const QStringList edited = window->session().grid().lines();
    window->setFilePrompt([&](bool, const QString&) { return path; });
    messages.seen.clear();
    QTest::mouseClick(window->BtnInput, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral(
                                    "没有导入：工作表的文字合计超过50000000个字符，不能导入（一次最多导入"
                                    "50000000个字符）。")});
    EXPECT_EQ(window->model()->rowCount(), 3);
    EXPECT_EQ(cell(1, 1), QStringLiteral("改名"));
    // The refused import leaves the unsaved edit, its modified flag and the file on disk as they
    // were.
    EXPECT_TRUE(window->session().grid().lines() == edited);
    EXPECT_TRUE(window->session().grid().isModified());
    EXPECT_EQ(dir.bytes(QStringLiteral("往来单位数据.txt")), book);
}

TEST_F(DataWindowFixture, PasswordsLeaveTheExportOnlyWhenTicked) {
    window->openKind(DataKind::PrintLog);
    // Shown for logs only, and unticked at each opening.
    EXPECT_TRUE(window->ChbExportPassword->isVisibleTo(window.get()));
    EXPECT_FALSE(window->ChbExportPassword->isChecked());
    window->setPrompt([](const QString&, QString&) { return true; });
    QString suggested;
    const QString out = dir.file(QStringLiteral("log.xls"));
    window->setFilePrompt([&](bool, const QString& name) {
        suggested = name;
        return out;
    });
    window->setCurrentCell(0, 1);
    // Each pass writes log.xls again and reads it back; row 2 of the sheet is grid row 1, the row
    // with a password.
    for (const bool tick : {false, true}) {
        window->ChbExportPassword->setChecked(tick);
        window->BtnToExcelClick();
        const hj::records::SheetRead read = hj::records::SheetExchange::readSheetFile(out);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.sheet.text(0, 0), QStringLiteral("序号"));
        // Column 20 carries the 密码 header and the password only in the ticked pass; other columns
        // such as the payee in 15 are always there.
        EXPECT_EQ(read.sheet.text(0, 20) == QStringLiteral("密码"), tick);
        EXPECT_EQ(read.sheet.text(2, 20) == QStringLiteral("987654"), tick);
        EXPECT_EQ(read.sheet.text(2, 15), QStringLiteral("上海乙"));
    }
    // A log's suggested name is the template name with 打印记录 and today's date.
    EXPECT_EQ(suggested,
              QStringLiteral("支票甲打印记录") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    window->openKind(DataKind::AddressBook);
    EXPECT_FALSE(window->ChbExportPassword->isVisibleTo(window.get()));
}

// --- unsaved changes

TEST_F(DataWindowFixture, UnsavedChangesAreSavedOrDroppedAsTheClerkAnswers) {
    // The same question is asked on close and on opening another kind.
    const QString question = QStringLiteral("数据已经修改，是否保存？");
    const QByteArray book = dir.bytes(QStringLiteral("往来单位数据.txt"));
    window->openKind(DataKind::AddressBook);
    window->model()->setData(window->model()->index(0, 1), QStringLiteral("改名"), Qt::EditRole);

    // Cancel: the window stays with the change.
    messages.seen.clear();
    messages.script = {QMessageBox::Cancel};
    window->close();
    ASSERT_EQ(messages.texts(), QStringList({question}));
    // The box offers Cancel as well as Yes and No.
    EXPECT_TRUE(messages.seen[0].buttons.testFlag(QMessageBox::Cancel));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cell(0, 1), QStringLiteral("改名"));
    // No: dropped, the file untouched; opened again, the list is as it was.
    messages.script = {QMessageBox::No};
    // No drops the change without writing the file.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dir.bytes(QStringLiteral("往来单位数据.txt")), book);
    messages.seen.clear();
    // Opening again reads the file, so the change is gone and nothing is asked.
    window->openKind(DataKind::AddressBook);
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_EQ(cell(0, 1), QStringLiteral("北京甲"));

    // A log open beside the main window, changed, then another kind opened: Yes saves it.
    window->close();
    window->openKind(DataKind::PrintLog);
    window->session().grid().setCell(0, 7, QStringLiteral("作废"));
    messages.seen.clear();
    messages.script = {QMessageBox::Cancel};
    // Cancel to the question keeps the changed log open instead of switching.
    window->openKind(DataKind::Usages);
    EXPECT_EQ(window->kind(), DataKind::PrintLog);
    messages.script = {QMessageBox::Yes};
    // Yes saves the log, says so, then shows the usage list.
    window->openKind(DataKind::Usages);
    EXPECT_EQ(messages.texts(), QStringList({question, question, QStringLiteral("保存完成！")}));
    EXPECT_EQ(window->kind(), DataKind::Usages);
    EXPECT_TRUE(dir.text(QStringLiteral("打印记录/支票甲%1.txt").arg(year)).contains(QStringLiteral("作废")));
    EXPECT_EQ(host.saved, std::vector<DataKind>({DataKind::PrintLog}));

    // 开始批打 closes a changed task list for its run without a question: the run has the rows shown.
    window->close();
    window->openKind(DataKind::TaskList);
    // The new row makes the task list changed; 1 to 1 is a range that includes it.
    window->BtnNewClick();
    window->EdtTskStartNo->setText(QStringLiteral("1"));
    window->EdtTskEndNo->setText(QStringLiteral("1"));
    messages.seen.clear();
    window->BtnTskStartClick();
    EXPECT_EQ(host.batches.size(), 1u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'\n').toStdString();
}

// Esc closes the window as it closes a dialog: at once when nothing changed; after a change
// typed into the grid, the question first (Cancel keeps the window and the change, No closes
// it and leaves the file as it was). A cell editor still open takes the first Esc: the cell
// goes back and the window stays.
TEST_F(DataWindowFixture, EscClosesTheWindowAskingAboutChanges) {
    const QString question = QStringLiteral("数据已经修改，是否保存？");
    const QString logFile = QStringLiteral("打印记录/支票甲%1.txt").arg(year);
    const QByteArray before = dir.bytes(logFile);
    // Keys go where the keyboard's focus is in the window.
    const auto press = [&](int key) {
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus && focus->window() == window.get() ? focus : window->focusWidget();
        QTest::keyClick(target ? target : window.get(), Qt::Key(key));
    };
    // Types character by character into the focused widget of this window, or into the grid when
    // focus lies elsewhere.
    const auto type = [&](const QString& text) {
        for (const QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == window.get() ? focus : window->SgData, c.toLatin1());
        }
    };

    // For each kind, Esc with nothing changed closes the window and asks nothing.
    for (const DataKind kind : {DataKind::PrintLog, DataKind::AddressBook, DataKind::TaskList}) {
        window->openKind(kind);
        ASSERT_TRUE(window->isVisible()) << int(kind);
        messages.seen.clear();
        press(Qt::Key_Escape);
        // An address book opens its current cell's editor at once: Esc leaves it first.
        if (window->isVisible() && kind == DataKind::AddressBook) {
            press(Qt::Key_Escape);
        }
        EXPECT_FALSE(window->isVisible()) << int(kind);
        EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'\n').toStdString();
    }

    window->openKind(DataKind::PrintLog);
    window->setCurrentCell(0, 15);
    // Typing into the grid opens the cell's editor; Esc there cancels the edit and the window
    // stays.
    type(QStringLiteral("X"));
    press(Qt::Key_Escape); // out of the editor, the cell as it was
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cell(0, 15), QStringLiteral("北京甲"));
    type(QStringLiteral("X"));
    // Return commits the typed X, making the grid changed.
    press(Qt::Key_Return);
    ASSERT_EQ(cell(0, 15), QStringLiteral("X"));
    messages.seen.clear();
    messages.script = {QMessageBox::Cancel};
    // With a committed change, Esc asks first; Cancel keeps window and cell, No closes.
    press(Qt::Key_Escape);
    EXPECT_EQ(messages.texts(), QStringList({question}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cell(0, 15), QStringLiteral("X"));
    messages.script = {QMessageBox::No};
    press(Qt::Key_Escape);
    EXPECT_EQ(messages.texts(), QStringList({question, question}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dir.bytes(logFile), before);
}

// --- task lists built from logs, reprint

// 自动生成 from a cheque log: refused ranges write nothing; voided rows are left out; an
// existing list is replaced, appended to or kept as the clerk answers; Yes at the end jumps
// to the slip page's task list.
TEST_F(DataWindowFixture, DepositSlipTasksFromTheChequeLog) {
    host.templateName = QStringLiteral("支票甲");
    window->openKind(DataKind::PrintLog);
    ASSERT_TRUE(window->PageCData->isTabVisible(window->PageCData->indexOf(window->TabMakeTask)));
    // A cheque log shows the group that builds deposit slip tasks and hides the cheque one.
    EXPECT_FALSE(window->GroupMakeJzd->isHidden());
    EXPECT_TRUE(window->GroupMakeChk->isHidden());
    // 进账丙 is the only slip template, so it is the one offered.
    EXPECT_EQ(window->CmbSelectJzd->currentText(), QStringLiteral("进账丙"));
    const QString tasks = QStringLiteral("批打数据/进账丙.tsk");

    const struct {
        const char* start;
        const char* end;
    } refused[] = {{"3", "2"}, {"0", "1"}, {"a", "2"}, {"1", "4"}, {"", "1"}};
    for (const auto& r : refused) {
        messages.seen.clear();
        window->EdtChkSno->setText(QString::fromUtf8(r.start));
        window->EdtchkEno->setText(QString::fromUtf8(r.end));
        window->BtnMakeJzdTskClick();
        EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("输入的序号有误！")}))
            << r.start << ".." << r.end;
        EXPECT_FALSE(dir.exists(tasks)) << r.start << ".." << r.end;
    }

    // Each task line has nine fields: payee, two empty, the amount, 转账支票, "1", then three empty;
    // no password appears.
    const QString row1 =
        QStringLiteral("\"北京甲\",\"\",\"\",\"1,000.00\",\"转账支票\",\"1\",\"\",\"\",\"\"");
    const QString row2 = QStringLiteral("\"上海乙\",\"\",\"\",\"234.50\",\"转账支票\",\"1\",\"\",\"\",\"\"");
    window->EdtChkSno->setText(QStringLiteral("1"));
    window->EdtchkEno->setText(QStringLiteral("3"));
    messages.seen.clear();
    messages.script = {QMessageBox::No}; // no jump
    window->BtnMakeJzdTskClick();
    EXPECT_EQ(messages.texts(), QStringList({hj::records::LogTasks::doneQuestion()}));
    // Row 3 is voided; row 2's password stays in the log.
    EXPECT_EQ(dir.text(tasks), row1 + QStringLiteral("\r\n") + row2 + QStringLiteral("\r\n"));

    const struct {
        QMessageBox::StandardButton answer;
        int lines;
    } again[] = {{QMessageBox::Cancel, 2}, {QMessageBox::No, 4}, {QMessageBox::Yes, 2}};
    // With a list present: Cancel keeps its two lines, No appends two more to make four, Yes
    // replaces them with two.
    for (const auto& a : again) {
        messages.seen.clear();
        // The first answer goes to the replace question, the second, No, to the done question.
        messages.script = {a.answer, QMessageBox::No};
        window->BtnMakeJzdTskClick();
        EXPECT_EQ(messages.texts().value(0),
                  hj::records::LogTasks::replaceQuestion(QStringLiteral("进账丙")));
        EXPECT_EQ(dir.text(tasks).count(QStringLiteral("\r\n")), a.lines) << a.answer;
    }
    // In the last pass only the replace and done questions were asked.
    EXPECT_EQ(messages.texts().size(), 2);
    EXPECT_TRUE(host.shown.empty());

    // An empty list is replaced without asking; Yes shows the new list on the slip page.
    dir.write(tasks, QString());
    messages.seen.clear();
    messages.script = {QMessageBox::Yes};
    window->BtnMakeJzdTskClick();
    EXPECT_EQ(messages.texts(), QStringList({hj::records::LogTasks::doneQuestion()}));
    // Yes shows 进账丙 on page 1, hides the window and asks the host to look at its tasks.
    EXPECT_EQ(host.shown, (std::vector<std::pair<int, QString>>{{1, QStringLiteral("进账丙")}}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(host.tasksLooked, 1);
}

TEST_F(DataWindowFixture, TheBuildTabFollowsTheLogsType) {
    // A slip log of one line: bill 7, amount 5, to 北京甲.
    writeLog(QStringLiteral("进账丙"), year,
             {bankLine(QStringLiteral("7"), QStringLiteral("5"), QStringLiteral("北京甲"))});
    host.page = 1;
    host.templateName = QStringLiteral("进账丙");
    window->openKind(DataKind::PrintLog);
    EXPECT_TRUE(window->GroupMakeJzd->isHidden());
    EXPECT_FALSE(window->GroupMakeChk->isHidden());
    // The two cheque templates are offered for the tasks.
    EXPECT_EQ(window->CmbSelectChk->count(), 2);
    // No to the jump, so the window stays open for the next check.
    messages.script = {QMessageBox::No};
    window->BtnMakeChkTskClick();
    // Task lines in the cheque list's format: today's date, the payee, two empty fields, the
    // amount, then three empty.
    EXPECT_EQ(dir.text(QStringLiteral("批打数据/支票甲.tsk")),
              QStringLiteral("\"%1\",\"北京甲\",\"\",\"\",\"5\",\"\",\"\",\"\"\r\n")
                  .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    // The cheque builder's own range message.
    messages.seen.clear();
    // Start 2 is past the log's single row.
    window->EdtJzdSno->setText(QStringLiteral("2"));
    window->BtnMakeChkTskClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("输入的序号有误")}));
    // Another log of another type: the tab goes.
    host.page = 4;
    host.templateName = QStringLiteral("信封丁");
    // An envelope log has no task building, so the tab is hidden.
    window->openKind(DataKind::PrintLog);
    EXPECT_FALSE(window->PageCData->isTabVisible(window->PageCData->indexOf(window->TabMakeTask)));
}

// 重新打印: the selected row goes to the main window's current page by the log template's
// type, then the window closes and the page has the focus.
TEST_F(DataWindowFixture, ReprintSendsTheSelectedRow) {
    // Page 1 with a cheque log: the fields go under the slip page's control names.
    host.page = 1;
    host.templateName = QStringLiteral("支票甲");
    window->openKind(DataKind::PrintLog);
    EXPECT_TRUE(window->BtnAgainPrint->isVisibleTo(window.get()));
    // Row 1 holds the 234.50 line to 上海乙 with its password.
    window->setCurrentCell(1, 3);
    const int focus = host.focusReturned;
    window->BtnAgainPrintClick();
    ASSERT_EQ(host.reprinted.size(), 1u);
    QHash<QString, QString> values;
    for (const auto& f : host.reprinted[0]) {
        values.insert(f.control, f.value);
    }
    // A cheque log on the slip page: the payee becomes the drawer.
    EXPECT_EQ(values.value(QStringLiteral("CmbJzdChprQC")), QStringLiteral("上海乙"));
    EXPECT_EQ(values.value(QStringLiteral("EdtJzdXxJe")), QStringLiteral("234.50"));
    // The password reaches the main window even though the grid shows it masked.
    EXPECT_EQ(values.value(QStringLiteral("EdtJzdPwd")), QStringLiteral("987654"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(host.focusReturned, focus + 1);
    window->openKind(DataKind::Usages);
    // Reprint is offered only for logs.
    EXPECT_FALSE(window->BtnAgainPrint->isVisibleTo(window.get()));
}
