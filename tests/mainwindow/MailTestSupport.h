/*
 * Gives the mail-page tests a program built on the bank harness, with the envelope, express and
 * real-time pages reachable and their print-log clocks pinned to one moment. It also supplies
 * helpers that put fixed values straight into each page's widgets, and a helper that acts like a
 * clerk clicking and typing. The constructor runs after BankProgram's, so the window already
 * exists when the three page pointers are taken from it. The fill helpers write the widgets
 * directly and clear some fields first, so the result does not depend on what the page held
 * before. clickAndType goes through mouse and key events, so the page's own focus and edit
 * handling runs.
 */
#pragma once

#include "BankTestSupport.h"

#include "mainwindow/pages/AddressParty.h"
#include "mainwindow/pages/EnvelopePage.h"
#include "mainwindow/pages/ExpressPage.h"
#include "mainwindow/pages/RealTimePage.h"

#include "platform/CommaText.h"

#include <QDateEdit>
#include <QPlainTextEdit>

namespace hj::test {

// The bank program with the envelope, express-waybill and real-time pages built, their
// print-log clocks fixed like the bank pages'.
struct MailProgram : BankProgram {
    hj::mainwindow::pages::EnvelopePage* envelope = nullptr;
    hj::mainwindow::pages::ExpressPage* express = nullptr;
    hj::mainwindow::pages::RealTimePage* realTime = nullptr;

