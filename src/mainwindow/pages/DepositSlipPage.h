#pragma once

#include "mainwindow/TaskBinding.h"
#include "mainwindow/pages/BankPage.h"
#include "mainwindow/pages/BillNumberBox.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace hj::platform::ui {
class ClickLabel;
class RadioGroup;
} // namespace hj::platform::ui

namespace hj::mainwindow {
class LineControl;
}

namespace hj::mainwindow::pages {

// 进账单类: the deposit slip with its stub. The drawer side is the own unit of a
// payer's slip (付款进账单), the payee side that of a payee's slip (收款进账单).
class DepositSlipPage : public BankPage {
    Q_OBJECT
public:
    explicit DepositSlipPage(QWidget* parent = nullptr);
    ~DepositSlipPage() override;

    BillPageIndex pageIndex() const override { return PageDepositSlip; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbJzdList; }
    QComboBox* ownUnitCombo() const override;
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;
    // 票据张数 takes today and the calendar's date as the date edits do.
    QList<QLineEdit*> calendarEdits() const override;
    QSpinBox* taskSpin() const override;
    QPushButton* taskButton() const override;
    QPushButton* printButton() const override;

    // The slip on the page as the layout draws it.
    hj::templates::layouts::DepositSlipInput fields() const;
    // MakeJzdLogLine (print date and time left empty).
    hj::records::PrintLogRecord MakeLogLine() const override;
    // The stub usage (LblJzdUsage); empty: the usage prints on the stub.
    QString stubUsage() const { return m_stubUsage; }
    void setStubUsage(const QString& text);
    void LblJzdUsageClick();
    // Leaving 票据张数: a text that reads as a date becomes the date in capitals.
    void EdtJzdNumExit();
    // The slip type chosen by the user: 模版类型 written, the link to cheques follows.
    void RgJzdTypeClick();
    void CmbJzdToChkSelect();
    // The drawer side (出票人) and the payee side (收款人).
    PartyLookup* leftParty() const { return m_left; }
    PartyLookup* rightParty() const { return m_right; }

    QComboBox* CmbJzdList;
    hj::platform::ui::RadioGroup* RgJzdType;
    BillNumberBox* SEJzdNo;
    QLineEdit* EdtJzdDate;
    // Drawer side (出票人).
    hj::platform::ui::ClickLabel* lbJZDLeft;
    QComboBox* CmbJzdChprQC;
    QComboBox* CmbJzdChprZh;
    QComboBox* CmbJzdChprYh;
    QLineEdit* EdtJzdLeftPysx;
    // Payee side (收款人).
    hj::platform::ui::ClickLabel* lbJZDRight;
    QComboBox* CmbJzdCprQC;
    QComboBox* CmbJzdCprZh;
    QComboBox* CmbJzdCprYh;
    QLineEdit* EdtJzdRightPysx;
    LineControl* RzLine1;
    // Amount and bill details.
    QLineEdit* EdtJzdXxJe;
    QComboBox* CmbJzdType;
    QLineEdit* EdtJzdNum;
    hj::platform::ui::ClickLabel* LblJzdUsage;
    QComboBox* CmbJzdUsage;
    QComboBox* CmbJzdInfo;
    QLineEdit* EdtJzdPwd;
    // Template options.
    QCheckBox* ChbJzdZLDateDx;
    QCheckBox* ChbJzdCgDateDx;
    QCheckBox* ChbJzdPrnCg;
    QSpinBox* SeJzdCopies;
    // Link to the transfer cheque.
    QComboBox* CmbJzdToChk;
    QPushButton* BtnJzdToChk;
    // Printing and batch.
    QPushButton* BtnJzdPrn;
    QPushButton* BtnJzdTsk;
    QSpinBox* SeJzdTsk;

protected:
    hj::templates::ModelKind modelKind() const override;
    BillNumberBox* numberSpin() const override { return SEJzdNo; }
    QLineEdit* amountEdit() const override { return EdtJzdXxJe; }
    QComboBox* usageCombo() const override { return CmbJzdUsage; }
    QComboBox* moreInfoCombo() const override { return CmbJzdInfo; }
    QString billWord() const override;
    hj::templates::layouts::BillInput billInput() const override;
    int copies() const override;
    QLineEdit* passwordEdit() const override { return EdtJzdPwd; }
    QList<AfterPrintSteps::Party> newParties() const override;
    void afterPrintDone() override;
    void applyOptions(const hj::templates::ModelOptions& options) override;
    TaskBinding* currentTaskBinding() const override;
    void afterTaskSaved() override;
    void connectPage() override;
    void fieldExit(QObject* watched) override;

private:
    void showLinkCombo(const QStringList& candidates, int index);

    PartyLookup* m_left = nullptr;
    PartyLookup* m_right = nullptr;
    std::unique_ptr<TaskBinding> m_payerTask; // 付款进账单
    std::unique_ptr<TaskBinding> m_payeeTask; // 收款进账单
    QString m_stubUsage;
    bool m_billKindChosen = false;
};

} // namespace hj::mainwindow::pages
