// Picking the payee on the cheque page by typing, by list number and by pinyin initials,
// with the real key strokes a clerk makes; and saving a new payee through its dialog.
#include "ChequeTestSupport.h"

#include "platform/CommaText.h"
#include "records/ui/SaveNewUnitDialog.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using hj::records::UnitField;
using hj::test::ChequeProgram;
using hj::test::Messages;

namespace {

QString unitLine(const QString& name, const QString& shortName, const QString& account) {
    return hj::platform::CommaText::joinQuoted({name, shortName, account, name + QStringLiteral("开户行")});
}

// Line 1 is a unit named "4": typing 4 means that unit, not line 4.
QStringList book() {
    return {unitLine(QStringLiteral("中国银行"), QStringLiteral("中行"), QStringLiteral("1001")),
            unitLine(QStringLiteral("4"), QStringLiteral("四号"), QStringLiteral("1002")),
            unitLine(QStringLiteral("中国工商银行"), QStringLiteral("工行"), QStringLiteral("1003")),
            unitLine(QStringLiteral("中国银行"), QStringLiteral("中行二"), QStringLiteral("1004")),
            unitLine(QStringLiteral("建设银行"), QStringLiteral("建行"), QStringLiteral("1005"))};
}

// Key strokes of any text (QTest's own clicks know only Latin-1 keys).
void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

struct Page : ChequeProgram {
    Page() : ChequeProgram(book()) {
        QApplication::setActiveWindow(window.get());
        cheque->CmbChkSkr->setFocus();
    }
    // Types into the payee combo as a user does and leaves it with Tab.
    void typePayee(const QString& text, bool leave = true) {
        cheque->CmbChkSkr->setFocus();
        cheque->CmbChkSkr->lineEdit()->clear();
        typeText(cheque->CmbChkSkr, text);
        if (leave) {
            cheque->EdtChkXxJe->setFocus(Qt::TabFocusReason);
        }
    }
    void typePinyin(const QString& text) {
        cheque->EdtChkPysx->setFocus();
        cheque->EdtChkPysx->clear();
        typeText(cheque->EdtChkPysx, text);
    }
    int payee() const { return cheque->CmbChkSkr->currentIndex(); }
    bool listShown() const { return window->LbFindData->model().isVisible(); }
};

} // namespace

TEST(ChequeLookup, LeavingThePayeeByListNumberOrName) {
    struct Case {
        const char* typed;
        int line; // -1: nothing selected, the party cleared
        const char* stub;
    } const cases[] = {
        {"5", 4, "建行"},        // a list number selects that line
        {"9", -1, ""},           // past the end: cleared
        {"0", -1, ""},           // not a list number either
        {"4", 1, "四号"},        // the unit named "4" wins over list number 4
        {"中国银行", 0, "中行"}, // duplicates: the first line
        {"中国", -1, ""},        // part of a name picks nothing
    };
    Page p;
    for (const Case& c : cases) {
        p.typePayee(QString::fromUtf8(c.typed));
        EXPECT_EQ(p.payee(), c.line) << c.typed;
        EXPECT_EQ(p.cheque->stubText(p.cheque->LblChkCgSkr), QString::fromUtf8(c.stub)) << c.typed;
        EXPECT_EQ(p.cheque->LblChkCgSkr->font().bold(), *c.stub != 0) << c.typed;
        // The transfer endorsement follows the payee.
        EXPECT_EQ(p.cheque->CmbZzbsSkzh->currentIndex(), c.line) << c.typed;
        if (c.line >= 0) {
            EXPECT_EQ(p.cheque->CmbZzbsSkzh->currentText(), QStringLiteral("100%1").arg(c.line + 1));
        } else {
            EXPECT_TRUE(p.cheque->CmbZzbsSkzh->currentText().isEmpty());
        }
    }
}

