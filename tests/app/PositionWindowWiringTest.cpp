// The print-position window wired to the main window as the program wires it.
#include "ProgramFixture.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/ChequePage.h"
#include "platform/ui/MessageBox.h"
#include "support/FakePrintBackend.h"
#include "support/HeldBook.h"
#include "support/MessageAnswers.h"
#include "support/ScratchDir.h"
#include "support/ShownPreview.h"
#include "support/TypeText.h"
#include "templates/ui/PreviewWindow.h"
#include "templates/ui/TemplateListBox.h"

#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/WireTransferPage.h"
#include "platform/IniFile.h"
#include "records/AddressBook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Each Program wires the print-position window into the main window as the program does. It also
// sets a message hook that answers Ok, so no box waits for a click. The destructor clears that
// global hook again so later tests do not inherit it.
struct Program : hj::test::ProgramFixture {
    Program() { wire(); }
    // Opening over an existing folder lets a second Program read what an earlier one wrote there,
    // as the closing tests below do.
    explicit Program(const QString& folder) : ProgramFixture(folder) { wire(); }
    ~Program() { hj::platform::ui::setMessageHook({}); }

    void wire() {
        // The same call the program itself makes joins the main window, the fixture's
        // print-position window and its print host, so these tests exercise the real wiring rather
        // than a copy of it.
        hj::app::wirePrintPositionWindow(window, *positions, *host);
        hj::platform::ui::setMessageHook(
            [](const hj::platform::ui::MessageRequest&) { return QMessageBox::Ok; });
    }
    // Plain concatenation relies on folder ending with a separator, as every folder built in this
    // file does.
    QString ini() const { return folder + QStringLiteral("Brevanta.ini"); }
};

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty one compare equal; the closing tests compare these snapshots byte for byte.
QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program put together as main() does, its start deferred to after the first paint.
struct DeferredProgram {
    // Members are built in declaration order whatever the initializer list says: model first, then
    // the window that takes it, then printing, which takes both.
    hj::mainwindow::MainModel model;
    hj::mainwindow::MainWindow window{model};
    hj::app::ProgramPrinting printing;

    DeferredProgram(const QString& folder, hj::platform::print::PrintBackend& printers)
        : model(folder), printing(window, model, printers) {
        // The host comes from ProgramPrinting, so the print-position window is not handed in here;
        // the test at the settings-window case checks that it is made only when first needed.
        window.setPrintHost(&printing.host());
        // A prompt that always declines, so no password dialog can hold up the test.
        window.setPasswordPrompt([](const QString&, QString&) { return false; });
        // With a deferred start, the work after FormCreate runs after the first paint, which is
        // what lets a test close the window before the address book has been read.
        window.setDeferredStart(true);
    }
};

// The program as main() puts it together, the print-position window made when printing
// first needs it, over a program folder where one template's layout file is a folder.
struct UnreadableTemplateProgram {
    // Declaration order matters here: name is set by the constructor's initializer before
    // layoutFile's default initializer reads it, and messages exists before the window so boxes
    // raised during FormCreate are caught.
    hj::test::ScratchDir dir;
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    QString name;
    // Built in native form because expectNamedOnce looks for this exact text inside the message.
    QString layoutFile =
        QDir::toNativeSeparators(folder + QStringLiteral("票据模版/") + name + QStringLiteral(".set"));
    // mkpath makes the folder and its parent template folder, so a directory sits where the layout
    // file should be; true when it was made, and each test asserts it before relying on it.
    bool broken = QDir().mkpath(layoutFile);
    hj::test::Messages messages{QMessageBox::Ok};
    hj::test::FakePrintBackend printers;
    hj::mainwindow::MainModel model{folder};
    hj::mainwindow::MainWindow window{model};
    hj::app::ProgramPrinting printing{window, model, printers};

