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

// 普通电汇类: the ordinary wire transfer; the remitter is the own unit.
class WireTransferPage : public BillPage {
    Q_OBJECT
public:
    explicit WireTransferPage(QWidget* parent = nullptr);

    BillPageIndex pageIndex() const override { return PageWireTransfer; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbDhList; }
    QComboBox* ownUnitCombo() const override { return CmbDhHkrQc; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;

    QComboBox* CmbDhList;
    BillNumberBox* SeDhNo;
    QLineEdit* EdtDhDate;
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
    QLineEdit* EdtDhPysx;
    LineControl* RzLine2;
    // Amount and texts.
    QLineEdit* EdtDhXxJe;
    QLineEdit* EdtDhPassWord;
    QComboBox* CmbDhUsage;
    QComboBox* CmbDhInfo;
    // Template options.
    QCheckBox* ChbPtdhDxdate;
    QCheckBox* ChbPtDhFgPrnYH;
    QCheckBox* ChbPtdhHhtoFjxx;
    QSpinBox* SePtdhCopies;
    QComboBox* CmbPtdhDefHkfs;
    // Printing and batch.
    QPushButton* BtnPtdhPrn;
    QPushButton* BtnPtdhTsk;
    QSpinBox* SePtdhTsk;
};

} // namespace hj::mainwindow::pages
