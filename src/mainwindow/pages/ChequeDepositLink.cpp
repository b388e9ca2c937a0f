/*
 * Copies the values of a transfer cheque onto the deposit-slip page and back, when the clerk
 * presses one of the two 联动 buttons. Each handler reads the template name in its link combo and
 * asks the main window to switch pages; if the combo is empty or the switch is refused, it stops.
 * It then selects that template in the other page's list and runs the template change. Only after
 * that does it write the fields, so what the template change loads does not replace the copied
 * values. The slip page is fetched through a getter on each use, and its button works only after
 * connectSlip has been called for it.
 */
#include "mainwindow/pages/ChequeDepositLink.h"

#include "mainwindow/FindList.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "platform/ui/RadioGroup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace hj::mainwindow::pages {

namespace {
// The combo's item that it shows, -1 when its text is no item (typed).
int shownItem(const QComboBox* combo) {
    // An editable combo can show typed text while currentIndex still points at an item, so the
    // texts are compared. For example, index 2 holding "甲" while the edit shows "甲乙" gives -1.
    const int index = combo->currentIndex();
    return index >= 0 && combo->itemText(index) == combo->currentText() ? index : -1;
}

// A name that is not in the list leaves the current template chosen, and the caller goes on
// copying anyway.
void chooseTemplate(QComboBox* list, const QString& name) {
    const int index = list->findText(name, Qt::MatchExactly);
    if (index >= 0) {
        list->setCurrentIndex(index);
    }
}

// Unlike chooseTemplate, a text that is not in the list clears the selection to -1. Only an
// editable combo then shows the text; a fixed combo shows nothing.
void putText(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly);
    combo->setCurrentIndex(index);
    if (index < 0 && combo->isEditable()) {
        combo->setEditText(text);
    }
}
} // namespace

// The list is rebuilt from scratch. An index outside it falls back to the first item, or to -1
// when the list is empty. For example, with 3 candidates, index 5 gives 0; with no candidates the
// combo gets -1 and the button is off.
void fillLinkCombo(QComboBox* combo, QPushButton* button, const QStringList& candidates, int index,
                   bool linkable) {
    combo->clear();
    combo->addItems(candidates);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : (combo->count() > 0 ? 0 : -1));
    button->setEnabled(linkable && combo->count() > 0);
}

ChequeDepositLink::ChequeDepositLink(ChequePage& cheque, std::function<DepositSlipPage*()> slip,
                                     std::function<bool(int)> switchPage,
                                     std::function<void(int)> templateChosen, QObject* parent)
    : QObject(parent), m_cheque(cheque), m_slip(std::move(slip)), m_switchPage(std::move(switchPage)),
      m_templateChosen(std::move(templateChosen)) {
    // The slip's reverse button is joined later in connectSlip, because the slip page may not
    // exist when this object is made.
    connect(cheque.BtnChktoJzd, &QPushButton::clicked, this, &ChequeDepositLink::BtnChktoJzdClick);
}

void ChequeDepositLink::connectSlip(DepositSlipPage& slip) {
    connect(slip.BtnJzdToChk, &QPushButton::clicked, this, &ChequeDepositLink::BtnJzdToChkClick);
}

void ChequeDepositLink::BtnChktoJzdClick() {
    const QString linked = m_cheque.CmbChktoJzd->currentText();
    // Both pages stay untouched when there is no linked template or the main window refuses to
    // change the page.
    if (linked.isEmpty() || !m_switchPage(PageDepositSlip)) {
        return;
    }
    ChequePage& c = m_cheque;
    // The page is fetched only after the switch; the getter builds it if it was not built yet.
    DepositSlipPage& d = *m_slip();
    chooseTemplate(d.CmbJzdList, linked);
    m_templateChosen(PageDepositSlip);
    d.EdtJzdDate->setText(c.EdtchkDate->text());
    // The cheque drawer's position selects the same line on the slip's left party. A drawer with
    // no line passes -1.
    d.leftParty()->selectLine(c.CmbChkCprmc->currentIndex());
    // A payee typed by hand (no item shown) goes over as a name; a payee picked from the list goes
    // over as its line.
    const int payee = shownItem(c.CmbChkSkr);
    if (payee < 0) {
        d.rightParty()->setName(c.CmbChkSkr->currentText());
    } else {
        d.rightParty()->selectLine(payee);
    }
    d.EdtJzdXxJe->setText(c.EdtChkXxJe->text());
    // The slip's type is reset to its first item and its count to 1.
    d.CmbJzdType->setCurrentIndex(0);
    d.EdtJzdNum->setText(QStringLiteral("1"));
    // Printing advanced the cheque number: the slip goes with the cheque just printed.
    if (c.SEChkNo->number().value() > 10) {
        d.SEJzdNo->setNumber(c.SEChkNo->number().previous());
    }
    putText(d.CmbJzdUsage, c.CmbChkUsage->currentText());
    putText(d.CmbJzdInfo, c.CmbChkInfo->currentText());
    // The slip's password is never copied from the cheque; it starts empty.
    d.EdtJzdPwd->clear();
    d.EdtJzdDate->setFocus();
}

void ChequeDepositLink::BtnJzdToChkClick() {
    const QString linked = m_slip()->CmbJzdToChk->currentText();
    if (linked.isEmpty() || !m_switchPage(PageCheque)) {
        return;
    }
    ChequePage& c = m_cheque;
    DepositSlipPage& d = *m_slip();
    chooseTemplate(c.CmbChkList, linked);
    m_templateChosen(PageCheque);
    // The same rule the other way: a slip number above 10 gives the cheque that number minus one,
    // and otherwise the cheque keeps its template's number.
    if (d.SEJzdNo->number().value() > 10) {
        c.SEChkNo->setNumber(d.SEJzdNo->number().previous());
    }
    c.EdtchkDate->setText(d.EdtJzdDate->text());
    // The unit lists are brought up to date before any line positions from the slip are used on
    // the cheque's combos.
    c.LoadChkUnitCombos();
    const int payee = shownItem(d.CmbJzdCprQC);
    if (payee < 0) {
        // A typed payee keeps no line. Its account and bank go as texts into the transfer
        // endorsement combos.
        c.CmbChkSkr->setCurrentIndex(-1);
        c.CmbChkSkr->setEditText(d.CmbJzdCprQC->currentText());
        putText(c.CmbZzbsSkzh, d.CmbJzdCprZh->currentText());
        putText(c.CmbZzbsSkyh, d.CmbJzdCprYh->currentText());
    } else {
        c.CmbChkSkr->setCurrentIndex(payee);
        // A picked payee runs the normal select, which fills the endorsement account, bank and
        // stub short name from its unit.
        c.CmbChkSkrSelect();
    }
    // A typed slip drawer gives -1, which clears the three drawer combos and the bank number.
    c.showDrawer(shownItem(d.CmbJzdChprQC));
    c.EdtChkXxJe->setText(d.EdtJzdXxJe->text());
    putText(c.CmbChkUsage, d.CmbJzdUsage->currentText());
    c.EdtChkPassWord->setText(d.EdtJzdPwd->text());
    putText(c.CmbChkInfo, d.CmbJzdInfo->currentText());
    c.SEChkNo->setFocus();
}

} // namespace hj::mainwindow::pages
