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

// 实时通类: the real-time transfer form with its stub; the payer is the own unit.
class RealTimePage : public BankPage {
    Q_OBJECT
public:
    explicit RealTimePage(QWidget* parent = nullptr);
    ~RealTimePage() override;

    BillPageIndex pageIndex() const override { return PageRealTime; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbSSTFKList; }
    QComboBox* ownUnitCombo() const override { return CmbSSTFKRQC; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;
    QSpinBox* taskSpin() const override { return SeSSTTsk; }
    QPushButton* taskButton() const override { return BtnSSTTskSave; }
    QPushButton* printButton() const override { return BtnSSTPrint; }

    hj::templates::layouts::RealTimeInput fields() const;
    // MakeSstLogLine (print date and time left empty).
    hj::records::PrintLogRecord MakeLogLine() const override;
    // The form's five function boxes (ChbSST1-5) and all ten.
    QList<QCheckBox*> functionBoxes() const;
    QList<QCheckBox*> allFunctionBoxes() const;
    // SyncTaggedBoxes: a box ticked ticks its twin of the other row and clears the rest;
    // a box cleared clears its twin, the others stay.
    void SyncTaggedBoxes(QCheckBox* sender);
    // The amount's capitals and the stub amount follow the amount (EdtSSTJEXxChange).
    void EdtSSTJEXxChange();
    PartyLookup* payer() const { return m_payer; }
    PartyLookup* payee() const { return m_payee; }

    QComboBox* CmbSSTFKList;
    BillNumberBox* SeSSTNo;
    QLineEdit* EdtSSTDate;
    // Business functions: two rows of five boxes; boxes of one column share a tag (1-5).
    QCheckBox* ChbSST1;
    QCheckBox* ChbSST2;
    QCheckBox* ChbSST3;
    QCheckBox* ChbSST4;
    QCheckBox* ChbSST5;
    QCheckBox* ChbSST6;
    QCheckBox* ChbSST7;
    QCheckBox* ChbSST8;
    QCheckBox* ChbSST9;
    QCheckBox* ChbSST10;
    // Payer (付款人) and payee (收款人).
    hj::platform::ui::ClickLabel* lbSstLeft;
    QComboBox* CmbSSTFKRQC;
    QComboBox* CmbSSTFKRZH;
    QComboBox* CmbSSTFKHMC;
    hj::platform::ui::ClickLabel* lbSSTRight;
    QComboBox* CmbSSTRightQC;
    QComboBox* CmbSSTRightZH;
    QComboBox* CmbSSTRightYH;
    LineControl* RzLine4;
    // Amount (figures and capitals), usage, password, extra information.
    QLineEdit* EdtSSTJEXx;
    QLineEdit* EdtSSTJEDx;
    QComboBox* CmbSSTUsage;
    QLineEdit* EdtSSTPassword;
    QComboBox* CmbSSTMoreInfo;
    // Stub.
    QLineEdit* EdtSSTCgDate;
    QLineEdit* LeSSTCgSKR;
    QLineEdit* LeSSTCgJE;
    QLineEdit* LeSSTCgUsage;
    // Printing and batch.
    QPushButton* BtnSSTPrint;
    QPushButton* BtnSSTTskSave;
    QSpinBox* SeSSTTsk;

protected:
    hj::templates::ModelKind modelKind() const override;
    BillNumberBox* numberSpin() const override { return SeSSTNo; }
    QLineEdit* amountEdit() const override { return EdtSSTJEXx; }
    QComboBox* usageCombo() const override { return CmbSSTUsage; }
    QComboBox* moreInfoCombo() const override { return CmbSSTMoreInfo; }
    QLineEdit* passwordEdit() const override { return EdtSSTPassword; }
    QString billWord() const override;
    hj::templates::layouts::BillInput billInput() const override;
    bool checkPage() override;
    QList<AfterPrintSteps::Party> newParties() const override;
    void afterPrintDone() override;
    // Printed from the preview, the number counts on once it is above 0.
    AfterPrintSteps afterPreviewPrintSteps() const override;
    // A template loads with the transfer-cheque function ticked, its twin with it.
    void applyOptions(const hj::templates::ModelOptions&) override;
    TaskBinding* currentTaskBinding() const override { return m_task.get(); }
    void afterTaskSaved() override;
    void connectPage() override;
    void amountSet() override { EdtSSTJEXxChange(); }

private:
    PartyLookup* m_payer = nullptr;
    PartyLookup* m_payee = nullptr;
    std::unique_ptr<TaskBinding> m_task;
};

} // namespace hj::mainwindow::pages
