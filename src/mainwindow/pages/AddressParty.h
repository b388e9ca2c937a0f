#pragma once

#include "records/CounterpartUnit.h"

#include <QObject>

class QComboBox;
class QLineEdit;

namespace hj::records {
class AddressBook;
}

namespace hj::mainwindow::pages {

class UnitColumns;

// One side of a mailing form (envelope or express waybill): its unit and person combos,
// which list the address book's names and contact persons, and its post code and address
// edits. Choosing a unit fills the side from its address-book line.
class AddressParty : public QObject {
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
        QLineEdit* phone = nullptr;  // none on envelopes
        QLineEdit* mobile = nullptr; // none on envelopes
    };

    AddressParty(const hj::records::AddressBook& book, UnitColumns& columns, const Controls& controls,
                 QObject* parent);

    const Controls& controls() const { return m_c; }
    // CmbLetterJxrDwSelect and its kin: the unit chosen at `line` (none below 0) fills the
    // person, post code, address and telephones from the address book.
    void selectLine(int line);
    // "省|市县|区|地址" of the log lines.
    QString joinedAddress() const;
    // The side as an address-book line for CollectNewUnits (kinds 8 and 9): unit name,
    // post code, province, city, district, address, contact person, telephone, mobile.
    hj::records::CounterpartUnit unit() const;

private:
    const hj::records::AddressBook& m_book;
    Controls m_c;
};

} // namespace hj::mainwindow::pages
