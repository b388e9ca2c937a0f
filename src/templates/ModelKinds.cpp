/*
 * Maps the nine bill kinds to and from their names, list indices, stored 模版类型 numbers and
 * main-window pages, using fixed tables indexed by the enum value; each table must follow the
 * enum's order.
 */
#include "templates/ModelKinds.h"

#include <array>

namespace hj::templates::ModelKinds {

namespace {

// No entry equals kModelTypeMissing, and neither do the extra cheque and deposit-slip numbers, so
// acceptsModelType rejects a missing type for every kind.
constexpr std::array<int, kModelKindCount> kFirstType = {0, -1, -2, 2, 4, 5, 6, 7, 8};
constexpr std::array<int, kModelKindCount> kPage = {0, 0, 0, 1, 2, 3, 4, 5, 6};
// Each page maps to one kind, so kindOfPage(billPage(k)) returns k except for the two
// endorsements, which return Cheque.
constexpr std::array<ModelKind, 7> kPageKind = {
    ModelKind::Cheque,   ModelKind::DepositSlip, ModelKind::Wire,    ModelKind::Entrust,
    ModelKind::Envelope, ModelKind::Express,     ModelKind::RealTime};

} // namespace

const QStringList& ModelTypeNames() {
    static const QStringList names = {
        QStringLiteral("支票类"),   QStringLiteral("现金支票背书"), QStringLiteral("转账支票背书"),
        QStringLiteral("进账单类"), QStringLiteral("普通电汇类"),   QStringLiteral("业务委托书类"),
        QStringLiteral("信封类"),   QStringLiteral("快递单类"),     QStringLiteral("实时通类")};
    return names;
}

QString name(ModelKind kind) {
    return ModelTypeNames().at(int(kind));
}

// The match is exact and case-sensitive, and the list index is used directly as the enum value.
std::optional<ModelKind> fromName(const QString& name) {
    const qsizetype i = ModelTypeNames().indexOf(name);
    return i < 0 ? std::nullopt : std::optional<ModelKind>(ModelKind(i));
}

std::optional<ModelKind> fromIndex(int index) {
    if (index < 0 || index >= kModelKindCount) {
        return std::nullopt;
    }
    return ModelKind(index);
}

int firstModelType(ModelKind kind) {
    return kFirstType[std::size_t(kind)];
}

bool acceptsModelType(ModelKind kind, int modelType) {
    switch (kind) {
    case ModelKind::Cheque:
        return modelType == 0 || modelType == 1;
    case ModelKind::DepositSlip:
        return modelType == 2 || modelType == 3;
    default:
        return modelType == firstModelType(kind);
    }
}

int billPage(ModelKind kind) {
    return kPage[std::size_t(kind)];
}

std::optional<ModelKind> kindOfPage(int page) {
    if (page < 0 || page >= int(kPageKind.size())) {
        return std::nullopt;
    }
    return kPageKind[std::size_t(page)];
}

} // namespace hj::templates::ModelKinds
