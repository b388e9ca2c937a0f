#pragma once

#include "mainwindow/TaskBinding.h"
#include "mainwindow/pages/FlowPage.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace hj::platform::ui {
class ClickLabel;
}

namespace hj::mainwindow::pages {

class AddressParty;
class PageOptions;
class UnitColumns;

// 快递单类: the express waybill; the sender unit is the own unit, the waybill number a
// text that counts up in its trailing digits.
class ExpressPage : public FlowPage {
    Q_OBJECT
public:
    explicit ExpressPage(QWidget* parent = nullptr);
    ~ExpressPage() override;

    BillPageIndex pageIndex() const override { return PageExpress; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbEmsList; }
    QComboBox* ownUnitCombo() const override { return CmbEmsJjDwMc; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override { return {}; }
    QList<QLineEdit*> pinyinEdits() const override { return {EdtEmsPysx}; }
    void CmbListChange() override;
    void reloadLists() override;
    QSpinBox* taskSpin() const override { return SEEmsTsk; }
    QPushButton* taskButton() const override { return BtnEmsTskSave; }
    QPushButton* printButton() const override { return BtnEmsPrint; }

    hj::templates::layouts::ExpressInput fields() const;
    // MakeEmsLogLine (print date and time left empty).
    hj::records::ExpressLogRecord MakeEmsLogLine() const;
    // The nine marks in order, and those of group 1, 2 or 3.
    QList<QCheckBox*> marks() const;
    QList<QCheckBox*> groupMarks(int group) const;
    // LoadEmsUnitCombos: the unit and person combos list the address book.
    void LoadUnitCombos();
    // EdtEmsJbrQmExit: a new handler name is stored for the template.
    void EdtEmsJbrQmExit();
    // CmbEmsWPEnter, CmbEmsLYEnter: the goods and message word lists into their combos
    // (信函物品.txt, 信函留言.txt; their defaults when the file is missing), when the
    // combo is empty or asked to reload (tag -1).
    void CmbEmsWPEnter();
    void CmbEmsLYEnter();
    AddressParty* receiver() const { return m_receiver; }
    AddressParty* sender() const { return m_sender; }

    // The date style menu: shown under the static text, the stored style checked.
    void stEmsDateTypeClick();
    void ppmDateTypePopup();
    // A style chosen (N12007751Click): kept in the static text's tag, stored.
    void N12007751Click(int index);
    // A mark ticked: in an exclusive group the others of the group are cleared.
    void ChbEms1Click(QCheckBox* mark);
    // A click on a group box flips its mode (exclusive or not), stored per template.
    void GBox1Click(QGroupBox* group);
    // Bold caption for a free group; an exclusive group keeps the first ticked mark.
    void ApplyMarkGroupMode(QGroupBox* group);
    // The right button renames a group or a mark through the input box.
    void GBox1MouseUp(QGroupBox* group);
    void ChbEms1MouseUp(QCheckBox* mark);
    // The rename prompt (the input box; tests answer it).
    std::function<bool(const QString& prompt, QString& value)> askName;

    QComboBox* CmbEmsList;
    QLineEdit* EdtEmsNo;
    // Mailing date; the static text opens the date style menu.
    hj::platform::ui::ClickLabel* stEmsDateType;
    QDateEdit* DTPickerEms;
    QMenu* ppmDateType;
    // Sender (寄件人).
    QComboBox* CmbEmsJjDwMc;
    QComboBox* CmbEmsJjrXm;
    QLineEdit* EdtEmsFrom;
    QLineEdit* EdtEmsJjDwSs;
    QLineEdit* EdtEmsJjDwDs;
    QLineEdit* EdtEmsJjDwQx;
    QLineEdit* EdtEmsJjDwAddress;
    QLineEdit* EdtEmsJjDwTel;
    QLineEdit* EdtEmsJjrMobile;
    QLineEdit* EdtEmsJjDwZip;
    QCheckBox* ChbEmsFgPrnJjDwAddress;
    // Recipient (收件人).
    QComboBox* CmbEmsSjrXm;
    QLineEdit* EdtEmsTo;
    QLineEdit* EdtEmsSjDwSs;
    QLineEdit* EdtEmsSjDwDs;
    QLineEdit* EdtEmsSjDwQx;
    QLineEdit* EdtEmsSjDwAddress;
    QComboBox* CmbEmsSjDwMc;
    QLineEdit* EdtEmsSjDwTel;
    QLineEdit* EdtEmsSjrMobile;
    QLineEdit* EdtEmsSjDwZip;
    QLineEdit* EdtEmsPysx;
    QCheckBox* ChbEmsFgPrnSjDwAddress;
    // Signatures.
    QLineEdit* EdtEmsJjrQm;
    QLineEdit* EdtEmsJbrQm;
    // Goods, volume, weight and charges.
    QComboBox* CmbEmsWP;
    QComboBox* CmbEmsLY;
    QLineEdit* EdtEmsLength;
    QLineEdit* EdtEmsWidth;
    QLineEdit* EdtEmsHeight;
    QLineEdit* EdtEmsTjGk;
    QLineEdit* EdtEmsCount;
    QLineEdit* EdtEmsWeigth;
    QLineEdit* EdtEmsZf;
    QLineEdit* EdtEmsYf;
    QLineEdit* EdtEmsJjf;
    QLineEdit* EdtEmsBjf;
    QLineEdit* EdtEmsTotalFY;
    // Mark groups: GBox1 holds ChbEms1-2, GBox2 ChbEms3-5, GBox3 ChbEms6-9.
    QGroupBox* GBox1;
    QGroupBox* GBox2;
    QGroupBox* GBox3;
    QCheckBox* ChbEms1;
    QCheckBox* ChbEms2;
    QCheckBox* ChbEms3;
    QCheckBox* ChbEms4;
    QCheckBox* ChbEms5;
    QCheckBox* ChbEms6;
    QCheckBox* ChbEms7;
    QCheckBox* ChbEms8;
    QCheckBox* ChbEms9;
    // Printing and batch.
    QPushButton* BtnEmsPrint;
    QPushButton* BtnEmsTskSave;
    QSpinBox* SEEmsTsk;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    hj::templates::ModelKind modelKind() const override;
    QString billWord() const override;
    hj::templates::layouts::BillInput billInput() const override;
    QList<QLineEdit*> amountEdits() const override;
    QString jobNumber() const override;
    AfterPrintSteps afterPrintSteps() const override;
    void afterPrintApplied(const AfterPrintResult& result) override;
    void afterPrintDone() override {}
    TaskBinding* currentTaskBinding() const override { return m_task.get(); }
    void afterTaskSaved() override;
    void connectPage() override;

private:
    QList<QCheckBox*> marksOf(const QGroupBox* group) const;
    static int groupNumber(const QGroupBox* group);
    void loadWordList(QComboBox* combo, int dataKind);
    // A task row's mark caption: the group's mark of that caption ticked, the others
    // cleared (CheckBoxByCaption).
    void tickMark(int group, const QString& caption);

    PageOptions* m_options = nullptr;
    UnitColumns* m_units = nullptr;
    AddressParty* m_receiver = nullptr;
    AddressParty* m_sender = nullptr;
    std::unique_ptr<TaskBinding> m_task;
};

} // namespace hj::mainwindow::pages