TEST(ChequeLookup, PinyinInitialsNoneOneMany) {
    Page p;
    p.typePinyin(QStringLiteral("js"));
    EXPECT_EQ(p.payee(), 4);
    EXPECT_FALSE(p.listShown());
    EXPECT_EQ(p.status(), QStringLiteral("正好有1个单位符合条件"));

    p.typePinyin(QStringLiteral("XQ"));
    EXPECT_EQ(p.payee(), -1);
    EXPECT_TRUE(p.cheque->CmbChkSkr->currentText().isEmpty());
    EXPECT_TRUE(p.cheque->EdtChkPysx->text().isEmpty());
    EXPECT_EQ(p.status(), QStringLiteral("没有单位符合条件"));

    p.typePinyin(QStringLiteral("ZG"));
    ASSERT_TRUE(p.listShown());
    EXPECT_EQ(p.status(), QStringLiteral("有多个单位符合条件"));
    auto& list = p.window->LbFindData->model();
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.rowText(1), QStringLiteral("3,中国工商银行,1003,中国工商银行开户行"));
    // The list hangs under the payee combo, exactly as wide.
    EXPECT_EQ(p.window->LbFindData->width(), p.cheque->CmbChkSkr->width());
    // Down walks, Up stops at the top, Enter takes the highlighted line.
    QTest::keyClick(p.cheque->EdtChkPysx, Qt::Key_Up);
    EXPECT_EQ(list.highlightedRow(), 0);
    QTest::keyClick(p.cheque->EdtChkPysx, Qt::Key_Down);
    QTest::keyClick(p.cheque->EdtChkPysx, Qt::Key_Down);
    QTest::keyClick(p.cheque->EdtChkPysx, Qt::Key_Down);
    EXPECT_EQ(list.highlightedRow(), 2);
    QTest::keyClick(p.cheque->EdtChkPysx, Qt::Key_Up);
    QTest::keyClick(p.cheque->EdtChkPysx, Qt::Key_Return);
    EXPECT_FALSE(p.listShown());
    EXPECT_EQ(p.payee(), 2);
    EXPECT_EQ(p.cheque->CmbChkSkr->currentText(), QStringLiteral("中国工商银行"));
    EXPECT_TRUE(p.cheque->CmbChkSkr->hasFocus());
}

TEST(ChequeLookup, TypedTextListsMatchesAndEnterTakesTheHighlightedOne) {
    Page p;
    p.typePayee(QStringLiteral("银行"), false);
    ASSERT_TRUE(p.listShown());
    EXPECT_EQ(p.window->LbFindData->model().rowCount(), 4);
    // Not narrower than 300 pixels, under the combo.
    EXPECT_GE(p.window->LbFindData->width(), 300);
    QTest::keyClick(p.cheque->CmbChkSkr, Qt::Key_Down);
    QTest::keyClick(p.cheque->CmbChkSkr, Qt::Key_Return);
    EXPECT_EQ(p.payee(), 2);
    EXPECT_EQ(p.cheque->stubText(p.cheque->LblChkCgSkr), QStringLiteral("工行"));

    // A clicked row is taken too.
    p.typePayee(QStringLiteral("建"), false);
    ASSERT_TRUE(p.listShown());
    EXPECT_EQ(p.status(), QStringLiteral("正好有1个单位符合条件"));
    auto* view = p.window->LbFindData;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model().index(0)).center());
    EXPECT_FALSE(p.listShown());
    EXPECT_EQ(p.payee(), 4);
}

TEST(ChequeLookup, DropDownFollowsTheAddressBookEvenAtTheSameLineCount) {
    Page p;
    p.cheque->CmbChkSkr->showPopup();
    ASSERT_TRUE(p.listShown());
    auto& list = p.window->LbFindData->model();
    EXPECT_EQ(list.rowCount(), 5);
    EXPECT_EQ(list.rowText(0), QStringLiteral("1,中国银行,1001,中国银行开户行"));
    p.cheque->CmbChkSkr->showPopup(); // a second drop-down closes it
    EXPECT_FALSE(p.listShown());

    // The data window saves the book: same count, another first unit.
    hj::records::CounterpartUnit changed = p.model->units().unit(0);
    changed[UnitField::Name] = QStringLiteral("农业银行");
    ASSERT_TRUE(p.model->units().replace(0, changed, nullptr));
    p.cheque->CmbChkSkr->showPopup();
    ASSERT_TRUE(p.listShown());
    EXPECT_EQ(list.rowText(0), QStringLiteral("1,农业银行,1001,中国银行开户行"));
    EXPECT_EQ(p.cheque->CmbChkSkr->itemText(0), QStringLiteral("农业银行"));
    p.typePinyin(QStringLiteral("NY"));
    EXPECT_EQ(p.payee(), 0);
}

