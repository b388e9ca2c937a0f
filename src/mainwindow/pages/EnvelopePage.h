#pragma once

#include "mainwindow/pages/BillPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace hj::mainwindow::pages {

class PageOptions;

// 信封类: the envelope; the sender unit is the own unit. No bill number.
class EnvelopePage : public BillPage {
    Q_OBJECT
public:
    explicit EnvelopePage(QWidget* parent = nullptr);

    BillPageIndex pageIndex() const override { return PageEnvelope; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbLetterList; }
    QComboBox* ownUnitCombo() const override { return CmbLetterJxrDw; }
    QList<QLineEdit*> dateEdits() const override { return {}; }
    void attach(PageContext& context) override;
    void CmbListChange() override;

    QComboBox* CmbLetterList;
    // Recipient (收件人).
    QComboBox* CmbLetterSxrDw;
    QComboBox* CmbLetterSxrBm;
    QComboBox* CmbLetterSxrXm;
    QComboBox* CmbLetterSxrCw;
    QComboBox* CmbLetterSxrSy;
    QLineEdit* EdtLetterSxrZip;
    QLineEdit* EdtLetterSxrSs;
    QLineEdit* EdtLetterSxrDs;
    QLineEdit* EdtLetterSxrQx;
    QLineEdit* EdtLetterSxrAdd;
    // Sender (寄件人).
    QComboBox* CmbLetterJxrDw;
    QComboBox* CmbLetterJxrMc;
    QLineEdit* EdtLetterJxrZip;
    QLineEdit* EdtLetterJxrSs;
    QLineEdit* EdtLetterJxrDs;
    QLineEdit* EdtLetterJxrQx;
    QLineEdit* EdtLetterJxrAdd;
    // Message, shown while the template uses it.
    QCheckBox* ChbLetterUseLy;
    QPlainTextEdit* MmLetterLy;
    // Batch run and buttons.
    QGroupBox* GroupBoxLetterTsk;
    QSpinBox* SeLetterTsk;
    QLabel* LblAllTsk;
    QPushButton* BtnLetterPrn;
    QPushButton* BtnLetterTskSave;

private:
    PageOptions* m_options = nullptr;
};

} // namespace hj::mainwindow::pages
