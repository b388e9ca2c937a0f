#pragma once

#include "records/AddressBook.h"

namespace hj::records {

// The rules of the save-new-unit dialog (保存新的往来单位): which values it offers, how the
// new address-book line is made of them, and the save. The dialog only shows and edits
// these values.
class SaveNewUnitModel {
public:
    static QString caption() { return QStringLiteral("保存新的往来单位"); }
    static QString nameLabel() { return QStringLiteral("单位全称"); }
    static QString shortNameLabel() { return QStringLiteral("单位简称"); }
    static QString accountLabel() { return QStringLiteral("银行账号"); }
    static QString bankLabel() { return QStringLiteral("开户银行"); }
    static QString bankNoLabel() { return QStringLiteral("银行行号"); }
    static QString okText() { return QStringLiteral("保存(&S)"); }
    static QString okHint() { return QStringLiteral("保存新的往来单位"); }

    // Whether a payee typed on the cheque page is offered for saving: it is not empty and
    // no unit of the book has that name.
    static bool offers(const AddressBook& book, const QString& payee);

    // The dialog opens with the typed payee (read-only there) and the stub's short name.
    SaveNewUnitModel(const QString& name, const QString& shortName);

    QString name; // read-only in the dialog
    QString shortName;
    QString account;
    QString bank;
    QString bankNo;

    // The unit to store: name, short name, account and bank (both trimmed), bank number;
    // the other nine fields empty.
    CounterpartUnit unit() const;

    // False with a message when the unit cannot be stored: no name, or characters that
    // the GBK file cannot hold.
    bool validate(QString* error) const;

    // Validates and appends the unit to the address book (file and memory). Nothing is
    // written when it fails.
    bool save(AddressBook& book, QString* error) const;
};

} // namespace hj::records
