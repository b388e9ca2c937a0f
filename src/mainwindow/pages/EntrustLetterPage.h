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

// 业务委托书类: the business entrust letter with its optional receipt part; the
// entrusting party (委托人) is the own unit.
class EntrustLetterPage : public BillPage {
    Q_OBJECT
public:
    explicit EntrustLetterPage(QWidget* parent = nullptr);

    BillPageIndex pageIndex() const override { return PageEntrustLetter; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbWtsList; }
    QComboBox* ownUnitCombo() const override { return CmbWtsLeftQc; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;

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
};

} // namespace hj::mainwindow::pages
