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
#include "platform/IniFile.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"
#include "records/ui/DataWindow.h"
#include "support/FakePrintBackend.h"
#include "support/MessageAnswers.h"
#include "templates/DefaultLayouts.h"
#include "templates/ModelKinds.h"
#include "templates/ui/PreviewWindow.h"
#include "templates/ui/PrintPositionWindow.h"
#include "templates/ui/TemplateListBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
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

// One run of the program as main() puts it together: the print-position window is made
// when printing first needs it.
struct ProgramRun {
    hj::mainwindow::MainModel model;
    hj::mainwindow::MainWindow window{model};
    hj::app::ProgramPrinting printing;

    ProgramRun(const QString& folder, hj::platform::print::PrintBackend& printers)
        : model(folder), printing(window, model, printers) {
        window.setPrintHost(&printing.host());
        window.setPasswordPrompt([](const QString&, QString&) { return false; });
        window.FormCreate();
        window.show();
    }
    hj::templates::ui::PrintPositionWindow& positions() { return printing.host().window(); }
};

void clickTab(QTabWidget* tabs, int index) {
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

QStringList told(hj::test::Messages& messages) {
    const QStringList texts = messages.texts();
    messages.seen.clear();
    return texts;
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

// A program folder on a disk that is read-only (a packaged install) or full, fresh, used
// before, or used before and its templates' files or their folder since lost: templates
// that cannot be made or written, met as a clerk meets them (every tab, both endorsements'
// print buttons, 打印设置). Each is named once a run, the first time it is met, with the
// file or folder that could not be written and why; it is used in memory with its kind's
// default layout; the pages stay usable; nothing loads it over and over.
TEST(OnAnUnwritableDisk, EveryPageUsesItsTemplateInMemoryAndNamesItOnce) {
    using hj::templates::ModelKind;
    namespace ModelKinds = hj::templates::ModelKinds;
    namespace pages = hj::mainwindow::pages;
    enum class Before { Fresh, Used, FilesLost, FolderLost };
    const struct {
        FaultyDisk::Fault fault;
        Before before;
        const char* what;
    } cases[] = {{FaultyDisk::Fault::ReadOnly, Before::Fresh, "read-only, fresh"},
                 {FaultyDisk::Fault::ReadOnly, Before::Used, "read-only, used before"},
                 {FaultyDisk::Fault::ReadOnly, Before::FolderLost, "read-only, template folder lost"},
                 {FaultyDisk::Fault::Full, Before::Fresh, "full, fresh"},
                 {FaultyDisk::Fault::Full, Before::Used, "full, used before"},
                 {FaultyDisk::Fault::Full, Before::FilesLost, "full, template files lost"},
                 {FaultyDisk::Fault::Full, Before::FolderLost, "full, template folder lost"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyDisk disk;
        const QString folder = QString::fromStdString(disk.path()) + u'/';
        hj::test::FakePrintBackend printers;
        hj::test::FakePrintBackend::Printer printer;
        printer.name = QStringLiteral("HJ_FAKE");
        printers.addPrinter(printer);
        printers.setDefaultPrinter(printer.name);
        hj::test::Messages messages{QMessageBox::Ok};
        if (c.before != Before::Fresh) {
            ProgramRun first(folder, printers);
            if (c.before != Before::Used) {
                for (int page : {1, 2, 3, 4, 5, 6, 0}) {
                    clickTab(first.window.PcMain, page);
                }
            }
            first.window.close();
        }
        const QString templates = folder + QStringLiteral("票据模版");
        if (c.before == Before::FolderLost) {
            ASSERT_TRUE(QDir(templates).removeRecursively());
        } else if (c.before == Before::FilesLost) {
            for (const QString& file : QDir(templates).entryList(QDir::Files)) {
                ASSERT_TRUE(QFile::remove(templates + u'/' + file));
            }
        }
        const hj::platform::IniFile before(folder + QStringLiteral("Brevanta.ini"));
        disk.fail(c.fault);
        told(messages);

        ProgramRun run(folder, printers);
        hj::mainwindow::MainWindow& window = run.window;
        auto* cheque = window.cheque();
        // Each template that has to be made is named once, the first time it is needed,
        // with the file (or folder) of the program folder that could not be written and why.
        const auto expectFirstUse = [&](ModelKind kind, const QStringList& texts) {
            const QString name = ModelKinds::name(kind) + QStringLiteral("模版");
            const bool made = before.readInteger(QStringLiteral("模版列表"),
                                                 ModelKinds::name(kind) + QStringLiteral("总数"), 0) > 0 &&
                              QFileInfo::exists(templates + u'/' + name + QStringLiteral(".ini"));
            if (made) {
                EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
                return;
            }
            ASSERT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
            EXPECT_TRUE(texts[0].contains(QStringLiteral("票据模版“%1”无法保存").arg(name)))
                << texts[0].toStdString();
            EXPECT_TRUE(texts[0].contains(QStringLiteral("“") + QDir::toNativeSeparators(folder)))
                << texts[0].toStdString();
            EXPECT_TRUE(texts[0].contains(c.fault == FaultyDisk::Fault::Full
                                              ? QStringLiteral("磁盘空间不足")
                                              : QStringLiteral("磁盘是只读的")))
                << texts[0].toStdString();
        };
        // What the page prints with: the template itself, in memory, its kind's default
        // layout; and the page's own units are listed.
        const auto expectInUse = [&](ModelKind kind) {
            hj::templates::ui::PrintPositionWindow& positions = run.positions();
            EXPECT_EQ(positions.templateName(), ModelKinds::name(kind) + QStringLiteral("模版"));
            EXPECT_EQ(positions.document().kind(), kind);
            EXPECT_EQ(positions.layout(), hj::templates::DefaultLayouts::table(kind));
            const int page = ModelKinds::billPage(kind);
            QComboBox* own =
                page == pages::PageCheque ? cheque->CmbChkCprmc : window.page(page)->ownUnitCombo();
            if (own) {
                EXPECT_GT(own->count(), 0);
            }
        };
        expectFirstUse(ModelKind::Cheque, told(messages));
        expectInUse(ModelKind::Cheque);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first visit" : "second visit");
            for (int page : {1, 2, 3, 4, 5, 6, 0}) {
                SCOPED_TRACE(page);
                clickTab(window.PcMain, page);
                ASSERT_EQ(window.PcMain->currentIndex(), page);
                const ModelKind kind = *ModelKinds::kindOfPage(page);
                const QStringList texts = told(messages);
                if (round == 0 && page != 0) {
                    expectFirstUse(kind, texts);
                } else {
                    EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
                }
                expectInUse(kind);
            }
        }

        // The endorsements print from their preview, over their template in memory.
        for (const ModelKind kind : {ModelKind::CashEndorsement, ModelKind::TransferEndorsement}) {
            SCOPED_TRACE(ModelKinds::name(kind).toStdString());
            const bool cash = kind == ModelKind::CashEndorsement;
            clickTab(cheque->PageCChkBS, cash ? 0 : 1);
            EXPECT_TRUE(told(messages).isEmpty());
            bool previewed = false;
            QTimer::singleShot(0, [&] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    previewed = qobject_cast<hj::templates::ui::PreviewWindow*>(modal) != nullptr;
                    modal->close();
                }
            });
            QTest::mouseClick(cash ? cheque->BtnXjbsPrn : cheque->BtnZzbsPrn, Qt::LeftButton);
            expectFirstUse(kind, told(messages));
            EXPECT_TRUE(previewed);
            expectInUse(kind);
        }

        // 打印设置 opened on the wire page shows that template, unsaved, and saving it says
        // which file was not saved.
        clickTab(window.PcMain, pages::PageWireTransfer);
        QTest::mouseClick(window.BtnPrnSet, Qt::LeftButton);
        hj::templates::ui::PrintPositionWindow& positions = run.positions();
        ASSERT_TRUE(positions.isVisible());
        // (The window state saved on the way may be told as not saved.)
        for (const QString& text : told(messages)) {
            EXPECT_FALSE(text.contains(QStringLiteral("票据模版"))) << text.toStdString();
        }
        EXPECT_EQ(positions.CmbModelType->currentText(), QStringLiteral("普通电汇类"));
        EXPECT_EQ(positions.Lbmodel->currentItem()->text(), QStringLiteral("普通电汇类模版"));
        EXPECT_EQ(positions.SGset->rowCount(),
                  hj::templates::DefaultLayouts::table(ModelKind::Wire).itemCount());
        QTest::mouseClick(positions.BtnSaveModel, Qt::LeftButton);
        const QStringList saved = told(messages);
        ASSERT_EQ(saved.size(), 1) << saved.join(u'|').toStdString();
        EXPECT_TRUE(saved[0].contains(QStringLiteral("票据模版"))) << saved[0].toStdString();
        EXPECT_FALSE(saved[0].contains(QStringLiteral("完成"))) << saved[0].toStdString();
        positions.close();
        window.close();
        disk.heal();
    }
}
