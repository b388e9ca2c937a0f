#pragma once

#include "records/AddressBook.h"

namespace hj::records {

// CollectNewUnits: how a party of a printed bill joins the address book. The party combos
// list the book's columns, so "among the combo's items" is "in that column of the book".
namespace NewUnits {

enum class Rule {
    // The cheque payee: new when no unit has its name.
    ByName,
    // Deposit-slip sides, real-time payee: a known name without an account gets the
    // account and bank filled in; an unknown name, or a new account for a known name,
    // adds a unit. Nothing happens for a known name with a known (or no) account.
    Completing,
    // Wire and entrust parties: new when its account is not empty and unknown, or its
    // name is unknown.
    AccountOrName,
};

// Applies the rule to `unit` (a party whose name, trimmed, is empty is never added).
// `changed` tells whether the book changed. False with a message when the file could not
// be written (the book in memory is then unchanged).
bool collect(AddressBook& book, const CounterpartUnit& unit, Rule rule, bool* changed, QString* error);

} // namespace NewUnits

} // namespace hj::records
