// The data window wired to the main window as the program wires it.
#include "ProgramFixture.h"
#include "app/DataWindowHost.h"
#include "mainwindow/BatchRunner.h"
#include "mainwindow/pages/BillPage.h"
#include "mainwindow/pages/ChequePage.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"
#include "records/ui/DataGridModel.h"
#include "support/MessageAnswers.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using hj::records::DataKind;

namespace {

struct Program : hj::test::ProgramFixture {
    Program() { hj::app::wireDataWindow(window, data, dataHost); }
    ~Program() { data.close(); }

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
    p.window.show();
    p.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    p.model.printSettings().directPrint = true;
    const QString name = p.window.GetCurTemplateName();
    const QString path = hj::records::TaskFile::filePath(p.folder, name);
    for (const char* amount : {"1.00", "2.00", "3.00"}) {
        const QString line = hj::records::TaskTables::depositSlipPayer().line(
            {QStringLiteral("收款单位"), QString(), QString(), QString::fromLatin1(amount),
             QStringLiteral("转账支票"), QStringLiteral("1"), QString(), QString(), QString()});
        ASSERT_TRUE(hj::records::TaskFile::AppendBatchRecord(p.folder, name, line, nullptr));
    }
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