    // A single fake printer is added and made the default so printing finds an installed printer;
    // only then is the window created and shown, which starts the program.
    explicit UnreadableTemplateProgram(const QString& templateName) : name(templateName) {
        hj::test::FakePrintBackend::Printer printer;
        printer.name = QStringLiteral("HJ_FAKE");
        printers.addPrinter(printer);
        printers.setDefaultPrinter(printer.name);
        window.setPrintHost(&printing.host());
        window.setPasswordPrompt([](const QString&, QString&) { return false; });
        window.FormCreate();
        window.show();
    }
    hj::templates::ui::PrintPositionWindow& positions() { return printing.host().window(); }
    // The messages since the last look.
    QStringList told() {
        const QStringList texts = messages.texts();
        messages.seen.clear();
        return texts;
    }
    // Passes only when exactly one message arrived and it names the layout path and carries both
    // phrases; with zero or two messages the first assert stops the check.
    void expectNamedOnce(const QStringList& texts) const {
        ASSERT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts[0].contains(layoutFile)) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("无法读取"))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("不是普通文件"))) << texts[0].toStdString();
    }
};

// Clicks the centre of the tab's rectangle on the tab bar, so the change arrives as a user click
// would, not through setCurrentIndex.
void clickTab(QTabWidget* tabs, int index) {
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

} // namespace

// The window starts hidden and the main window's print-settings button is what shows it.
TEST(PositionWindowWiring, PrintSettingsButtonShowsTheWindow) {
    Program p;
    EXPECT_FALSE(p.positions->isVisible());
    p.window.BtnPrnSet->click();
    EXPECT_TRUE(p.positions->isVisible());
}

// The name prompt answers with a fixed name instead of a dialog; the new template must appear as
// the second of two entries in the cheque page's list and become its current one.
TEST(PositionWindowWiring, ANewTemplateInTheWindowReachesThePageList) {
    Program p;
    p.positions->setNamePrompt([](const QString&, QString& value) {
        value = QStringLiteral("工行转账支票");
        return true;
    });
    // The cheque kind and its first template are selected before adding, so the new template
    // belongs to the cheque page.
    p.positions->SelectModel(QStringLiteral("支票类模版"), 0);
    p.positions->BtnAddModelClick();
    QComboBox* list = p.window.cheque()->CmbChkList;
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("工行转账支票"));
    EXPECT_EQ(list->currentText(), p.positions->templateName());
}

// A first run visits every page so each kind gets its first template, then values are written
// straight into the ini. Closing on each page in turn must leave the file byte-identical; only a
// value the clerk changes may be written.
TEST(PositionWindowWiring, ClosingOnAnyPageKeepsTheStoredValues) {
    Program first;
    for (int page = 0; page < hj::mainwindow::pages::PageCount; ++page) {
        first.window.PcMain->setCurrentIndex(page); // every kind gets its first template
    }
    first.window.close();
    {
        // The scope ends the IniFile before the file is snapshotted, so the saved bytes are what
        // gets compared.
        hj::platform::IniFile ini(first.ini());
        ini.writeString(QStringLiteral("进账单类模版"), QStringLiteral("票据号码"), QStringLiteral("777"));
        ini.writeInteger(QStringLiteral("进账单类模版"), QStringLiteral("默认本单位索引"), 2);
        ini.writeInteger(QStringLiteral("普通电汇类模版"), QStringLiteral("默认本单位索引"), 1);
        ini.writeString(QStringLiteral("快递单类模版"), QStringLiteral("票据号码"), QStringLiteral("SF0012"));
        ini.writeString(QStringLiteral("支票类模版"), QStringLiteral("票据号码"), QStringLiteral("5000"));
        ASSERT_TRUE(ini.save());
    }
    const QByteArray stored = bytes(first.ini());

    // Closed on each page in turn: nothing the clerk did not change is written.
    for (int last = 0; last < hj::mainwindow::pages::PageCount; ++last) {
        Program again(first.folder);
        for (int page = 0; page < hj::mainwindow::pages::PageCount; ++page) {
            again.window.PcMain->setCurrentIndex(page);
        }
        again.window.PcMain->setCurrentIndex(last);
        again.window.close();
        EXPECT_EQ(bytes(first.ini()), stored) << "closed on page " << last;
    }

    // What the clerk changes is written, into its own template's section.
    Program changed(first.folder);
    // The deposit number goes from the stored 777 to 778 on its page; leaving for the cheque page
    // and closing must write 778 to the deposit section only.
    changed.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    changed.window.depositSlip()->SEJzdNo->setValue(778);
    changed.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageCheque);
    changed.window.close();
    const hj::platform::IniFile after(first.ini());
    EXPECT_EQ(after.readString(QStringLiteral("进账单类模版"), QStringLiteral("票据号码")),
              QStringLiteral("778"));
    // The -9 default would show a missing key; the stored unit index 2 must survive the write of
    // the number.
    EXPECT_EQ(after.readInteger(QStringLiteral("进账单类模版"), QStringLiteral("默认本单位索引"), -9), 2);
    EXPECT_EQ(after.readString(QStringLiteral("支票类模版"), QStringLiteral("票据号码")),
              QStringLiteral("5000"));
}

