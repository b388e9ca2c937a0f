// The data window wired to the main window as the program wires it.
#include "ProgramFixture.h"
#include "app/DataWindowHost.h"
#include "mainwindow/BatchRunner.h"
#include "mainwindow/pages/BillPage.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/EntrustLetterPage.h"
#include "mainwindow/pages/ExpressPage.h"
#include "mainwindow/pages/RealTimePage.h"
#include "mainwindow/pages/WireTransferPage.h"
#include "platform/CommaText.h"
#include "platform/IniFile.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"
#include "records/ui/DataGridModel.h"
#include "support/MessageAnswers.h"
#include "templates/TemplateTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using hj::records::DataKind;

namespace {

struct Program : hj::test::ProgramFixture {
    Program() { hj::app::wireDataWindow(window, data, dataHost); }
    explicit Program(const QString& programFolder) : ProgramFixture(programFolder) {
        hj::app::wireDataWindow(window, data, dataHost);
    }
    ~Program() { data.close(); }

    // The deposit-slip page shown, printing at once, with a payer's slip task per amount in
    // its template's task list. The template's name.
    QString slipTasks(std::initializer_list<const char*> amounts) {
        window.show();
        window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
        model.printSettings().directPrint = true;
        const QString name = window.GetCurTemplateName();
        for (const char* amount : amounts) {
            const QString line = hj::records::TaskTables::depositSlipPayer().line(
                {QStringLiteral("收款单位"), QString(), QString(), QString::fromLatin1(amount),
                 QStringLiteral("转账支票"), QStringLiteral("1"), QString(), QString(), QString()});
            EXPECT_TRUE(hj::records::TaskFile::AppendBatchRecord(folder, name, line, nullptr));
        }
        return name;
    }

    hj::records::ui::DataWindow data{folder, model.units(), model.usages(), model.moreInfo()};
    hj::app::MainWindowDataHost dataHost{window};
    hj::test::Messages messages{QMessageBox::Ok};
};

} // namespace

TEST(DataWindowWiring, EveryLookUpButtonOpensItsKind) {
    Program p;
    // This year's log of the cheque page's template.
    hj::records::PrintLogRecord record;
    record.printDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    record.amount = QStringLiteral("1.00");
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, p.window.GetCurTemplateName(),
                                                      QDate::currentDate().year(), record.toLine(), nullptr));
    const auto action = [&](const char* name) {
        return p.window.PopupMoreData->findChild<QAction*>(QLatin1String(name));
    };
    const struct {
        const char* name;
        std::function<void()> press;
        DataKind kind;
        int columns;
    } cases[] = {
        {"往来单位", [&] { p.window.BtnLookKhdw->click(); }, DataKind::AddressBook, 15},
        {"用途", [&] { p.window.BtnLookUsage->click(); }, DataKind::Usages, 2},
        {"附加信息", [&] { action("NMoreInfo")->trigger(); }, DataKind::MoreInfo, 2},
        {"信函物品", [&] { action("NGoods")->trigger(); }, DataKind::Goods, 2},
        {"信函留言", [&] { action("NMessages")->trigger(); }, DataKind::Messages, 2},
        {"打印记录", [&] { p.window.BtnLookLog->click(); }, DataKind::PrintLog, 21},
        {"批打数据", [&] { p.window.BtnLookTsk->click(); }, DataKind::TaskList, 9},
        {"汇总联查", [&] { p.window.BtnAllQuery->click(); }, DataKind::CombinedQuery, 21},
    };
    for (const auto& c : cases) {
        c.press();
        EXPECT_TRUE(p.data.isVisible()) << c.name;
        EXPECT_EQ(p.data.kind(), c.kind) << c.name;
        EXPECT_EQ(p.data.model()->columnCount(), c.columns) << c.name;
        p.data.close();
    }
    EXPECT_TRUE(p.messages.seen.empty()) << p.messages.texts().join(u'\n').toStdString();
}

