/*
 * Holds the values of the save-new-unit dialog, builds the address-book unit from them, and checks
 * and appends it. save calls validate before append, so a unit that fails the checks never reaches
 * the book.
 */
#include "records/SaveNewUnitModel.h"

#include "platform/Gbk.h"

namespace hj::records {

bool SaveNewUnitModel::offers(const AddressBook& book, const QString& payee) {
    // The payee is matched as typed, untrimmed, against the Name field; a negative index means no
    // unit has that name.
    return !payee.isEmpty() && book.indexOfField(payee, UnitField::Name) < 0;
}

SaveNewUnitModel::SaveNewUnitModel(const QString& name_, const QString& shortName_)
    : name(name_), shortName(shortName_) {}

CounterpartUnit SaveNewUnitModel::unit() const {
    CounterpartUnit u;
    u[UnitField::Name] = name;
    u[UnitField::ShortName] = shortName;
    u[UnitField::Account] = account.trimmed();
    u[UnitField::Bank] = bank.trimmed();
    u[UnitField::BankNo] = bankNo;
    return u;
}

bool SaveNewUnitModel::validate(QString* error) const {
    if (name.trimmed().isEmpty()) {
        if (error) {
            *error = QStringLiteral("单位全称不能为空。");
        }
        return false;
    }
    QString bad;
    // The unencodable characters of all five values are gathered, so a single message names them
    // all.
    for (const QString& value : {name, shortName, account, bank, bankNo}) {
        QString chars;
        if (!platform::Gbk::canEncode(value, &chars)) {
            bad += chars;
        }
    }
    if (!bad.isEmpty()) {
        if (error) {
            *error = platform::Gbk::unencodableMessage(bad);
        }
        return false;
    }
    return true;
}

bool SaveNewUnitModel::save(AddressBook& book, QString* error) const {
    // Because && short-circuits, book.append runs only after validate has passed.
    return validate(error) && book.append(unit(), error);
}

} // namespace hj::records
