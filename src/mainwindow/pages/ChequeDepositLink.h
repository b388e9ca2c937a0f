#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QComboBox;
class QPushButton;

namespace hj::mainwindow::pages {

class ChequePage;
class DepositSlipPage;

// A link combo with the templates it can link to, item `index` chosen (the first when
// `index` chooses none); its 联动 button is on only while the bill can link (`linkable`)
// and the combo has a template to link to.
void fillLinkCombo(QComboBox* combo, QPushButton* button, const QStringList& candidates, int index,
                   bool linkable);

// The 联动 buttons: a transfer cheque copied into the payer's deposit slip of the linked
// template, and a payer's deposit slip copied into a transfer cheque. Each switches the
// main window to the other page first, as a user's tab change would; `switchPage` returns
// false when the switch is refused (a batch run), and then nothing is copied;
// `templateChosen` runs the page's template change as the clerk's choice would.
class ChequeDepositLink : public QObject {
    Q_OBJECT
public:
    // `slip` gives the deposit-slip page, building it when it is not built yet.
    ChequeDepositLink(ChequePage& cheque, std::function<DepositSlipPage*()> slip,
                      std::function<bool(int page)> switchPage, std::function<void(int page)> templateChosen,
                      QObject* parent = nullptr);
    // The deposit-slip page was built: its button joins.
    void connectSlip(DepositSlipPage& slip);

    void BtnChktoJzdClick();
    void BtnJzdToChkClick();

private:
    ChequePage& m_cheque;
    std::function<DepositSlipPage*()> m_slip;
    std::function<bool(int)> m_switchPage;
    std::function<void(int)> m_templateChosen;
};

} // namespace hj::mainwindow::pages
