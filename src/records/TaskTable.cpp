/*
 * Defines the column tables of the bank and mailing pages' batch task lines, and the checks made
 * on them. A TaskTable keeps its columns in the order its constructor gets them. header and
 * headers read names in that order, line joins values given in that order, and rowProblem checks a
 * stored row's field count and amount columns against it. Each TaskTables function builds its
 * table once, as a function-local static, and returns that same object on every call. Stored lines
 * are positional, so reordering a table's columns makes lines already in .tsk files load into the
 * wrong columns.
 */
#include "records/TaskTable.h"

#include "platform/CommaText.h"
#include "platform/Money.h"

#include <stdexcept>

namespace hj::records {

// Columns are kept in the given order; duplicate fields are not rejected, and indexOf then finds
// only the first.
TaskTable::TaskTable(std::initializer_list<TaskColumn> columns) : m_columns(columns) {}

// A linear search; the largest table here, express, has 28 columns.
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

// The serial is prepended to the names, e.g. cheque gives "序号,出票日期,收款人名称,…,附加信息": nine names for
// eight columns.
QString TaskTable::header() const {
    return QStringLiteral("序号,") + headers().join(u',');
}

QString TaskTable::line(const QStringList& values) const {
    // A wrong count throws instead of writing a line whose values would load into the wrong
    // columns.
    if (values.size() != columnCount()) {
        throw std::logic_error("task line with the wrong number of values");
    }
    return hj::platform::CommaText::joinQuoted(values);
}

QString TaskTable::rowProblem(const QStringList& fields) const {
    // The count is checked first, so fields.at(i) below stays in range. A wire row of 10 fields
    // gives "有10项数据，应该是11项".
    if (fields.size() != columnCount()) {
        return QStringLiteral("有%1项数据，应该是%2项").arg(fields.size()).arg(columnCount());
    }
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!isAmountField(m_columns[i].field)) {
            continue;
        }
        // Only amount columns are checked, and a blank one passes. The first text parseFen rejects
        // is reported with its header, e.g. 金额“abc”无效; later columns are not looked at.
        const QString& text = fields.at(int(i));
        if (!text.trimmed().isEmpty() && !hj::platform::Money::parseFen(text)) {
            return QStringLiteral("%1“%2”无效").arg(m_columns[i].header, text);
        }
    }
    return {};
}

// Amount is a column of every table here but envelope; the five charges belong only to express.
// Counts, dimensions and weights are not amounts and go unchecked.
bool isAmountField(TaskField field) {
    switch (field) {
    case TaskField::Amount:
    case TaskField::Postage:
    case TaskField::Freight:
    case TaskField::UrgentFee:
    case TaskField::InsuranceFee:
    case TaskField::TotalFee:
        return true;
    default:
        return false;
    }
}

