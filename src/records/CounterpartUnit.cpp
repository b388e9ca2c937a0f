/*
 * Converts a counterpart unit between its fourteen fixed fields and one comma line, and gives the
 * fourteen column titles in UnitField order.
 */
#include "records/CounterpartUnit.h"

#include "platform/CommaText.h"

namespace hj::records {

CounterpartUnit CounterpartUnit::fromLine(const QString& line) {
    return fromFields(platform::CommaText::parse(line));
}

CounterpartUnit CounterpartUnit::fromFields(const QStringList& values) {
    CounterpartUnit unit;
    // Values past the fourteenth are dropped; with shorter input the remaining fields keep their
    // default empty strings.
    const qsizetype n = qMin<qsizetype>(values.size(), FieldCount);
    for (qsizetype i = 0; i < n; ++i) {
        unit.fields[std::size_t(i)] = values.at(i);
    }
    return unit;
}

QString CounterpartUnit::toLine() const {
    return platform::CommaText::joinQuoted(toList());
}

QStringList CounterpartUnit::toList() const {
    // Always fourteen entries, so toLine quotes every field, empty ones included.
    return QStringList(fields.begin(), fields.end());
}

QStringList unitFieldTitles() {
    return {QStringLiteral("单位名称"), QStringLiteral("单位简称"),  QStringLiteral("银行账号"),
            QStringLiteral("开户银行"), QStringLiteral("行号"),      QStringLiteral("邮政编码"),
            QStringLiteral("省"),       QStringLiteral("市县"),      QStringLiteral("区"),
            QStringLiteral("详细地址"), QStringLiteral("联系人"),    QStringLiteral("单位电话"),
            QStringLiteral("单位传真"), QStringLiteral("联系人手机")};
}

} // namespace hj::records
