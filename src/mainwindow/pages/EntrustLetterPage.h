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

// 业务委托书类: the business entrust letter with its optional receipt part; the
// entrusting party (委托人) is the own unit.
class EntrustLetterPage : public BankPage {
    Q_OBJECT
public:
    explicit EntrustLetterPage(QWidget* parent = nullptr);
    ~EntrustLetterPage() override;

    BillPageIndex pageIndex() const override { return PageEntrustLetter; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbWtsList; }
    QComboBox* ownUnitCombo() const override { return CmbWtsLeftQc; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;
    QSpinBox* taskSpin() const override { return SeWtsTsk; }
    QPushButton* taskButton() const override { return BtnWtsTsk; }
    QPushButton* printButton() const override { return BtnWtsPrn; }

    hj::templates::layouts::EntrustInput fields() const;
    // MakeWtsLogLine (print date and time left empty).
    hj::records::PrintLogRecord MakeLogLine() const override;
    // The business kind as logged and saved: the ticked box's caption; for 其他 the
    // caption, "-" and the text of EdtQt.
    QString businessText() const;
    // The logged business kind ("其他-<text>" included) ticks its box.
    bool putLoggedCaption(const QString& firstBox, const QString& caption) override;
    void ApplyWtsDefYwlx(int index);
    void ApplyWtsDefHkfs(int index);
    PartyLookup* leftParty() const { return m_left; }
    PartyLookup* rightParty() const { return m_right; }

    QComboBox* CmbWtsList;
    BillNumberBox* SeWtsNo;
    QLineEdit* EdtWtsDate;
    // Business kind, with the text of 其他, and the transfer method.
    QCheckBox* ChbWTS1;
    QCheckBox* ChbWTS2;
    QCheckBox* ChbWTS3;
    QCheckBox* ChbWTS4;
    QCheckBox* ChbWTS5;
    QLineEdit* EdtQt;
    QCheckBox* ChbWTSDH1;
    QCheckBox* ChbWTSDH2;
    // Entrusting party (委托人).
    hj::platform::ui::ClickLabel* lbWtsLeft;
    QComboBox* CmbWtsLeftQc;
    QComboBox* CmbWtsLeftZh;
    QComboBox* CmbWtsLeftYh;
    QLineEdit* EdtWtsLeftSs;
    QLineEdit* EdtWtsLeftDs;
    QLineEdit* EdtWtsLeftQx;
    // Payee (收款人).
    hj::platform::ui::ClickLabel* lbWtsRight;
    QComboBox* CmbWtsRightQc;
    QComboBox* CmbWtsRightZh;
    QComboBox* CmbWtsRightYh;
    QLineEdit* EdtWtsRightSs;
    QLineEdit* EdtWtsRightDs;
    QLineEdit* EdtWtsRightQx;
    QLineEdit* EdtWtsPysx;
    LineControl* RzLine3;
    // Amount and texts.
    QLineEdit* EdtWtsJeXx;
    QLineEdit* EdtWtsPassWord;
    QLineEdit* EdtWtsJjhkqz;
    QComboBox* CmbWtsUsage;
    QComboBox* CmbWtsInfo;
    // Template options.
    QCheckBox* ChbWtsDxdate;
    QCheckBox* ChbWtsFgPrnYh;
    QCheckBox* chbWtshhtofjxx;
    QCheckBox* ChbWtsHzl;
    QComboBox* CmbWTSYwlx;
    QComboBox* CmbWtsDefHkfs;
    // Printing and batch.
    QPushButton* BtnWtsPrn;
    QPushButton* BtnWtsTsk;
    QSpinBox* SeWtsTsk;

protected:
    hj::templates::ModelKind modelKind() const override;
    BillNumberBox* numberSpin() const override { return SeWtsNo; }
    QLineEdit* amountEdit() const override { return EdtWtsJeXx; }
    QComboBox* usageCombo() const override { return CmbWtsUsage; }
    QComboBox* moreInfoCombo() const override { return CmbWtsInfo; }
    QString billWord() const override;
    hj::templates::layouts::BillInput billInput() const override;
    bool checkPage() override;
    QLineEdit* passwordEdit() const override { return EdtWtsPassWord; }
    QList<AfterPrintSteps::Party> newParties() const override;
    void afterPrintDone() override;
    void applyOptions(const hj::templates::ModelOptions& options) override;
    TaskBinding* currentTaskBinding() const override { return m_task.get(); }
    void connectPage() override;

private:
    QList<QCheckBox*> businessBoxes() const;
    QList<QCheckBox*> methodBoxes() const;
    void setBusinessText(const QString& text);

    PartyLookup* m_left = nullptr;
    PartyLookup* m_right = nullptr;
    std::unique_ptr<TaskBinding> m_task;
};

} // namespace hj::mainwindow::pages