TEST(DataWindowWiring, ASavedAddressBookReachesTheChequePage) {
    Program p;
    p.window.BtnLookKhdw->click();
    p.data.BtnNewClick();
    const int row = p.data.model()->rowCount() - 1;
    p.data.model()->setData(p.data.model()->index(row, 1), QStringLiteral("新加的单位"), Qt::EditRole);
    p.data.BtnSaveGridClick();
    EXPECT_EQ(p.messages.texts(), QStringList({QStringLiteral("保存完成！")}));
    QComboBox* payee = p.window.cheque()->CmbChkSkr;
    EXPECT_GE(payee->findText(QStringLiteral("新加的单位")), 0);
    // Closing gives the page its first field back.
    p.data.close();
    EXPECT_EQ(p.window.cheque()->PageCChkBS->currentIndex(), 0);
}

// 开始批打 in the data window runs the task list on the current page; the run's end enables
// it again, and Yes removes the printed rows from the file, the others byte for byte.
TEST(DataWindowWiring, StartingABatchRunsThePageAndItsEndReturnsTheButton) {
    Program p;
    const QString path = hj::records::TaskFile::filePath(p.folder, p.slipTasks({"1.00", "2.00", "3.00"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> before = file.readAll().split('\n');
    file.close();

    p.window.BtnLookTsk->click();
    ASSERT_EQ(p.data.kind(), DataKind::TaskList);
    p.data.EdtTskStartNo->setText(QStringLiteral("1"));
    p.data.EdtTskEndNo->setText(QStringLiteral("2"));
    p.data.BtnTskStartClick();
    hj::mainwindow::pages::BillPage* page = p.window.page(hj::mainwindow::pages::PageDepositSlip);
    ASSERT_TRUE(p.window.batch()->isActiveOn(page));
    EXPECT_FALSE(p.data.isVisible());
    EXPECT_FALSE(p.data.BtnTskStart->isEnabled());
    EXPECT_FALSE(p.window.BtnLookTsk->isEnabled());

    p.messages.answer = QMessageBox::Yes;
    page->printButton()->click();
    page->printButton()->click();
    EXPECT_FALSE(p.window.batch()->isActive());
    EXPECT_TRUE(p.data.BtnTskStart->isEnabled());
    EXPECT_TRUE(p.window.BtnLookTsk->isEnabled());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before.at(2) + '\n');
}

namespace {

hj::records::PrintLogRecord loggedBill(const QString& templateName, const QString& billType) {
    hj::records::PrintLogRecord r;
    r.printDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    r.printTime = QStringLiteral("10:00:00");
    r.billDate = r.printDate;
    r.templateName = templateName;
    r.billType = billType;
    r.amount = QStringLiteral("1234.5");
    r.usage = QStringLiteral("货款");
    r.payerName = QStringLiteral("本公司");
    r.payerAccount = QStringLiteral("000111");
    r.payerBank = QStringLiteral("北京|北京|西城|工行西单支行");
    r.payeeName = QStringLiteral("上海乙");
    r.payeeAccount = QStringLiteral("6222020200112233445");
    r.payeeBank = QStringLiteral("上海||浦东|建行");
    r.moreInfo = QStringLiteral("第二批");
    r.password = QStringLiteral("987654");
    return r;
}

} // namespace

// 重新打印 from the log of each bank page's template: the row lands in the page's fields by
// the log's type, boxes ticked by caption; the window closes.
TEST(DataWindowWiring, ReprintFillsThePage) {
    Program p;
    p.window.show();
    const int year = QDate::currentDate().year();
    const auto logOf = [&](int page, const QString& billType) {
        p.window.PcMain->setCurrentIndex(page);
        const QString name = p.window.GetCurTemplateName();
        EXPECT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, name, year,
                                                          loggedBill(name, billType).toLine(), nullptr));
        p.window.BtnLookLog->click();
        EXPECT_EQ(p.data.kind(), DataKind::PrintLog);
        p.data.setCurrentCell(0, 1);
    };
    using namespace hj::mainwindow::pages;

    logOf(PageCheque, QStringLiteral("转账支票"));
    p.data.BtnAgainPrintClick();
    EXPECT_FALSE(p.data.isVisible());
    ChequePage* cheque = p.window.cheque();
    EXPECT_EQ(cheque->CmbChkSkr->currentText(), QStringLiteral("上海乙"));
    EXPECT_EQ(cheque->EdtChkXxJe->text(), QStringLiteral("1,234.50"));
    EXPECT_EQ(cheque->CmbChkUsage->currentText(), QStringLiteral("货款"));
    EXPECT_EQ(cheque->EdtChkPassWord->text(), QStringLiteral("987654"));
    EXPECT_EQ(cheque->CmbChkInfo->currentText(), QStringLiteral("第二批"));

    // The slip's own log keeps the payer as drawer; the cheque log shown on the slip page
    // puts the payer on the payee side.
    logOf(PageDepositSlip, QStringLiteral("付款进账单"));
    p.data.BtnAgainPrintClick();
    DepositSlipPage* slip = p.window.depositSlip();
    EXPECT_EQ(slip->CmbJzdChprQC->currentText(), QStringLiteral("本公司"));
    EXPECT_EQ(slip->CmbJzdCprQC->currentText(), QStringLiteral("上海乙"));
    EXPECT_EQ(slip->CmbJzdCprZh->currentText(), QStringLiteral("6222020200112233445"));
    EXPECT_EQ(slip->EdtJzdPwd->text(), QStringLiteral("987654"));
    p.window.BtnLookLog->click();
    const auto chequeItem =
        p.data.LBNoteList->findItems(p.window.cheque()->CmbChkList->currentText(), Qt::MatchExactly);
    ASSERT_EQ(chequeItem.size(), 1);
    p.data.LBNoteList->setCurrentItem(chequeItem.first());
    p.data.LBNoteListClick();
    p.data.setCurrentCell(0, 1);
    p.data.BtnAgainPrintClick();
    EXPECT_EQ(slip->CmbJzdChprQC->currentText(), QStringLiteral("上海乙"));
    EXPECT_EQ(slip->CmbJzdCprQC->currentText(), QStringLiteral("本公司"));
    EXPECT_EQ(slip->CmbJzdCprZh->currentText(), QStringLiteral("000111"));

    // Bank addresses split at "|".
    logOf(PageWireTransfer, QStringLiteral("电汇"));
    p.data.BtnAgainPrintClick();
    WireTransferPage* wire = p.window.wireTransfer();
    EXPECT_EQ(wire->EdtPtDhHkrQx->text(), QStringLiteral("西城"));
    EXPECT_EQ(wire->CmbDhHkrYh->currentText(), QStringLiteral("工行西单支行"));
    EXPECT_EQ(wire->EdtPtDhSkrDs->text(), QString());
    EXPECT_EQ(wire->EdtPtDhSkrQx->text(), QStringLiteral("浦东"));
    EXPECT_EQ(wire->CmbDhSkrYh->currentText(), QStringLiteral("建行"));
    EXPECT_EQ(wire->EdtDhXxJe->text(), QStringLiteral("1,234.50"));

    // The business kind ticks its box, 其他 with its text.
    logOf(PageEntrustLetter, QStringLiteral("信汇"));
    p.data.BtnAgainPrintClick();
    EntrustLetterPage* entrust = p.window.entrustLetter();
    EXPECT_TRUE(entrust->ChbWTS2->isChecked());
    EXPECT_EQ(entrust->EdtWtsLeftSs->text(), QStringLiteral("北京"));
    EXPECT_EQ(entrust->CmbWtsRightQc->currentText(), QStringLiteral("上海乙"));
    logOf(PageEntrustLetter, QStringLiteral("其他-代发工资"));
    p.data.setCurrentCell(1, 1);
    p.data.BtnAgainPrintClick();
    EXPECT_TRUE(entrust->ChbWTS5->isChecked());
    EXPECT_FALSE(entrust->ChbWTS2->isChecked());
    EXPECT_EQ(entrust->EdtQt->text(), QStringLiteral("代发工资"));

    // Real-time transfer: the function box by caption, the stub after the bill.
    logOf(PageRealTime, QStringLiteral("汇兑功能"));
    p.data.BtnAgainPrintClick();
    RealTimePage* sst = p.window.realTime();
    EXPECT_TRUE(sst->ChbSST3->isChecked());
    EXPECT_EQ(sst->CmbSSTRightQC->currentText(), QStringLiteral("上海乙"));
    EXPECT_EQ(sst->LeSSTCgSKR->text(), QStringLiteral("上海乙"));
    EXPECT_EQ(sst->LeSSTCgUsage->text(), QStringLiteral("货款"));
    EXPECT_TRUE(p.messages.seen.empty()) << p.messages.texts().join(u'\n').toStdString();
}

