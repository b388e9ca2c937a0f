/*
 * Decides, by rule, whether a printed bill's party is appended to the address book, completed in
 * place on its existing line, or left alone. The book does the lookups and the writing.
 */
#include "records/NewUnits.h"

namespace hj::records::NewUnits {

bool collect(AddressBook& book, const CounterpartUnit& unit, Rule rule, bool* changed, QString* error) {
    if (changed) {
        *changed = false;
    }
    if (unit[UnitField::Name].trimmed().isEmpty()) {
        return true;
    }
    // Negative means no unit has this name.
    const qsizetype line = book.indexOfField(unit[UnitField::Name], UnitField::Name);
    const QString& account = unit[UnitField::Account];
    // An empty account never counts as known, so AccountOrName adds a unit for a known name only
    // when a non-empty account is new.
    const bool accountKnown = !account.isEmpty() && book.indexOfField(account, UnitField::Account) >= 0;
    bool add = false;
    switch (rule) {
    case Rule::ByName:
        add = line < 0;
        break;
    case Rule::AccountOrName:
        add = line < 0 || (!account.isEmpty() && !accountKnown);
        break;
    case Rule::Completing:
        if (line >= 0 && (account.isEmpty() || accountKnown)) {
            return true;
        }
        // A known name with a new account is completed only when its line holds no account. If
        // that line has account A and the party brings B, the party is appended as a unit of its
        // own.
        if (line >= 0 && book.field(line, UnitField::Account).isEmpty()) {
            // Complete the unit in place; what else it holds (short name, address …) stays.
            CounterpartUnit completed = book.unit(line);
            completed[UnitField::Account] = account;
            completed[UnitField::Bank] = unit[UnitField::Bank];
            if (!book.replace(line, completed, error)) {
                return false;
            }
            if (changed) {
                *changed = true;
            }
            return true;
        }
        add = true;
        break;
    }
    if (!add) {
        return true;
    }
    // On a failed write `changed` stays false, as it was set at entry.
    if (!book.append(unit, error)) {
        return false;
    }
    if (changed) {
        *changed = true;
    }
    return true;
}

} // namespace hj::records::NewUnits
