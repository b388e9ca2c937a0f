#pragma once

#include "records/TaskFile.h"
#include "records/TaskTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace hj::records {

class DataGrid;

// Task lists built from a bank-bill print log (自动生成): printed transfer cheques become the
// deposit slips of the same payments, printed payer's deposit slips the cheques. The lines
// go into the target page's own task table by field, so every value lands in the column
// the page reads it from: the bill number and the bank number of the log, for which the
// task tables have no column, are not carried over, and nothing ever goes into 密码.
namespace LogTasks {

// What a log becomes.
enum class Target {
    DepositSlips, // from a cheque log
    Cheques,      // from a deposit-slip log
};

// The target kind of a log template's stored 模版类型: 0 (transfer cheques) deposit slips,
// 2 (payer's deposit slips) cheques; none (false) for every other type.
bool targetOfModelType(int modelType, Target* target);
// The page the target's tasks print on (1 deposit slips, 0 cheques).
int targetPage(Target target);
// The task table of the target template: cheques have one; a deposit-slip template of
// type 3 (收款进账单) lists its tasks by the drawer side, any other by the payee side.
const TaskTable& targetTable(Target target, int targetModelType);

// The task values (in the table's order) of one log row, its stored fields without the
// serial. The counterparty of the log, its payee, becomes the table's party.
QStringList taskValues(Target target, const TaskTable& table, const QStringList& logFields);

// The task rows of the log rows `first` … `last` (serials from 1) of the grid, leaving out
// rows marked "作废".
QList<TaskRow> build(Target target, const TaskTable& table, const DataGrid& grid, int first, int last);

// Replaces the template's task file with the rows (rows read from it go back byte for byte),
// making the folder 批打数据 when it is missing. False with a message when nothing was written.
bool save(const QString& programDir, const QString& templateName, const QList<TaskRow>& rows, QString* error);

// The range messages of the two builders.
QString badRangeMessage(Target target);
// Asked when the target's task file already holds tasks (Yes replace, No append, Cancel).
QString replaceQuestion(const QString& templateName);
QString doneQuestion();

// The link targets offered for a log template: the templates of the target kind that the
// pages link to (cheques of type 0, payer's slips of type 2), or every template of the
// kind when none is such; `index` the log template's stored link (联动进账单索引 or
// 联动转账支票索引), 0 when it selects nothing.
QStringList linkCandidates(const QString& programDir, Target target, const QString& logTemplate, int* index);

} // namespace LogTasks

} // namespace hj::records
