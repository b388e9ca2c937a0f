// The program on a disk that fills up while it runs: every save a clerk sets off (the
// settings at close, the address book, a task file after a batch run, a template, a
// spreadsheet export) and the log line after a print keep the old file and say which file
// was not saved; nothing reports 完成 over an empty file.
#include "support/FaultyDisk.h"
#include "ProgramFixture.h"
#include "app/DataWindowHost.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/BatchRunner.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"
#include "records/ui/DataWindow.h"
#include "support/MessageAnswers.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using hj::test::FaultyDisk;

namespace {

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program as main() wires it (main window, print-position window, data window), its
// program folder on a disk of its own.
struct Program {
    FaultyDisk disk;
    QString folder = QString::fromStdString(disk.path()) + u'/';
    hj::test::Messages messages{QMessageBox::Yes};
    hj::test::ProgramFixture program{folder};
    hj::mainwindow::MainWindow& window = program.window;
    hj::records::ui::DataWindow data{folder, program.model.units(), program.model.usages(),
                                     program.model.moreInfo()};
    hj::app::MainWindowDataHost dataHost{window};

    Program() {
        hj::app::wireDataWindow(window, data, dataHost);
        hj::app::wirePrintPositionWindow(window, *program.positions, *program.host);
        window.show();
    }
    ~Program() {
        disk.heal();
        data.close();
    }

    void fillDisk() {
        messages.seen.clear();
        disk.fail(FaultyDisk::Fault::Full);
    }