    explicit MailProgram(const QStringList& book = {}, bool directPrint = true,
                         hj::platform::print::PrintBackend* printers = nullptr)
        : BankProgram(book, directPrint, printers) {
        envelope = window->envelope();
        express = window->express();
        realTime = window->realTime();
        // The three pages share this moment, so every clock reading they take is 2024-03-05
        // 09:08:07, whenever the test runs.
        const QDateTime fixed(QDate(2024, 3, 5), QTime(9, 8, 7));
        // The casts give the initializer list one element type, FlowPage*, which lets a single
        // loop set clock on three different page classes.
        for (hj::mainwindow::pages::FlowPage* p : {static_cast<hj::mainwindow::pages::FlowPage*>(envelope),
                                                   static_cast<hj::mainwindow::pages::FlowPage*>(express),
                                                   static_cast<hj::mainwindow::pages::FlowPage*>(realTime)}) {
            // The lambda holds its own copy of fixed, so it stays valid after the constructor
            // returns.
            p->clock = [fixed] { return fixed; };
        }
    }
};

// The field a click lands in: an editable combo's text.
inline QWidget* clickTarget(QWidget* field) {
    auto* combo = qobject_cast<QComboBox*>(field);
    // An editable combo's line edit has to take the click to get focus and the caret; a
    // non-editable combo or any other widget is clicked itself.
    return combo && combo->lineEdit() ? combo->lineEdit() : field;
}

// The clerk clicks into a field and types over what it holds (or after it), the key
// strokes going where the focus is.
inline void clickAndType(QWidget* field, const QString& text, bool over = true) {
    QTest::mouseClick(clickTarget(field), Qt::LeftButton);
    // Ctrl+A selects everything so the typed text replaces it, while End puts the caret last so
    // the text is appended. The key goes to the focus widget rather than to field because the
    // click may have moved focus to a child.
    QTest::keyClick(QApplication::focusWidget(), over ? Qt::Key_A : Qt::Key_End,
                    over ? Qt::ControlModifier : Qt::NoModifier);
    for (const QChar c : text) {
        // Each character is sent as its own event, with Key_unknown and the character as text, so
        // Chinese and other non-key characters arrive as typed input.
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
}

// The pages filled with the values of the golden lines (tests/data/mainwindow).
inline void fillEnvelope(MailProgram& p) {
    hj::mainwindow::pages::EnvelopePage* e = p.envelope;
    e->EdtLetterSxrZip->setText(QStringLiteral("215000"));
    e->EdtLetterSxrSs->setText(QStringLiteral("江苏省"));
    e->EdtLetterSxrDs->setText(QStringLiteral("苏州市"));
    e->EdtLetterSxrQx->clear();
    e->EdtLetterSxrAdd->setText(QStringLiteral("人民路 100号"));
    putText(e->CmbLetterSxrDw, QStringLiteral("新单位,有限公司"));
    putText(e->CmbLetterSxrBm, QStringLiteral("财务部"));
    putText(e->CmbLetterSxrXm, QStringLiteral("张三"));
    putText(e->CmbLetterSxrCw, QStringLiteral("先生"));
    putText(e->CmbLetterSxrSy, QStringLiteral("收"));
    e->sender()->selectLine(0);
}

inline void fillExpress(MailProgram& p) {
    hj::mainwindow::pages::ExpressPage* x = p.express;
    x->EdtEmsNo->setText(QStringLiteral("EMS0099"));
    x->DTPickerEms->setDate(QDate(2024, 3, 4));
    x->sender()->selectLine(0);
    putText(x->CmbEmsSjrXm, QStringLiteral("李四"));
    x->EdtEmsTo->setText(QStringLiteral("北京"));
    x->EdtEmsSjDwSs->setText(QStringLiteral("北京市"));
    x->EdtEmsSjDwDs->setText(QStringLiteral("海淀区"));
    x->EdtEmsSjDwQx->clear();
    x->EdtEmsSjDwAddress->setText(QStringLiteral("中关村 1号"));
    putText(x->CmbEmsSjDwMc, QStringLiteral("收件公司"));
    x->EdtEmsSjDwTel->setText(QStringLiteral("010-1234"));
    x->EdtEmsSjrMobile->setText(QStringLiteral("13800000000"));
    x->EdtEmsSjDwZip->setText(QStringLiteral("100080"));
    x->EdtEmsJjrQm->setText(QStringLiteral("王五"));
    x->EdtEmsJbrQm->setText(QStringLiteral("赵六"));
    putText(x->CmbEmsWP, QStringLiteral("文件"));
    putText(x->CmbEmsLY, QStringLiteral("请查收"));
    // These seven size and fee fields are emptied, so only count, weight, Zf and TotalFY carry
    // values.
    for (QLineEdit* e : {x->EdtEmsLength, x->EdtEmsWidth, x->EdtEmsHeight, x->EdtEmsTjGk, x->EdtEmsYf,
                         x->EdtEmsJjf, x->EdtEmsBjf}) {
        e->clear();
    }
    x->EdtEmsCount->setText(QStringLiteral("1"));
    x->EdtEmsWeigth->setText(QStringLiteral("0.5"));
    x->EdtEmsZf->setText(QStringLiteral("20.00"));
    x->EdtEmsTotalFY->setText(QStringLiteral("20.00"));
    // Marks 2 and 4 ticked; mark 2 renamed by the clerk with a comma and a blank.
    for (QCheckBox* mark : x->marks()) {
        mark->setChecked(false);
    }
    x->ChbEms2->setText(QStringLiteral("到付, 月结"));
    x->ChbEms2->setChecked(true);
    x->ChbEms4->setChecked(true);
}

inline void fillRealTime(MailProgram& p) {
    hj::mainwindow::pages::RealTimePage* r = p.realTime;
    r->EdtSSTDate->setText(QStringLiteral("2024-03-05"));
    // Different lines for payer and payee keep the two sides apart.
    r->payer()->selectLine(0);
    r->payee()->selectLine(1);
    r->EdtSSTJEXx->setText(QStringLiteral("1,234.50"));
    putText(r->CmbSSTUsage, QStringLiteral("货款"));
    r->EdtSSTPassword->setText(QStringLiteral("8888"));
    putText(r->CmbSSTMoreInfo, QString());
    r->LeSSTCgSKR->setText(QStringLiteral("示例单位二"));
    // click() runs the checkbox's own click handling but toggles its state, so this ticks it only
    // when it starts unticked.
    r->ChbSST3->click();
}

} // namespace hj::test