TEST(PositionWindowWiring, ClosingBeforeTheAddressBookIsReadKeepsTheStoredValues) {
    Program first;
    first.window.close();
    {
        hj::platform::IniFile ini(first.ini());
        ini.writeString(QStringLiteral("支票类模版"), QStringLiteral("票据号码"), QStringLiteral("5000"));
        ini.writeInteger(QStringLiteral("支票类模版"), QStringLiteral("默认本单位索引"), 1);
        ASSERT_TRUE(ini.save());
    }
    // With the address book file removed, HeldBook keeps the model's lists from becoming ready
    // until release().
    QFile::remove(first.folder + hj::records::AddressBook::fileName());
    const QByteArray stored = bytes(first.ini());

    // Started as the program starts, drawn, and closed while a big book would still be read:
    // the cheque page has not loaded its template and writes nothing of it.
    hj::test::FakePrintBackend printers;
    {
        DeferredProgram p(first.folder, printers);
        hj::test::HeldBook book(p.model);
        // Showing, waiting for exposure and a further 100 ms lets the first paint and the deferred
        // start run; listsReady still false confirms the close happens while the book is held.
        ASSERT_TRUE(p.window.FormCreate());
        p.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
        QTest::qWait(100);
        EXPECT_FALSE(p.model.listsReady());
        p.window.close();
        // Released only after the close, so the held read finishes without ever feeding the cheque
        // page before it closed.
        book.release();
    }
    EXPECT_EQ(bytes(first.ini()), stored);
}

// The number typed for template 0 must survive switching to template 1 and back. Template 1 shows
// 0, and the switch stores 5000 in the cheque section.
TEST(PositionWindowWiring, ChequeNumberTypedSurvivesASwitchOfTemplate) {
    Program p;
    p.positions->setNamePrompt([](const QString&, QString& value) {
        value = QStringLiteral("工行转账支票");
        return true;
    });
    p.positions->BtnAddModelClick(); // listed second and loaded
    auto* cheque = p.window.cheque();
    QComboBox* list = cheque->CmbChkList;
    list->setCurrentIndex(0);
    // Called directly because setCurrentIndex alone does not make the page load the chosen
    // template.
    cheque->CmbChkListChange();
    cheque->SEChkNo->setValue(5000);

    list->setCurrentIndex(1);
    // setCurrentIndex never emits activated in Qt, so the test emits it to reproduce the user's
    // choice that the page reacts to.
    emit list->activated(1);
    EXPECT_EQ(cheque->SEChkNo->value(), 0);
    list->setCurrentIndex(0);
    emit list->activated(0);
    EXPECT_EQ(cheque->SEChkNo->value(), 5000);
    EXPECT_EQ(
        hj::platform::IniFile(p.ini()).readString(QStringLiteral("支票类模版"), QStringLiteral("票据号码")),
        QStringLiteral("5000"));
}

TEST(PositionWindowWiring, EndorsementKindsShowTheirTabOnTheChequePage) {
    Program p;
    auto* cheque = p.window.cheque();
    // Starting on the deposit page with the transfer sub-tab selected makes both the page switch
    // and the sub-tab switch visible.
    p.window.PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    cheque->PageCChkBS->setCurrentIndex(1);
    p.positions->CmbModelTypeChange(int(hj::templates::ModelKind::CashEndorsement));
    EXPECT_EQ(p.window.PcMain->currentIndex(), hj::mainwindow::pages::PageCheque);
    EXPECT_EQ(cheque->PageCChkBS->currentIndex(), 0);
    // The window keeps the kind chosen in it.
    EXPECT_EQ(p.positions->kind(), hj::templates::ModelKind::CashEndorsement);
    // Cash maps to sub-tab 0 and transfer to sub-tab 1, and the window keeps whichever kind was
    // last chosen.
    p.positions->CmbModelTypeChange(int(hj::templates::ModelKind::TransferEndorsement));
    EXPECT_EQ(cheque->PageCChkBS->currentIndex(), 1);
    EXPECT_EQ(p.positions->kind(), hj::templates::ModelKind::TransferEndorsement);
}