    // The boxes since the disk filled: one names the file and says the disk is full, and
    // none says that something was done.
    void expectToldNotSaved(const QString& path) const {
        bool named = false;
        for (const auto& m : messages.seen) {
            EXPECT_FALSE(m.text.contains(QStringLiteral("完成"))) << m.text.toStdString();
            named = named || (m.text.contains(QDir::toNativeSeparators(path)) &&
                              m.text.contains(QStringLiteral("磁盘空间不足")));
        }
        EXPECT_TRUE(named) << "no message names " << path.toStdString() << ": "
                           << messages.texts().join(u'|').toStdString();
    }
};

void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

TEST(OnAFullDisk, TheSettingsWrittenAtCloseAreKeptAndTheFileNamed) {
    Program p;
    const QString ini = p.folder + QStringLiteral("Brevanta.ini");
    const QByteArray before = bytes(ini);
    ASSERT_FALSE(before.isEmpty());
    // A number the clerk stepped on is saved when the window closes.
    QTest::keyClick(p.window.cheque()->SEChkNo, Qt::Key_Up);
    p.fillDisk();
    p.window.close();
    p.expectToldNotSaved(ini);
    EXPECT_EQ(bytes(ini), before);
}

TEST(OnAFullDisk, TheAddressBookSavedFromTheDataWindowIsKeptAndTheFileNamed) {
    Program p;
    click(p.window.BtnLookKhdw);
    ASSERT_TRUE(p.data.isVisible());
    click(p.data.BtnSaveGrid);
    const QString book = p.folder + QStringLiteral("往来单位数据.txt");
    ASSERT_EQ(p.messages.texts(), QStringList({QStringLiteral("保存完成！")}));
    const QByteArray before = bytes(book);
    ASSERT_FALSE(before.isEmpty());

    click(p.data.BtnNew);
    p.fillDisk();
    click(p.data.BtnSaveGrid);
    p.expectToldNotSaved(book);
    EXPECT_EQ(bytes(book), before);
}

TEST(OnAFullDisk, TheTaskFileRewrittenAfterABatchRunIsKeptAndTheFileNamed) {
    Program p;
    p.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    p.program.model.printSettings().directPrint = true;
    const QString name = p.window.GetCurTemplateName();
    const QString tasks = hj::records::TaskFile::filePath(p.folder, name);
    for (const char* amount : {"1.00", "2.00", "3.00"}) {
        const QString line = hj::records::TaskTables::depositSlipPayer().line(
            {QStringLiteral("收款单位"), QString(), QString(), QString::fromLatin1(amount),
             QStringLiteral("转账支票"), QStringLiteral("1"), QString(), QString(), QString()});
        ASSERT_TRUE(hj::records::TaskFile::AppendBatchRecord(p.folder, name, line, nullptr));
    }
    const QByteArray before = bytes(tasks);

    click(p.window.BtnLookTsk);
    ASSERT_EQ(p.data.kind(), hj::records::DataKind::TaskList);
    typeInto(p.data.EdtTskStartNo, QStringLiteral("1"));
    typeInto(p.data.EdtTskEndNo, QStringLiteral("2"));
    click(p.data.BtnTskStart);
    hj::mainwindow::pages::BillPage* page = p.window.page(hj::mainwindow::pages::PageDepositSlip);
    ASSERT_TRUE(p.window.batch()->isActiveOn(page));
    p.fillDisk();
    // Two bills printed; the end of the run is asked whether to remove them: Yes.
    click(page->printButton());
    click(page->printButton());
    ASSERT_FALSE(p.window.batch()->isActive());
    p.expectToldNotSaved(tasks);
    EXPECT_EQ(bytes(tasks), before);
}

TEST(OnAFullDisk, ATemplateSavedInThePrintPositionWindowIsKeptAndTheFileNamed) {
    Program p;
    click(p.window.BtnPrnSet);
    hj::templates::ui::PrintPositionWindow& positions = *p.program.positions;
    ASSERT_TRUE(positions.isVisible());
    click(positions.BtnSaveModel);
    ASSERT_EQ(p.messages.texts(), QStringList({QStringLiteral("票据模版保存完成！")}));
    const QString layout =
        p.folder + QStringLiteral("票据模版/") + positions.templateName() + QStringLiteral(".set");
    const QByteArray before = bytes(layout);
    ASSERT_FALSE(before.isEmpty());

    QTest::keyClick(positions.SeX, Qt::Key_Up);
    p.fillDisk();
    click(positions.BtnSaveModel);
    p.expectToldNotSaved(layout);
    EXPECT_EQ(bytes(layout), before);
}

TEST(OnAFullDisk, ASpreadsheetExportOverAnOldOneKeepsItAndNamesTheFile) {
    Program p;
    click(p.window.BtnLookKhdw);
    p.data.setPrompt([](const QString&, QString&) { return true; });
    for (const char* name : {"往来单位.xls", "往来单位.xlsx"}) {
        SCOPED_TRACE(name);
        const QString out = p.folder + QString::fromUtf8(name);
        p.data.setFilePrompt([&](bool, const QString&) { return out; });
        p.messages.seen.clear();
        click(p.data.BtnToExcel);
        ASSERT_EQ(p.messages.texts(), QStringList({QStringLiteral("导出完成！")}));
        const QByteArray before = bytes(out);
        ASSERT_FALSE(before.isEmpty());

        p.fillDisk();
        click(p.data.BtnToExcel);
        p.expectToldNotSaved(out);
        EXPECT_EQ(bytes(out), before);
        p.disk.heal();
    }
}

TEST(OnAFullDisk, APrintedBillWhoseLogLineFailsSaysSoNamingTheLog) {
    Program p;
    p.program.model.printSettings().directPrint = true;
    // This year's log holds a bill already, and ends on a block boundary: the next line
    // needs a block the full disk does not have.
    hj::records::PrintLogRecord first;
    first.printDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    first.amount = QStringLiteral("1.00");
    const QString log = p.program.chequeLog();
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, QStringLiteral("支票类模版"),
                                                      QDate::currentDate().year(), first.toLine(), nullptr));
    const qint64 line = QFileInfo(log).size();
    first.moreInfo = QString(int((4096 - 2 * line % 4096) % 4096), u'x');
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(p.folder, QStringLiteral("支票类模版"),
                                                      QDate::currentDate().year(), first.toLine(), nullptr));
    const QByteArray before = bytes(log);
    ASSERT_EQ(before.size() % 4096, 0);

    typeInto(p.window.cheque()->EdtChkXxJe, QStringLiteral("5"));
    p.fillDisk();
    click(p.window.cheque()->BtnChkPrn);
    ASSERT_EQ(p.program.printers.committedJobs().size(), 1u);
    p.expectToldNotSaved(log);
    EXPECT_EQ(bytes(log), before);
}
