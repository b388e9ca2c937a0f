#pragma once

#include "mainwindow/pages/BillPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace hj::platform::ui {
class ClickLabel;
class RadioGroup;
} // namespace hj::platform::ui

namespace hj::mainwindow {
class LineControl;
}

namespace hj::mainwindow::pages {

// 支票类: the cheque with its stub, and the two endorsement sub-pages on PageCChkBS.
class ChequePage : public BillPage {
    Q_OBJECT
public:
    explicit ChequePage(QWidget* parent = nullptr);

    BillPageIndex pageIndex() const override { return PageCheque; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbChkList; }
    PageNumber billNumber() const override;
    QList<QLineEdit*> dateEdits() const override;

    // Template, type, number, date.
    QComboBox* CmbChkList;
    hj::platform::ui::RadioGroup* RgChkType;
    QSpinBox* SEChkNo;
    QLineEdit* EdtchkDate;
    // Drawer (the own unit): drop-down lists filled from the address book.
    QLabel* LblChkCprQc;
    QComboBox* CmbChkCprmc;
    QLabel* LblChkZh;
    QComboBox* CmbChkCprzh;
    QLabel* LblChkBank;
    QComboBox* CmbChkCprFkhmc;
    QLineEdit* EdtChkBankId;
    // Payee; the label keeps the stub payee short name.
    hj::platform::ui::ClickLabel* LblChkCgSkr;
    QComboBox* CmbChkSkr;
    QLineEdit* EdtChkPysx;
    // Amount, usage (the label keeps the stub usage), password, extra information.
    QLineEdit* EdtChkXxJe;
    hj::platform::ui::ClickLabel* LblChkUsage;
    QComboBox* CmbChkUsage;
    QLineEdit* EdtChkPassWord;
    QComboBox* CmbChkInfo;
    // 支票临时打印选项 (for this run only) and the stub option of the template.
    QCheckBox* ChbPrnYear;
    QCheckBox* ChbPrnMonth;
    QCheckBox* ChbPrnDate;
    QCheckBox* ChbJEDX;
    QCheckBox* ChbJEXX;
    QCheckBox* ChbChkCgPrn;
    // Link to the payer's deposit slip.
    QComboBox* CmbChktoJzd;
    QPushButton* BtnChktoJzd;
    // Printing and batch.
    QPushButton* BtnChkPrn;
    QPushButton* BtnChkTsk;
    QSpinBox* SeChkTsk;
    LineControl* RzLine5;

    // Endorsement sub-pages: 0 现金支票背书 (XjBs), 1 转账支票背书 (ZzBS).
    QTabWidget* PageCChkBS;
    QWidget* XjBs;
    QComboBox* CmbXjBsList;
    QComboBox* CmbXjBsBbsr;
    QComboBox* CmbXjBsZjmc;
    QLineEdit* EdtXjbsFzjg;
    QComboBox* CmbxjBsSfz;
    QComboBox* CmbXjbsInfo;
    QLineEdit* EdtXjbsDate;
    QPushButton* BtnXjbsPrn;
    QWidget* ZzBS;
    QComboBox* CmbZzBsList;
    QComboBox* CmbZzBsBbsr;
    QComboBox* CmbZzbsSkzh;
    QComboBox* CmbZzbsSkyh;
    QComboBox* CmbZzbsInfo;
    QLineEdit* EdtZzbsDate;
    QPushButton* BtnZzbsPrn;
};

} // namespace hj::mainwindow::pages
