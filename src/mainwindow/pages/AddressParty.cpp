/*
 * Implements one address side of a mailing page on top of the shared unit lookup. It attaches its
 * unit and person combos to the address book's name and contact columns. Choosing a book line
 * fills every present edit, and the side can be read back as a unit or as a joined address.
 * Optional controls (phone, mobile, destination, signature, pinyin) may be null and are skipped
 * wherever they are touched.
 */
#include "mainwindow/pages/AddressParty.h"

#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "records/AddressBook.h"

#include <QComboBox>
#include <QLineEdit>

namespace hj::mainwindow::pages {

using hj::records::UnitField;

AddressParty::AddressParty(PageContext& context, UnitColumns& columns, const Controls& controls,
                           QObject* parent)
    : UnitLookup(context, columns, parent), m_c(controls) {
    // selectLine uses a combo index as the book line, so it relies on the combos listing these
    // columns in book order.
    columns.attach(m_c.unit, UnitField::Name);
    columns.attach(m_c.person, UnitField::Contact);
    // Choosing from the unit list works on every side; the typing lookups are connected only by
    // connectLookup.
    connect(m_c.unit, &QComboBox::activated, this, [this](int line) { selectLine(line); });
}

void AddressParty::connectLookup() {
    // CmbLetterSxrDwSelect serves the person combo too.
    connect(m_c.person, &QComboBox::activated, this, [this](int line) { selectLine(line); });
    for (QComboBox* combo : typedCombos()) {
        // Only the user's edits emit textEdited, not setText, so filling the combos from a line
        // does not start a new lookup.
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo] { typed(combo); });
    }
    if (m_c.pinyin) {
        connect(m_c.pinyin, &QLineEdit::textEdited, this, &AddressParty::pinyinChanged);
    }
}

UnitField AddressParty::fieldOf(const QComboBox* combo) const {
    // Any combo other than the person combo is treated as the unit combo.
    return combo == m_c.person ? UnitField::Contact : UnitField::Name;
}

const hj::records::FindListModel::Columns& AddressParty::typedColumns() const {
    return hj::records::FindListModel::ContactNamePhone;
}

void AddressParty::choose(QComboBox*, int line) {
    // The shared columns are refreshed first, so the line index is applied to current combo items.
    m_columns.refresh();
    selectLine(line);
}

QList<QWidget*> AddressParty::filledFields() const {
    QList<QWidget*> fields{m_c.unit,     m_c.person,  m_c.zip,   m_c.province, m_c.city,
                           m_c.district, m_c.address, m_c.phone, m_c.mobile,   m_c.destination};
    // Absent optional edits are dropped, so callers get only real widgets.
    fields.removeAll(nullptr);
    return fields;
}

void AddressParty::selectLine(int line) {
    const hj::records::AddressBook& book = m_context.model->units();
    // Lines outside the book, such as -1, leave the side unchanged.
    if (line < 0 || line >= book.column(UnitField::Name).size()) {
        return;
    }
    const hj::records::CounterpartUnit u = book.unit(line);
    m_c.unit->setCurrentIndex(line);
    putRowText(m_c.person, u[UnitField::Contact]);
    if (m_c.signature) {
        // The signature copies the person combo's text as putRowText left it.
        m_c.signature->setText(m_c.person->currentText());
    }
    const std::pair<QLineEdit*, UnitField> edits[] = {
        {m_c.zip, UnitField::PostCode},    {m_c.province, UnitField::Province},
        {m_c.city, UnitField::City},       {m_c.district, UnitField::District},
        {m_c.address, UnitField::Address}, {m_c.phone, UnitField::Phone},
        {m_c.mobile, UnitField::Mobile},   {m_c.destination, UnitField::City}};
    for (const auto& [edit, field] : edits) {
        if (edit) {
            edit->setText(u[field]);
        }
    }
    rememberShown();
}

QString AddressParty::joinedAddress() const {
    // Province, city, district and address are used without null checks, so every side must have
    // them. For example, P, C, D and A join as "P|C|D|A", and an empty part keeps its separators.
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
    // Phone and mobile stay unset when the side lacks them, as on envelopes.
    if (m_c.phone) {
        u[UnitField::Phone] = m_c.phone->text();
    }
    if (m_c.mobile) {
        u[UnitField::Mobile] = m_c.mobile->text();
    }
    return u;
}

} // namespace hj::mainwindow::pages
