#pragma once

#include "mainwindow/pages/BillNumberBox.h"
#include "mainwindow/pages/BillPage.h"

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
class DepositSlipPage : public BillPage {
    Q_OBJECT
public:
    explicit DepositSlipPage(QWidget* parent = nullptr);

    BillPageIndex pageIndex() const override { return PageDepositSlip; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbJzdList; }
    QComboBox* ownUnitCombo() const override;
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;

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
};

} // namespace hj::mainwindow::pages