TEST(PositionWindowWiring, DrawerLabelsOfItemsNotPrintedAreRed) {
    Program p;
    auto* cheque = p.window.cheque();
    // Red means the label's WindowText colour is exactly Qt::red.
    const auto red = [](QLabel* label) {
        return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
    };
    // The default cheque prints 出票人全称 only on the stub, which is not printed.
    EXPECT_TRUE(red(cheque->LblChkCprQc));
    EXPECT_FALSE(red(cheque->LblChkBankId));
    EXPECT_FALSE(red(cheque->LblChkBank));

    // setPrinted finds the item's row by name and writes the Print column; a failed ASSERT inside
    // the lambda ends only the lambda, not the test.
    hj::templates::LayoutTable& table = p.positions->model().layout();
    const auto setPrinted = [&](const char16_t* item, bool printed) {
        ASSERT_TRUE(p.positions->model().setLayoutCell(
            table.findRow(QString::fromUtf16(item)), int(hj::templates::LayoutColumn::Print),
            printed ? QStringLiteral("打印") : QStringLiteral("不打印")));
    };
    // Closing the settings window after an edit.
    p.positions->show();
    setPrinted(u"出票人全称", true);
    setPrinted(u"行号", false);
    p.positions->close();
    EXPECT_FALSE(red(cheque->LblChkCprQc));
    EXPECT_TRUE(red(cheque->LblChkBankId));
    EXPECT_FALSE(red(cheque->LblChkZh));
    EXPECT_FALSE(red(cheque->LblChkBank));

    // Loading a template.
    setPrinted(u"出票人全称", false);
    setPrinted(u"付款行名称", false);
    // Reloading the template recolours the labels from the current layout without the settings
    // window being shown.
    cheque->CmbChkListChange();
    EXPECT_TRUE(red(cheque->LblChkCprQc));
    EXPECT_TRUE(red(cheque->LblChkBank));
}

// The cheque template names a printer that is not installed: the clerk is told once on load and
// again on print, and saving keeps the stored name.
TEST(PositionWindowWiring, PrinterNotInstalledIsToldOnLoadAndOnPrint) {
    Program first;
    first.window.close();
    {
        hj::platform::IniFile ini(first.folder + QStringLiteral("票据模版/支票类模版.ini"));
        ini.writeString(QStringLiteral("打印设置"), QStringLiteral("打印机名称"),
                        QStringLiteral("财务室针式打印机"));
        ASSERT_TRUE(ini.save());
    }
    // Messages is made before the fixture so the box raised while the template first loads is
    // recorded.
    hj::test::Messages messages{QMessageBox::Ok};
    // ProgramFixture is used and wired by hand, without Program's wire(), which would set its own
    // message hook.
    hj::test::ProgramFixture again(first.folder);
    hj::app::wirePrintPositionWindow(again.window, *again.positions, *again.host);
    ASSERT_EQ(messages.seen.size(), 1u) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("财务室针式打印机")));
    // The printer combo falls back to the installed fake printer rather than showing the missing
    // one.
    EXPECT_EQ(again.positions->CmbSelectPrn->currentText(), QStringLiteral("HJ_FAKE"));
    // Switching pages loads the template again, but the clerk has been told.
    again.window.PcMain->setCurrentIndex(1);
    again.window.PcMain->setCurrentIndex(0);
    EXPECT_EQ(messages.seen.size(), 1u);

    // Direct printing skips the preview, so the print click commits a job straight away.
    again.model.printSettings().directPrint = true;
    again.window.cheque()->EdtChkXxJe->setText(QStringLiteral("5"));
    again.window.cheque()->BtnChkPrnClick();
    ASSERT_EQ(again.printers.committedJobs().size(), 1u);
    ASSERT_EQ(messages.seen.size(), 2u);
    EXPECT_TRUE(messages.seen[1].text.contains(QStringLiteral("财务室针式打印机")));

    // Saving must write back the stored printer name, not the fake one the combo shows.
    again.positions->BtnSaveModelClick();
    EXPECT_EQ(hj::platform::IniFile(first.folder + QStringLiteral("票据模版/支票类模版.ini"))
                  .readString(QStringLiteral("打印设置"), QStringLiteral("打印机名称")),
              QStringLiteral("财务室针式打印机"));
    again.window.close();
}

