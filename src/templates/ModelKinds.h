#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace hj::templates {

// The nine bill kinds in list order: the order of the settings window's kind combo, of
// the default layout tables and of ModelTypeNames().
enum class ModelKind {
    Cheque = 0,          // 支票类
    CashEndorsement,     // 现金支票背书
    TransferEndorsement, // 转账支票背书
    DepositSlip,         // 进账单类
    Wire,                // 普通电汇类
    Entrust,             // 业务委托书类
    Envelope,            // 信封类
    Express,             // 快递单类
    RealTime,            // 实时通类
};
constexpr int kModelKindCount = 9;

// 模版类型 stored in a template's [选项设置]: the kind's number (cheques 0 transfer or
// 1 cash, deposit slips 2 payer's or 3 payee's). This value means the key is missing.
constexpr int kModelTypeMissing = -3;

namespace ModelKinds {

// The nine kind names in list order: 支票类, 现金支票背书, … 实时通类.
const QStringList& ModelTypeNames();
QString name(ModelKind kind);
// The kind of a name (exact text); nullopt for any other text.
std::optional<ModelKind> fromName(const QString& name);
// The kind at a list index 0 … 8; nullopt outside.
std::optional<ModelKind> fromIndex(int index);

// The number a new template of the kind gets: 0, -1, -2, 2, 4, 5, 6, 7, 8.
int firstModelType(ModelKind kind);
// True when a stored 模版类型 belongs to the kind (0 or 1 for cheques, 2 or 3 for
// deposit slips, the kind's one number otherwise).
bool acceptsModelType(ModelKind kind, int modelType);

// The main window's page showing the kind (0 cheque, with both endorsements, 1 deposit
// slip, … 6 real-time transfer), and the kind a page selects (its first kind).
int billPage(ModelKind kind);
std::optional<ModelKind> kindOfPage(int page);

} // namespace ModelKinds

} // namespace hj::templates
