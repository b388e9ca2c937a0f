#pragma once

#include "templates/ModelKinds.h"
#include "templates/layouts/BillInput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace hj::templates::layouts {

// A bill input as a JSON object, for billtool and test samples. The keys are the field
// names of the kind's input structure (BillInput.h), plus "kind":
//   texts (date, payee, amount, …)  JSON strings, as the page shows them
//   switches (printStub, drawerOn, …) true / false (or 1 / 0)
//   billNumber                      a number (or a string of digits)
//   dateStyle (express)             a number 0 … 3
//   date (express)                  "yyyy-mm-dd"
//   ticked boxes (kindTicked, businessTicked, methodTicked, markTicked,
//   functionTicked)                 an array of true / false by box, from box 1
//   remitter, payee, entruster      objects with name, account, bank, province, city,
//                                   district
//   kind                            the kind's name (支票类 … 实时通类) or its short
//                                   name (see kindShortName)
// Keys left out keep the input's defaults; an unknown key or a value of the wrong type is
// an error, so a misspelt key never prints a bill with a field silently missing.
//
// Reads the object. `kind` is the kind the template decides, when known: a "kind" in the
// JSON must then agree with it; without it the JSON's "kind" decides. False with a
// message in the program's words.
bool billInputFromJson(const QByteArray& json, std::optional<ModelKind> kind, BillInput& out, QString* error);

// The keys of a kind's input (nested ones as "payee.name"), in field order.
QStringList billInputKeys(ModelKind kind);

// Short names for command lines: cheque, cash-endorsement, transfer-endorsement,
// deposit-slip, wire, entrust, envelope, express, real-time.
QString kindShortName(ModelKind kind);
// A kind by its name (支票类 …) or short name; nullopt for anything else.
std::optional<ModelKind> kindFromText(const QString& text);
// The kind of a stored 模版类型 (0 and 1 cheques, -1, -2 endorsements, 2 and 3 deposit
// slips, 4 … 8 the others); nullopt for any other number.
std::optional<ModelKind> kindOfModelType(int modelType);

} // namespace hj::templates::layouts