// The express volume goes into its four fields, the marks by caption.
TEST(DataWindowWiring, ReprintSplitsTheExpressVolume) {
    Program p;
    p.window.show();
    p.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageExpress);
    hj::mainwindow::pages::ExpressPage* ems = p.window.express();
    const QString name = p.window.GetCurTemplateName();
    QStringList fields(28);
    fields[0] = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    fields[3] = name;
    fields[6] = QStringLiteral("张三");
    fields[8] = QStringLiteral("浙江|杭州|西湖|文三路1号");
    fields[12] = QStringLiteral("李四");
    fields[15] = QStringLiteral("30X20X10=1.2");
    fields[24] = ems->ChbEms4->text();
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, name, QDate::currentDate().year(),
                                                      hj::platform::CommaText::joinQuoted(fields), nullptr));
    p.window.BtnLookLog->click();
    ASSERT_EQ(p.data.model()->columnCount(), 29);
    p.data.setCurrentCell(0, 1);
    p.data.BtnAgainPrintClick();
    EXPECT_EQ(ems->CmbEmsSjrXm->currentText(), QStringLiteral("张三"));
    EXPECT_EQ(ems->EdtEmsSjDwQx->text(), QStringLiteral("西湖"));
    EXPECT_EQ(ems->EdtEmsTo->text(), QStringLiteral("西湖"));
    EXPECT_EQ(ems->EdtEmsSjDwAddress->text(), QStringLiteral("文三路1号"));
    EXPECT_EQ(ems->EdtEmsJbrQm->text(), QStringLiteral("李四"));
    EXPECT_EQ(ems->EdtEmsLength->text(), QStringLiteral("30"));
    EXPECT_EQ(ems->EdtEmsWidth->text(), QStringLiteral("20"));
    EXPECT_EQ(ems->EdtEmsHeight->text(), QStringLiteral("10"));
    EXPECT_EQ(ems->EdtEmsTjGk->text(), QStringLiteral("1.2"));
    EXPECT_TRUE(ems->ChbEms4->isChecked());
    EXPECT_FALSE(ems->ChbEms3->isChecked());
}