TEST(PositionWindowWiring, TheProgramMakesTheSettingsWindowWhenFirstNeeded) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    hj::test::FakePrintBackend printers;
    hj::test::FakePrintBackend::Printer printer;
    printer.name = QStringLiteral("HJ_FAKE");
    printers.addPrinter(printer);
    DeferredProgram p(folder, printers);
    auto& window = p.window;
    auto& printing = p.printing;
    ASSERT_TRUE(window.FormCreate());
    // Nothing made the window yet; the cheque page's first print load after show() is what makes
    // it.
    EXPECT_EQ(printing.madeWindow(), nullptr); // not on the way to the first paint
    window.show();
    // Right after: the cheque page loads its template for printing, which makes it.
    QTRY_VERIFY_WITH_TIMEOUT(printing.madeWindow() != nullptr, 5000);
    EXPECT_EQ(printing.madeWindow()->templateName(), window.cheque()->CmbChkList->currentText());
    EXPECT_FALSE(printing.madeWindow()->isVisible());
    window.BtnPrnSet->click();
    EXPECT_TRUE(printing.madeWindow()->isVisible());
}

TEST(PositionWindowWiring, PrintSettingsMakesTheWindowWhenNothingElseHas) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    hj::test::FakePrintBackend printers;
    hj::mainwindow::MainModel model(folder);
    hj::mainwindow::MainWindow window(model);
    hj::app::ProgramPrinting printing(window, model, printers);
    window.setPrintHost(&printing.host());
    // No FormCreate and no show: the button itself must make the window when nothing has.
    window.BtnPrnSet->click();
    ASSERT_NE(printing.madeWindow(), nullptr);
    EXPECT_TRUE(printing.madeWindow()->isVisible());
    window.BtnPrnSet->click(); // the second click is served by the window's own wiring
    EXPECT_TRUE(printing.madeWindow()->isVisible());
}

