#include "mainwindow/pages/AddressParty.h"

#include "mainwindow/pages/PartyLookup.h"
#include "records/AddressBook.h"

#include <QComboBox>
#include <QLineEdit>

namespace hj::mainwindow::pages {

using hj::records::UnitField;

AddressParty::AddressParty(const hj::records::AddressBook& book, UnitColumns& columns,
                           const Controls& controls, QObject* parent)
    : QObject(parent), m_book(book), m_c(controls) {
    columns.attach(m_c.unit, UnitField::Name);
    columns.attach(m_c.person, UnitField::Contact);
    connect(m_c.unit, &QComboBox::activated, this, [this](int line) { selectLine(line); });
}

void AddressParty::selectLine(int line) {
    if (line < 0 || line >= m_book.column(UnitField::Name).size()) {
        return;
    }
    const hj::records::CounterpartUnit u = m_book.unit(line);
    m_c.unit->setCurrentIndex(line);
    putRowText(m_c.person, u[UnitField::Contact]);
    const std::pair<QLineEdit*, UnitField> edits[] = {
        {m_c.zip, UnitField::PostCode},    {m_c.province, UnitField::Province},
        {m_c.city, UnitField::City},       {m_c.district, UnitField::District},
        {m_c.address, UnitField::Address}, {m_c.phone, UnitField::Phone},
        {m_c.mobile, UnitField::Mobile}};
    for (const auto& [edit, field] : edits) {
        if (edit) {
            edit->setText(u[field]);
        }
    }
}

QString AddressParty::joinedAddress() const {
    return QStringList{m_c.province->text(), m_c.city->text(), m_c.district->text(), m_c.address->text()}
        .join(u'|');
}

hj::records::CounterpartUnit AddressParty::unit() const {
    hj::records::CounterpartUnit u;
    u[UnitField::Name] = m_c.unit->currentText();
    u[UnitField::PostCode] = m_c.zip->text();
    u[UnitField::Province] = m_c.province->text();
    u[UnitField::City] = m_c.city->text();
    u[UnitField::District] = m_c.district->text();
    u[UnitField::Address] = m_c.address->text();
    u[UnitField::Contact] = m_c.person->currentText();
    if (m_c.phone) {
        u[UnitField::Phone] = m_c.phone->text();
    }
    if (m_c.mobile) {
        u[UnitField::Mobile] = m_c.mobile->text();
    }
    return u;
}

} // namespace hj::mainwindow::pages