// 自动生成 with Yes at the end: the slip page shows the target template and the data window
// its new task list, ready for 开始批打.
TEST(DataWindowWiring, BuiltTasksOpenOnTheTargetPage) {
    Program p;
    p.window.show();
    p.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    const QString slipTemplate = p.window.GetCurTemplateName();
    p.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageCheque);
    const QString name = p.window.GetCurTemplateName();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(
            p.folder, name, QDate::currentDate().year(),
            loggedBill(name, QStringLiteral("转账支票")).toLine(), nullptr));
    }
    p.window.BtnLookLog->click();
    ASSERT_EQ(p.data.CmbSelectJzd->currentText(), slipTemplate);
    p.data.EdtChkSno->setText(QStringLiteral("2"));
    p.data.EdtchkEno->setText(QStringLiteral("3"));
    p.messages.answer = QMessageBox::Yes;
    p.data.BtnMakeJzdTskClick();
    EXPECT_EQ(p.window.PcMain->currentIndex(), hj::mainwindow::pages::PageDepositSlip);
    EXPECT_EQ(p.window.GetCurTemplateName(), slipTemplate);
    EXPECT_TRUE(p.data.isVisible());
    EXPECT_EQ(p.data.kind(), DataKind::TaskList);
    EXPECT_EQ(p.data.model()->rowCount(), 2);
    EXPECT_EQ(p.data.session().grid().cell(0, 1), QStringLiteral("上海乙"));
    EXPECT_EQ(p.data.session().grid().cell(0, 9), QString()); // 密码
    EXPECT_EQ(p.data.EdtTskEndNo->text(), QStringLiteral("2"));
}

