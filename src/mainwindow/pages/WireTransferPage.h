/*
 * Declares the ordinary wire-transfer page, with its controls as public members that the
 * constructor creates. Public accessors return the template combo, the own-unit combo and the task
 * and print controls. Protected overrides cover checks, print input, logging, new parties and
 * template options. The party lookups and the task binding are set only by connectPage.
 */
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
}

namespace hj::mainwindow {
class LineControl;
}

namespace hj::mainwindow::pages {

// 普通电汇类: the ordinary wire transfer; the remitter is the own unit.
class WireTransferPage : public BankPage {
    Q_OBJECT
public:
    explicit WireTransferPage(QWidget* parent = nullptr);
    ~WireTransferPage() override;

    BillPageIndex pageIndex() const override { return PageWireTransfer; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbDhList; }
    // The remitter's name combo serves as the own-unit combo.
    QComboBox* ownUnitCombo() const override { return CmbDhHkrQc; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;
    QSpinBox* taskSpin() const override { return SePtdhTsk; }
    QPushButton* taskButton() const override { return BtnPtdhTsk; }
    QPushButton* printButton() const override { return BtnPtdhPrn; }

    hj::templates::layouts::WireInput fields() const;
    // MakeDhLogLine (print date and time left empty).
    hj::records::PrintLogRecord MakeLogLine() const override;
    // ApplyPtdhDefHkfs: the default remittance way ticked.
    void ApplyPtdhDefHkfs(int index);
    // Both return null until connectPage has run.
    PartyLookup* remitter() const { return m_remitter; }
    PartyLookup* payee() const { return m_payee; }

    QComboBox* CmbDhList;
    BillNumberBox* SeDhNo;
    QLineEdit* EdtDhDate;
    // The way boxes. Their order matches the items of CmbPtdhDefHkfs and WireInput::kindTicked.
    QCheckBox* ChbDH1;
    QCheckBox* ChbDH2;
    // Remitter (汇款人).
    hj::platform::ui::ClickLabel* lbDHLeft;
    QComboBox* CmbDhHkrQc;
    QComboBox* CmbDhHkrZh;
    QComboBox* CmbDhHkrYh;
    QLineEdit* EdtPtDhHkrSs;
    QLineEdit* EdtPtDhHkrDs;
    QLineEdit* EdtPtDhHkrQx;
    // Payee (收款人).
    hj::platform::ui::ClickLabel* lbDHRight;
    QComboBox* CmbDhSkrQc;
    QComboBox* CmbDhSkrZh;
    QComboBox* CmbDhSkrYh;
    QLineEdit* EdtPtDhSkrSs;
    QLineEdit* EdtPtDhSkrDs;
    QLineEdit* EdtPtDhSkrQx;
    // Wired as the payee lookup's pinyin field; the remitter has no such field.
    QLineEdit* EdtDhPysx;
    LineControl* RzLine2;
    // Amount and texts.
    QLineEdit* EdtDhXxJe;
    QLineEdit* EdtDhPassWord;
    QComboBox* CmbDhUsage;
    // Also the payee lookup's bank-number target, switched by ChbPtdhHhtoFjxx.
    QComboBox* CmbDhInfo;
    // Template options.
    QCheckBox* ChbPtdhDxdate;
    QCheckBox* ChbPtDhFgPrnYH;
    QCheckBox* ChbPtdhHhtoFjxx;
    // Holds the number of copies that copies() returns; template values are clamped to its range.
    QSpinBox* SePtdhCopies;
    QComboBox* CmbPtdhDefHkfs;
    // Printing and batch.
    QPushButton* BtnPtdhPrn;
    QPushButton* BtnPtdhTsk;
    QSpinBox* SePtdhTsk;

protected:
    hj::templates::ModelKind modelKind() const override;
    BillNumberBox* numberSpin() const override { return SeDhNo; }
    QLineEdit* amountEdit() const override { return EdtDhXxJe; }
    QComboBox* usageCombo() const override { return CmbDhUsage; }
    QComboBox* moreInfoCombo() const override { return CmbDhInfo; }
    QString billWord() const override;
    hj::templates::layouts::BillInput billInput() const override;
    bool checkPage() override;
    int copies() const override;
    QLineEdit* passwordEdit() const override { return EdtDhPassWord; }
    QList<AfterPrintSteps::Party> newParties() const override;
    void afterPrintDone() override;
    void applyOptions(const hj::templates::ModelOptions& options) override;
    TaskBinding* currentTaskBinding() const override { return m_task.get(); }
    void connectPage() override;

private:
    // Always returns ChbDH1 then ChbDH2; ApplyPtdhDefHkfs indexes into this list.
    QList<QCheckBox*> wayBoxes() const;

    PartyLookup* m_remitter = nullptr;
    PartyLookup* m_payee = nullptr;
    // Null until connectPage runs, so currentTaskBinding returns null before then.
    std::unique_ptr<TaskBinding> m_task;
};

} // namespace hj::mainwindow::pages
