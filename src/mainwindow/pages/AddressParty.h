#pragma once

#include "mainwindow/pages/PartyLookup.h"

class QComboBox;
class QLineEdit;

namespace hj::mainwindow::pages {

// One side of a mailing form (envelope or express waybill): its unit and person combos,
// which list the address book's names and contact persons, and its post code and address
// edits. Choosing a unit fills the side from its address-book line. A recipient is also
// found by typing its unit or person and by the pinyin initials of its unit, as a bank
// party is (the sender is the own unit, chosen only).
class AddressParty : public UnitLookup {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* unit = nullptr;
        QComboBox* person = nullptr;
        QLineEdit* zip = nullptr;
        QLineEdit* province = nullptr;
        QLineEdit* city = nullptr;
        QLineEdit* district = nullptr;
        QLineEdit* address = nullptr;
        QLineEdit* phone = nullptr;       // none on envelopes
        QLineEdit* mobile = nullptr;      // none on envelopes
        QLineEdit* destination = nullptr; // the waybill's 目的地 / 始发地: the city
        QLineEdit* signature = nullptr;   // the waybill's 寄件人签名: the contact
        QLineEdit* pinyin = nullptr;      // only where the side is found by typing
    };

    AddressParty(PageContext& context, UnitColumns& columns, const Controls& controls, QObject* parent);

    const Controls& controls() const { return m_c; }
    // CmbLetterJxrDwSelect and its kin: the unit chosen at `line` (none below 0) fills the
    // person, post code, address and telephones from the address book.
    void selectLine(int line);
    // The side is found by typing (CmbLetterSxrDwChange, the pinyin edit, the find list):
    // connects the typing of its unit, person and pinyin edit. The page passes the side's
    // focus and key events on (filter).
    void connectLookup();
    // "省|市县|区|地址" of the log lines.
    QString joinedAddress() const;
    // The side as an address-book line for CollectNewUnits (kinds 8 and 9): unit name,
    // post code, province, city, district, address, contact person, telephone, mobile.
    hj::records::CounterpartUnit unit() const;

protected:
    QComboBox* nameCombo() const override { return m_c.unit; }
    QList<QComboBox*> typedCombos() const override { return {m_c.unit, m_c.person}; }
    QLineEdit* pinyinEdit() const override { return m_c.pinyin; }
    hj::records::UnitField fieldOf(const QComboBox* combo) const override;
    // n, 联系人, 单位名称, 单位电话.
    const hj::records::FindListModel::Columns& typedColumns() const override;
    void choose(QComboBox* source, int line) override;
    QList<QWidget*> filledFields() const override;

private:
    Controls m_c;
};

} // namespace hj::mainwindow::pages
