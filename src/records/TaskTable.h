#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

namespace hj::records {

// What a column of a batch task line holds. A page binds each field of its table to one
// control; whatever builds task lines elsewhere (from print logs, say) names the fields,
// never positions, so a value can only land in the column meant for it.
enum class TaskField {
    Date,
    PayeeName,
    PayeeAccount,
    PayeeBank,
    PayerName,
    PayerAccount,
    PayerBank,
    Province,
    City,
    District,
    Amount,
    BillKind,
    BillCount,
    Password,
    UrgentSignature,
    Usage,
    MoreInfo,
    BusinessKind,
    RemitMethod,
    // Envelopes and express waybills.
    Zip,
    Address,
    Unit,
    Department,
    Receiver,
    Title,
    Greeting,
    Destination,
    Phone,
    Mobile,
    SenderSignature,
    HandlerSignature,
    Goods,
    Message,
    Length,
    Width,
    Height,
    VolumeWeight,
    Count,
    Weight,
    Postage,
    Freight,
    UrgentFee,
    InsuranceFee,
    TotalFee,
    Mark1,
    Mark2,
    Mark3,
    // The real-time transfer's stub.
    StubPayee,
    StubUsage,
};

struct TaskColumn {
    TaskField field;
    QString header;
};

// The columns of one page's task lines (TBatchTaskRecord) in stored order. One table per
// page drives the page's saver, its loader and the header of the task view, so the three
// cannot drift apart. Lines are the comma-line convention with every field quoted and no
// serial column; the view shows the serial 序号 first.
class TaskTable {
public:
    TaskTable(std::initializer_list<TaskColumn> columns);

    const std::vector<TaskColumn>& columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    // The column of a field; -1 when the table has none.
    int indexOf(TaskField field) const;
    bool has(TaskField field) const { return indexOf(field) >= 0; }
    // "序号,<header>,…": the header of the task view.
    QString header() const;
    QStringList headers() const;

    // The stored line of values given in column order. A value list of another length is
    // a programming error (std::logic_error).
    QString line(const QStringList& values) const;
    // The stored line of values given by field; a field the caller has no value for is
    // stored empty.
    template <typename ValueOf> QString lineFrom(ValueOf valueOf) const { return line(valuesFrom(valueOf)); }
    // The values by field in column order.
    template <typename ValueOf> QStringList valuesFrom(ValueOf valueOf) const {
        QStringList values;
        values.reserve(columnCount());
        for (const TaskColumn& c : m_columns) {
            values.append(valueOf(c.field));
        }
        return values;
    }

    // What is wrong with a stored row for this table, in the program's words: another
    // number of columns, or an amount (or an express charge) that is no amount (an empty
    // one is none).
    // Empty when the row is fine.
    QString rowProblem(const QStringList& fields) const;

private:
    std::vector<TaskColumn> m_columns;
};

// The tables of the bank pages.
namespace TaskTables {
const TaskTable& cheque();
// 付款进账单: the payee side is the counterpart.
const TaskTable& depositSlipPayer();
// 收款进账单: the drawer side is the counterpart.
const TaskTable& depositSlipPayee();
const TaskTable& wire();
const TaskTable& entrust();
// The mailing forms and the real-time transfer.
const TaskTable& envelope();
const TaskTable& express();
const TaskTable& realTime();
} // namespace TaskTables

// Fields that hold amounts: the bill amount and the express charges.
bool isAmountField(TaskField field);

} // namespace hj::records