// The run prints from its own copy of the task rows: the data window showing other rows
// meanwhile changes nothing the run loads.
TEST(DataWindowWiring, ARunKeepsItsRowsWhenTheWindowShowsOthers) {
    Program p;
    p.slipTasks({"1.00", "2.00"});
    p.window.BtnLookTsk->click();
    p.data.BtnTskStartClick();
    auto* slip = p.window.depositSlip();
    ASSERT_TRUE(p.window.batch()->isActiveOn(slip));
    p.data.openKind(DataKind::Usages);
    EXPECT_EQ(p.data.kind(), DataKind::Usages);
    p.data.close();
    EXPECT_EQ(slip->EdtJzdXxJe->text(), QStringLiteral("1.00"));
    p.messages.answer = QMessageBox::No;
    slip->printButton()->click();
    EXPECT_EQ(slip->EdtJzdXxJe->text(), QStringLiteral("2.00"));
    EXPECT_EQ(slip->CmbJzdCprQC->currentText(), QStringLiteral("收款单位"));
}

// 重新打印 of a cheque whose log row has no drawer account (a cheque printed before a drawer
// was chosen): the empty account does not choose the book's first unit without an account
// (a payee typed by hand leaves one), the drawer stays and the clerk is told; the template
// keeps its own unit, also for the next start.
TEST(DataWindowWiring, AReprintWithoutADrawerAccountKeepsTheDrawer) {
    hj::test::ProgramDir dir;
    dir.write(QStringLiteral("往来单位数据.txt"),
              QStringLiteral("\"本公司\",\"\",\"0200001234567\",\"工行西单支行\",,,,,,,,,,\r\n"
                             "\"手写的收款人\",,,,,,,,,,,,,\r\n"
                             "\"上海乙\",\"\",\"6222020200112233445\",\"建行\",,,,,,,,,,\r\n"));
    QString optionsFile;
    {
        Program p(dir.path());
        p.window.show();
        hj::mainwindow::pages::ChequePage* cheque = p.window.cheque();
        // The clerk's drawer.
        cheque->CmbChkCprmc->setCurrentIndex(0);
        emit cheque->CmbChkCprmc->activated(0);
        const QString name = p.window.GetCurTemplateName();
        optionsFile = dir.file(QStringLiteral("票据模版/%1.ini").arg(name));
        hj::records::PrintLogRecord bill = loggedBill(name, QStringLiteral("转账支票"));
        bill.payerName.clear();
        bill.payerAccount.clear();
        bill.payerBank.clear();
        ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, name, QDate::currentDate().year(),
                                                          bill.toLine(), nullptr));
        QTest::mouseClick(p.window.BtnLookLog, Qt::LeftButton);
        ASSERT_EQ(p.data.kind(), DataKind::PrintLog);
        p.data.setCurrentCell(0, 1);
        QTest::mouseClick(p.data.BtnAgainPrint, Qt::LeftButton);

        EXPECT_EQ(p.messages.texts(),
                  QStringList({QStringLiteral("这条打印记录没有出票人账号，出票人保持不变。")}));
        EXPECT_FALSE(p.data.isVisible());
        EXPECT_EQ(cheque->CmbChkCprmc->currentText(), QStringLiteral("本公司"));
        EXPECT_EQ(cheque->CmbChkCprzh->currentText(), QStringLiteral("0200001234567"));
        EXPECT_EQ(cheque->CmbChkCprFkhmc->currentText(), QStringLiteral("工行西单支行"));
        // The rest of the row is filled as ever.
        EXPECT_EQ(cheque->CmbChkSkr->currentText(), QStringLiteral("上海乙"));
        EXPECT_EQ(cheque->EdtChkXxJe->text(), QStringLiteral("1,234.50"));
        p.window.close();
    }
    EXPECT_EQ(hj::platform::IniFile(optionsFile)
                  .readInteger(QStringLiteral("选项设置"), QStringLiteral("默认本单位索引"), -1),
              0);
    Program again(dir.path());
    EXPECT_EQ(again.window.cheque()->CmbChkCprmc->currentText(), QStringLiteral("本公司"));
}

