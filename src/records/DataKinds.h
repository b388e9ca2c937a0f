#pragma once

#include <QString>
#include <QStringList>

namespace hj::records {

// What the data window's grid holds (TDataKind).
enum class DataKind {
    None = 0,
    AddressBook = 1,   // 往来单位数据.txt, from the list in memory
    Usages = 2,        // 用途数据.txt, from the list in memory
    MoreInfo = 3,      // 附加信息数据.txt, from the list in memory
    PrintLog = 4,      // 打印记录/<template><year>.txt
    TaskList = 5,      // 批打数据/<template>.tsk
    CombinedQuery = 6, // this year's logs of several templates; never saved
    Goods = 7,         // 信函物品.txt
    Messages = 8,      // 信函留言.txt
};

// The three shapes of a print log.
enum class LogFamily { Bank, Envelope, Express };

// Headers (row 0 of the grid, "序号" first) and the files behind each kind. Pages are the
// main window's page indexes: 0 cheque, 1 deposit slip, 2 wire transfer, 3 entrust letter,
// 4 envelope, 5 express waybill, 6 real-time transfer.
namespace DataKinds {

QString addressBookHeader();
QString usagesHeader();
QString moreInfoHeader();
// "序号," + the list name (信函物品, 信函留言).
QString wordListHeader(DataKind kind);
QString wordListName(DataKind kind);
// The default entries of a word list whose file does not exist yet.
QStringList wordListDefaults(DataKind kind);

QString logHeader(LogFamily family);
LogFamily logFamilyOfPage(int page);
// By a template's stored 模版类型: 6 envelopes, 7 express waybills, any other bank bills.
LogFamily logFamilyOfModelType(int modelType);
// The bill kinds whose templates a log view lists: the bank kinds, or envelopes and
// express waybills.
QStringList familyKindNames(LogFamily family);

// The task view's header of a page; on the deposit-slip page it depends on the slip type
// (0 付款进账单, 1 收款进账单).
QString taskHeader(int page, int depositSlipType);

// The header's column titles (fields split at ",", no quoting).
QStringList titles(const QString& header);

// Columns whose title holds "密码": masked on screen, left out of exports unless asked for.
bool isPasswordTitle(const QString& title);

// Files of a program folder (ending in "/").
QString taskFilePath(const QString& programDir, const QString& templateName);
QString wordListPath(const QString& programDir, DataKind kind);

} // namespace DataKinds

} // namespace hj::records
