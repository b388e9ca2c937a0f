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
}

namespace hj::mainwindow {
class LineControl;
}

namespace hj::mainwindow::pages {

// 实时通类: the real-time transfer form with its stub; the payer is the own unit.
class RealTimePage : public BillPage {
    Q_OBJECT
public:
    explicit RealTimePage(QWidget* parent = nullptr);

    BillPageIndex pageIndex() const override { return PageRealTime; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbSSTFKList; }
    QComboBox* ownUnitCombo() const override { return CmbSSTFKRQC; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;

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
};

} // namespace hj::mainwindow::pages