// The main window takes the data window with it when it closes: a changed print log asks
// first, and Cancel keeps both windows open with the change; No closes both and leaves the
// file as it was. 打印设置 closes with them.
TEST(DataWindowWiring, ClosingTheMainWindowClosesTheDataWindowAskingFirst) {
    Program p;
    p.window.show();
    const QString name = p.window.GetCurTemplateName();
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, name, QDate::currentDate().year(),
                                                      loggedBill(name, QStringLiteral("转账支票")).toLine(),
                                                      nullptr));
    QFile log(p.chequeLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray before = log.readAll();
    log.close();
    p.positions->show();
    QTest::mouseClick(p.window.BtnLookLog, Qt::LeftButton);
    ASSERT_TRUE(p.data.isVisible());
    ASSERT_TRUE(
        p.data.model()->setData(p.data.model()->index(0, 15), QStringLiteral("改过的"), Qt::EditRole));

    const QString question = QStringLiteral("数据已经修改，是否保存？");
    p.messages.script = {QMessageBox::Cancel};
    EXPECT_FALSE(p.window.close());
    EXPECT_EQ(p.messages.texts(), QStringList({question}));
    EXPECT_TRUE(p.window.isVisible());
    EXPECT_TRUE(p.data.isVisible());
    EXPECT_EQ(p.data.session().grid().cell(0, 15), QStringLiteral("改过的"));

    p.messages.seen.clear();
    p.messages.script = {QMessageBox::No};
    EXPECT_TRUE(p.window.close());
    EXPECT_EQ(p.messages.texts(), QStringList({question}));
    EXPECT_FALSE(p.data.isVisible());
    EXPECT_FALSE(p.positions->isVisible());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), before);
}

// A batch run started from the data window that prints on by itself stops when the main
// window closes: the bill it queued next does not print on a window that is gone.
TEST(DataWindowWiring, ClosingTheMainWindowStopsARunThatPrintsOnByItself) {
    Program p;
    p.slipTasks({"1.00", "2.00", "3.00"});
    QTest::mouseClick(p.window.BtnLookTsk, Qt::LeftButton);
    ASSERT_EQ(p.data.kind(), DataKind::TaskList);
    p.data.ChbAutoContinue->setChecked(true);
    QTest::mouseClick(p.data.BtnTskStart, Qt::LeftButton);
    auto* slip = p.window.depositSlip();
    ASSERT_TRUE(p.window.batch()->isActiveOn(slip));
    QTest::mouseClick(slip->printButton(), Qt::LeftButton);
    ASSERT_EQ(p.printers.committedJobs().size(), 1u);
    EXPECT_TRUE(p.window.close());
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(p.printers.committedJobs().size(), 1u);
}