namespace TaskTables {

using F = TaskField;

// The only table with a date, and its first column; eight columns, with Password before MoreInfo.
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

// Nine columns; unlike cheque, Password comes last, so each page's order must be kept on its own.
const TaskTable& depositSlipPayer() {
    static const TaskTable t{
        {F::PayeeName, QStringLiteral("收款人名称")}, {F::PayeeAccount, QStringLiteral("收款人账号")},
        {F::PayeeBank, QStringLiteral("收款人银行")}, {F::Amount, QStringLiteral("金额")},
        {F::BillKind, QStringLiteral("票据种类")},    {F::BillCount, QStringLiteral("票据张数")},
        {F::Usage, QStringLiteral("用途")},           {F::MoreInfo, QStringLiteral("附加信息")},
        {F::Password, QStringLiteral("密码")}};
    return t;
}

// The payer-side table with payer fields in place of the payee fields in the first three columns;
// the other six columns match.
const TaskTable& depositSlipPayee() {
    static const TaskTable t{
        {F::PayerName, QStringLiteral("付款人名称")}, {F::PayerAccount, QStringLiteral("付款人账号")},
        {F::PayerBank, QStringLiteral("付款人银行")}, {F::Amount, QStringLiteral("金额")},
        {F::BillKind, QStringLiteral("票据种类")},    {F::BillCount, QStringLiteral("票据张数")},
        {F::Usage, QStringLiteral("用途")},           {F::MoreInfo, QStringLiteral("附加信息")},
        {F::Password, QStringLiteral("密码")}};
    return t;
}

// Eleven columns: province, city and district sit between the account and the bank, and Password
// comes before Usage.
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

// Wire's columns plus UrgentSignature after Password and BusinessKind (headed 票据类型) before
// RemitMethod: thirteen in all.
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

// Ten columns and no amount field, so rowProblem checks only the count.
const TaskTable& envelope() {
    static const TaskTable t{
        {F::Zip, QStringLiteral("邮编")},        {F::Province, QStringLiteral("省")},
        {F::City, QStringLiteral("市县")},       {F::District, QStringLiteral("区")},
        {F::Address, QStringLiteral("地址")},    {F::Unit, QStringLiteral("单位名称")},
        {F::Department, QStringLiteral("部门")}, {F::Receiver, QStringLiteral("收信人")},
        {F::Title, QStringLiteral("称谓")},      {F::Greeting, QStringLiteral("收件语")}};
    return t;
}

// The five charge columns near the end are the ones rowProblem checks as amounts.
const TaskTable& express() {
    static const TaskTable t{{F::Receiver, QStringLiteral("收件人")},
                             {F::Destination, QStringLiteral("目的地")},
                             {F::Province, QStringLiteral("省")},
                             {F::City, QStringLiteral("市县")},
                             {F::District, QStringLiteral("区")},
                             {F::Address, QStringLiteral("通信地址")},
                             {F::Unit, QStringLiteral("单位名称")},
                             {F::Phone, QStringLiteral("电话")},
                             {F::Mobile, QStringLiteral("收件人手机")},
                             {F::Zip, QStringLiteral("邮编")},
                             {F::SenderSignature, QStringLiteral("寄件人签名")},
                             {F::HandlerSignature, QStringLiteral("经办人签名")},
                             {F::Goods, QStringLiteral("物品")},
                             {F::Message, QStringLiteral("留言")},
                             {F::Length, QStringLiteral("体积长")},
                             {F::Width, QStringLiteral("体积宽")},
                             {F::Height, QStringLiteral("体积高")},
                             {F::VolumeWeight, QStringLiteral("体积重量")},
                             {F::Count, QStringLiteral("数量")},
                             {F::Weight, QStringLiteral("重量")},
                             {F::Postage, QStringLiteral("资费")},
                             {F::Freight, QStringLiteral("运费")},
                             {F::UrgentFee, QStringLiteral("加急费")},
                             {F::InsuranceFee, QStringLiteral("保价费")},
                             {F::TotalFee, QStringLiteral("费用总计")},
                             {F::Mark1, QStringLiteral("业务标记1")},
                             {F::Mark2, QStringLiteral("业务标记2")},
                             {F::Mark3, QStringLiteral("业务标记3")}};
    return t;
}

// Ten columns; the same fields carry other headers here (收款人全称, 收款行名称), since each table holds its
// own header text.
const TaskTable& realTime() {
    static const TaskTable t{
        {F::PayeeName, QStringLiteral("收款人全称")}, {F::PayeeAccount, QStringLiteral("收款人账号")},
        {F::PayeeBank, QStringLiteral("收款行名称")}, {F::Amount, QStringLiteral("金额")},
        {F::Usage, QStringLiteral("用途")},           {F::Password, QStringLiteral("密码")},
        {F::MoreInfo, QStringLiteral("附加信息")},    {F::BusinessKind, QStringLiteral("业务类型")},
        {F::StubPayee, QStringLiteral("存根收款人")}, {F::StubUsage, QStringLiteral("存根用途")}};
    return t;
}

} // namespace TaskTables

} // namespace hj::records