TEST(ChequeLookup, EnterOnANewPayeeSavesItThroughTheDialog) {
    Page p;
    Messages messages{QMessageBox::Ok};
    const QString name = QStringLiteral("北京 新单位,有限公司");

    // Esc: nothing is written.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<hj::records::ui::SaveNewUnitDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    p.typePayee(name, false);
    QTest::keyClick(p.cheque->CmbChkSkr, Qt::Key_Return);
    EXPECT_EQ(p.model->units().count(), 5);

    // OK: typed through with Enter, the short name preset from the stub.
    p.cheque->setStubText(p.cheque->LblChkCgSkr, QStringLiteral("新单位"));
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<hj::records::ui::SaveNewUnitDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        QApplication::setActiveWindow(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存新的往来单位"));
        EXPECT_EQ(dialog->LeDwName->text(), name);
        EXPECT_TRUE(dialog->LeDwName->isReadOnly());
        EXPECT_EQ(dialog->LeDwShortName->text(), QStringLiteral("新单位"));
        dialog->LeDwShortName->setFocus();
        QTest::keyClick(dialog->LeDwShortName, Qt::Key_Return);
        EXPECT_TRUE(dialog->LeZH->hasFocus());
        QTest::keyClicks(dialog->LeZH, QStringLiteral(" 6222 01 "));
        QTest::keyClick(dialog->LeZH, Qt::Key_Return);
        typeText(dialog->LeBankName, QStringLiteral("工行 海淀,支行"));
        QTest::keyClick(dialog->LeBankName, Qt::Key_Return);
        QTest::keyClick(dialog->LeBankId, Qt::Key_Return);
        EXPECT_TRUE(dialog->BtnOk->hasFocus());
        QTest::keyClick(dialog->BtnOk, Qt::Key_Return);
    });
    QTest::keyClick(p.cheque->CmbChkSkr, Qt::Key_Return);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    // Quoted on disk, so the blank and the commas read back.
    hj::records::AddressBook reread(p.folder + hj::records::AddressBook::fileName());
    ASSERT_TRUE(reread.load(nullptr));
    ASSERT_EQ(reread.count(), 6);
    const hj::records::CounterpartUnit unit = reread.unit(5);
    EXPECT_EQ(unit[UnitField::Name], name);
    EXPECT_EQ(unit[UnitField::ShortName], QStringLiteral("新单位"));
    EXPECT_EQ(unit[UnitField::Account], QStringLiteral("6222 01"));
    EXPECT_EQ(unit[UnitField::Bank], QStringLiteral("工行 海淀,支行"));
    EXPECT_EQ(p.payee(), 5);
    EXPECT_EQ(p.status(), QStringLiteral("新单位信息已经保存！"));
}

TEST(ChequeLookup, FindListHidesWhenItsFieldIsLeftAndServesOnlyAVisibleCombo) {
    Page p;
    hj::mainwindow::FindList* list = p.window->LbFindData;
    const auto clickRow = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model().index(row)).center());
    };

    p.typePayee(QStringLiteral("中国"), false);
    ASSERT_TRUE(p.listShown());
    p.window->PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    EXPECT_FALSE(p.listShown()) << "still shown over another page";

    p.window->PcMain->setCurrentIndex(hj::mainwindow::pages::PageCheque);
    p.typePinyin(QStringLiteral("ZG"));
    ASSERT_TRUE(p.listShown());
    p.window->BtnLookKhdw->setFocus(); // a button of the window, no field of the page
    EXPECT_FALSE(p.listShown()) << "still shown after the focus left its field";

    // Even a list that shows while its combo's page is hidden changes nothing there.
    p.typePayee(QStringLiteral("建设银行"));
    ASSERT_EQ(p.payee(), 4);
    p.window->PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    list->showFor(p.cheque->CmbChkSkr, {0, 2});
    clickRow(0);
    EXPECT_EQ(p.payee(), 4);
}

TEST(ChequeLookup, ChoosingTheDrawerShowsItsBankNumber) {
    const QStringList units = {
        hj::platform::CommaText::joinQuoted({QStringLiteral("甲公司"), QString(), QStringLiteral("111"),
                                             QStringLiteral("工行一支行"), QStringLiteral("102100000011")}),
        hj::platform::CommaText::joinQuoted({QStringLiteral("乙公司"), QString(), QStringLiteral("222"),
                                             QStringLiteral("建行二支行"), QStringLiteral("105100000022")}),
        hj::platform::CommaText::joinQuoted({QStringLiteral("丙公司"), QString(), QStringLiteral("333")}),
    };
    ChequeProgram p(units);
    auto* c = p.cheque;
    const auto choose = [](QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    };
    choose(c->CmbChkCprmc, 1);
    EXPECT_EQ(c->EdtChkBankId->text(), QStringLiteral("105100000022"));
    choose(c->CmbChkCprzh, 0);
    EXPECT_EQ(c->CmbChkCprmc->currentText(), QStringLiteral("甲公司"));
    EXPECT_EQ(c->EdtChkBankId->text(), QStringLiteral("102100000011"));
    EXPECT_EQ(c->fields().bankId, QStringLiteral("102100000011"));
    choose(c->CmbChkCprFkhmc, 2);
    EXPECT_TRUE(c->EdtChkBankId->text().isEmpty()); // that unit has none

    // Loading the template shows its own unit the same way.
    choose(c->CmbChkCprmc, 1);
    c->CmbChkListChange();
    EXPECT_EQ(c->CmbChkCprmc->currentIndex(), 1);
    EXPECT_EQ(c->EdtChkBankId->text(), QStringLiteral("105100000022"));
}