// A template whose layout file cannot be read (a folder in its place), met as a clerk meets
// it: the tab of its page, the endorsement's print button, the kind chosen in 打印设置.
// The file is named once each time, in the program's words; the template loaded before
// stays loaded and the page usable; nothing loads it over and over.
TEST(PositionWindowWiring, ATemplateThatCannotBeReadIsNamedOnceWhereverTheClerkMeetsIt) {
    using hj::templates::ModelKind;
    namespace pages = hj::mainwindow::pages;
    // Each kind gets a fresh program whose layout file for that kind is a folder, named as the
    // kind's name plus 模版.
    for (int k = 0; k < hj::templates::kModelKindCount; ++k) {
        const ModelKind kind = ModelKind(k);
        const QString name = hj::templates::ModelKinds::name(kind) + QStringLiteral("模版");
        SCOPED_TRACE(name.toStdString());
        UnreadableTemplateProgram p(name);
        ASSERT_TRUE(p.broken);
        auto& window = p.window;
        auto* cheque = window.cheque();
        const int page = hj::templates::ModelKinds::billPage(kind);
        const bool cash = kind == ModelKind::CashEndorsement;
        // The cheque page is current at start, so the message comes at once. Leaving for the
        // deposit page says nothing, and coming back names the file again, which the check after
        // the branches reads.
        if (kind == ModelKind::Cheque) {
            // The program starts on its page.
            p.expectNamedOnce(p.told());
            clickTab(window.PcMain, pages::PageDepositSlip);
            ASSERT_TRUE(p.told().isEmpty());
            clickTab(window.PcMain, pages::PageCheque);
        } else if (cash || kind == ModelKind::TransferEndorsement) {
            ASSERT_TRUE(p.told().isEmpty());
            clickTab(cheque->PageCChkBS, cash ? 0 : 1);
            ASSERT_TRUE(p.told().isEmpty()); // the tab loads nothing
            QWidget* preview = nullptr;
            // A zero timer runs inside whatever modal loop the click starts and closes it, so a
            // preview cannot hang the test, and records it so the test can require there was none.
            QTimer::singleShot(0, [&] {
                if ((preview = QApplication::activeModalWidget())) {
                    preview->close();
                }
            });
            QTest::mouseClick(cash ? cheque->BtnXjbsPrn : cheque->BtnZzbsPrn, Qt::LeftButton);
            EXPECT_EQ(preview, nullptr); // no preview of another template
        } else {
            ASSERT_TRUE(p.told().isEmpty());
            clickTab(window.PcMain, page);
        }
        // Every route must end with the kind's own page current.
        EXPECT_EQ(window.PcMain->currentIndex(), page);
        {
            SCOPED_TRACE("on its page");
            p.expectNamedOnce(p.told());
        }

        // The template loaded before stays loaded, and the window shows its kind with it.
        hj::templates::ui::PrintPositionWindow& positions = p.positions();
        const hj::templates::TemplateDocument& held = positions.document();
        ASSERT_TRUE(held.isLoaded());
        // The document still loaded is the earlier one, never the unreadable one, and the kind and
        // list selection shown match it.
        EXPECT_NE(held.name(), name);
        EXPECT_EQ(positions.kind(), held.kind());
        EXPECT_EQ(positions.Lbmodel->currentItem()->text(), held.name());
        // The page stays usable: its own units are listed.
        QComboBox* own = page == pages::PageCheque ? cheque->CmbChkCprmc : window.page(page)->ownUnitCombo();
        if (own) {
            EXPECT_GT(own->count(), 0);
        }

        // 打印设置 opened there shows what it holds, and choosing the kind in it names the
        // file once more and leaves it as it was.
        QTest::mouseClick(window.BtnPrnSet, Qt::LeftButton);
        ASSERT_TRUE(positions.isVisible());
        EXPECT_TRUE(p.told().isEmpty());
        const QString heldName = held.name();
        QComboBox* kinds = positions.CmbModelType;
        kinds->setFocus();
        // Arrow keys move the combo one entry at a time as the clerk would: from index 0 to kind 3
        // is three Down presses, and a negative count presses Up instead.
        const int steps = k - kinds->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(kinds, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
        {
            SCOPED_TRACE("its kind chosen in 打印设置");
            p.expectNamedOnce(p.told());
        }
        // After the failed choice the window falls back to the loaded template: its name, its kind
        // in the combo and its list entry.
        EXPECT_TRUE(positions.document().isLoaded());
        EXPECT_NE(positions.templateName(), name);
        EXPECT_EQ(kinds->currentIndex(), int(positions.document().kind()));
        EXPECT_EQ(positions.Lbmodel->currentItem()->text(), positions.templateName());
        positions.close();
    }
}

// A bill printed from a page whose template cannot be read is not printed: the clerk is
// told which file, once.
TEST(PositionWindowWiring, ABillOfATemplateThatCannotBeReadIsNotPrinted) {
    UnreadableTemplateProgram p(QStringLiteral("普通电汇类模版"));
    p.model.printSettings().directPrint = true;
    clickTab(p.window.PcMain, hj::mainwindow::pages::PageWireTransfer);
    // Discards the message from the tab click so the check after printing sees only what printing
    // said.
    p.told();
    auto* wire = p.window.wireTransfer();
    wire->EdtDhXxJe->setText(QStringLiteral("5"));
    wire->ChbDH1->setChecked(true);
    QTest::mouseClick(wire->printButton(), Qt::LeftButton);
    p.expectNamedOnce(p.told());
    // googletest evaluates the streamed text only on failure, so front() is reached only when a
    // job was committed.
    EXPECT_TRUE(p.printers.committedJobs().empty())
        << p.printers.committedJobs().front().request.jobName.toStdString();
}

// 打印预览 of 打印设置 over an endorsement template shows the values typed on the cheque
// page's endorsement sub-page, as that sub-page's own 背书打印 does, and prints them: the
// clerk places the rows over the picture with real data.
TEST(PositionWindowWiring, TheEndorsementPreviewOfTheSettingsWindowPrintsThePagesValues) {
    using hj::templates::ModelKind;
    // Each case lists an item's row name and the text typed for it, in the same order as the
    // fields picked below.
    const struct {
        ModelKind kind;
        std::vector<std::pair<const char16_t*, const char16_t*>> items; // item, value typed
    } cases[] = {
        {ModelKind::CashEndorsement,
         {{u"被背书人", u"王小明"},
          {u"证件名称", u"居民身份证"},
          {u"发证机关", u"北京市公安局"},
          {u"身份证号", u"110101199001011234"},
          {u"附加信息", u"代领工资"},
          {u"背书日期", u"2026-03-05"}}},
        {ModelKind::TransferEndorsement,
         {{u"被背书人", u"示例贸易有限公司"},
          {u"收款账号", u"6222000011112222"},
          {u"收款银行", u"中国工商银行北京分行"},
          {u"附加信息", u"委托收款"},
          {u"背书日期", u"2026-03-06"}}},
    };
    for (const auto& c : cases) {
        const bool cash = c.kind == ModelKind::CashEndorsement;
        SCOPED_TRACE(cash ? "cash" : "transfer");
        Program p;
        // Every box is answered Yes during this case.
        hj::test::Messages messages{QMessageBox::Yes};
        p.window.show();
        auto* cheque = p.window.cheque();
        clickTab(cheque->PageCChkBS, cash ? 0 : 1);
        const std::vector<QWidget*> fields =
            cash ? std::vector<QWidget*>{cheque->CmbXjBsBbsr, cheque->CmbXjBsZjmc, cheque->EdtXjbsFzjg,
                                         cheque->CmbxjBsSfz,  cheque->CmbXjbsInfo, cheque->EdtXjbsDate}
                 : std::vector<QWidget*>{cheque->CmbZzBsBbsr, cheque->CmbZzbsSkzh, cheque->CmbZzbsSkyh,
                                         cheque->CmbZzbsInfo, cheque->EdtZzbsDate};
        ASSERT_EQ(fields.size(), c.items.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Editable combos are typed into through their line edit; a combo without one gives
            // null and stops the case.
            auto* combo = qobject_cast<QComboBox*>(fields[i]);
            QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(fields[i]);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            // Selecting all first makes the typed text replace whatever the field held.
            edit->selectAll();
            hj::test::typeText(edit, QString::fromUtf16(c.items[i].second));
            ASSERT_EQ(edit->text(), QString::fromUtf16(c.items[i].second));
        }

        // 打印设置, the endorsement kind chosen, 打印预览.
        QTest::mouseClick(p.window.BtnPrnSet, Qt::LeftButton);
        ASSERT_TRUE(p.positions->isVisible());
        QComboBox* kinds = p.positions->CmbModelType;
        kinds->setFocus();
        // Steps down until the combo's index equals the kind's value, which relies on the combo
        // listing kinds in enum order.
        while (kinds->currentIndex() < int(c.kind)) {
            QTest::keyClick(kinds, Qt::Key_Down);
        }
        ASSERT_EQ(p.positions->document().kind(), c.kind);
        QTest::mouseClick(p.positions->BtnPreview, Qt::LeftButton);
        hj::templates::ui::PreviewWindow* preview = hj::test::shownPreview();
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(preview->printButton()->isEnabled()) << preview->printButton()->toolTip().toStdString();
        QTest::mouseClick(preview->printButton(), Qt::LeftButton);

        const auto jobs = p.printers.committedJobs();
        ASSERT_EQ(jobs.size(), 1u) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(jobs[0].request.jobName, p.positions->templateName());
        // Each row's value, drawn from the row's place (the template's offsets are 0).
        const hj::templates::LayoutTable& layout = p.positions->layout();
        for (const auto& [item, value] : c.items) {
            const QString name = QString::fromUtf16(item);
            SCOPED_TRACE(name.toStdString());
            QString drawn;
            // Starting at INT_MAX lets min keep the top-left of all pieces drawn from a row; the
            // pieces' text is joined in drawing order, since the date is drawn cell by cell.
            int left = INT_MAX;
            int top = INT_MAX;
            for (const auto& d : jobs[0].items) {
                if (d.source == name) {
                    drawn += d.text;
                    left = std::min(left, d.x);
                    top = std::min(top, d.y);
                }
            }
            // The date goes into its cells digit by digit.
            QString expected = QString::fromUtf16(value);
            if (name == QStringLiteral("背书日期")) {
                // The dashes are dropped because only the date's digits fill the cells.
                expected.remove(u'-');
            }
            EXPECT_EQ(drawn, expected);
            const int row = layout.findRow(name);
            ASSERT_GT(row, 0);
            // With the template's offsets at zero, the drawn place must sit within 2 units of the
            // row's own left and top.
            EXPECT_NEAR(left, layout.left(row), 2);
            EXPECT_NEAR(top, layout.top(row), 2);
        }
        p.positions->close();
    }
}
