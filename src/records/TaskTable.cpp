#include "records/TaskTable.h"

#include "platform/CommaText.h"
#include "platform/Money.h"

#include <stdexcept>

namespace hj::records {

TaskTable::TaskTable(std::initializer_list<TaskColumn> columns) : m_columns(columns) {}

int TaskTable::indexOf(TaskField field) const {
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].field == field) {
            return int(i);
        }
    }
    return -1;
}

QStringList TaskTable::headers() const {
    QStringList out;
    for (const TaskColumn& c : m_columns) {
        out.append(c.header);
    }
    return out;
}

QString TaskTable::header() const {
    return QStringLiteral("序号,") + headers().join(u',');
}

QString TaskTable::line(const QStringList& values) const {
    if (values.size() != columnCount()) {
        throw std::logic_error("task line with the wrong number of values");
    }
    return hj::platform::CommaText::joinQuoted(values);
}

QString TaskTable::rowProblem(const QStringList& fields) const {
    if (fields.size() != columnCount()) {
        return QStringLiteral("有%1项数据，应该是%2项").arg(fields.size()).arg(columnCount());
    }
    const int amount = indexOf(TaskField::Amount);
    if (amount >= 0) {
        const QString& text = fields.at(amount);
        if (!text.trimmed().isEmpty() && !hj::platform::Money::parseFen(text)) {
            return QStringLiteral("金额“%1”无效").arg(text);
        }
    }
    return {};
}

namespace TaskTables {

using F = TaskField;

const TaskTable& cheque() {
    static const TaskTable t{{F::Date, QStringLiteral("出票日期")},
                             {F::PayeeName, QStringLiteral("收款人名称")},
                             {F::PayeeAccount, QStringLiteral("收款人账号")},
                             {F::PayeeBank, QStringLiteral("收款人银行")},
                             {F::Amount, QStringLiteral("金额")},
                             {F::Usage, QStringLiteral("用途")},
                             {F::Password, QStringLiteral("密码")},
                             {F::MoreInfo, QStringLiteral("附加信息")}};
    return t;
}

const TaskTable& depositSlipPayer() {
    static const TaskTable t{
        {F::PayeeName, QStringLiteral("收款人名称")}, {F::PayeeAccount, QStringLiteral("收款人账号")},
        {F::PayeeBank, QStringLiteral("收款人银行")}, {F::Amount, QStringLiteral("金额")},
        {F::BillKind, QStringLiteral("票据种类")},    {F::BillCount, QStringLiteral("票据张数")},
        {F::Usage, QStringLiteral("用途")},           {F::MoreInfo, QStringLiteral("附加信息")},
        {F::Password, QStringLiteral("密码")}};
    return t;
}

const TaskTable& depositSlipPayee() {
    static const TaskTable t{
        {F::PayerName, QStringLiteral("付款人名称")}, {F::PayerAccount, QStringLiteral("付款人账号")},
        {F::PayerBank, QStringLiteral("付款人银行")}, {F::Amount, QStringLiteral("金额")},
        {F::BillKind, QStringLiteral("票据种类")},    {F::BillCount, QStringLiteral("票据张数")},
        {F::Usage, QStringLiteral("用途")},           {F::MoreInfo, QStringLiteral("附加信息")},
        {F::Password, QStringLiteral("密码")}};
    return t;
}

const TaskTable& wire() {
    static const TaskTable t{
        {F::PayeeName, QStringLiteral("收款人名称")}, {F::PayeeAccount, QStringLiteral("收款人账号")},
        {F::Province, QStringLiteral("省")},          {F::City, QStringLiteral("市县")},
        {F::District, QStringLiteral("区")},          {F::PayeeBank, QStringLiteral("收款人银行")},
        {F::Amount, QStringLiteral("金额")},          {F::Password, QStringLiteral("密码")},
        {F::Usage, QStringLiteral("用途")},           {F::MoreInfo, QStringLiteral("附加信息")},
        {F::RemitMethod, QStringLiteral("汇款方式")}};
    return t;
}

const TaskTable& entrust() {
    static const TaskTable t{{F::PayeeName, QStringLiteral("收款人名称")},
                             {F::PayeeAccount, QStringLiteral("收款人账号")},
                             {F::Province, QStringLiteral("省")},
                             {F::City, QStringLiteral("市县")},
                             {F::District, QStringLiteral("区")},
                             {F::PayeeBank, QStringLiteral("收款人银行")},
                             {F::Amount, QStringLiteral("金额")},
                             {F::Password, QStringLiteral("密码")},
                             {F::UrgentSignature, QStringLiteral("加急汇款签字")},
                             {F::Usage, QStringLiteral("用途")},
                             {F::MoreInfo, QStringLiteral("附加信息")},
                             {F::BusinessKind, QStringLiteral("票据类型")},
                             {F::RemitMethod, QStringLiteral("汇款方式")}};
    return t;
}

} // namespace TaskTables

} // namespace hj::records
