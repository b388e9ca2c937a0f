/*
 * Maps each data kind, log family and main-window page to the header its grid shows, the names of
 * its lists and the paths of its files. Headers are comma-joined titles with "序号" first; titles()
 * turns them into the grid's columns. Bank-family log headers come from PrintLogRecord and most
 * task headers come from TaskTables rather than from literals here. Page indexes and stored model
 * types reach a log family through separate switches, and any value not matched explicitly falls
 * to the bank family.
 */
#include "records/DataKinds.h"

#include "platform/Folders.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"

namespace hj::records::DataKinds {

// The match is a substring test, so any title merely containing "密码" counts, not only one equal to
// it.
bool isPasswordTitle(const QString& title) {
    return title.contains(QStringLiteral("密码"));
}

QString addressBookHeader() {
    return QStringLiteral("序号,单位名称,单位简称,银行账号,开户银行,行号,邮政编码,省,市县,区,详细地址,联系人,"
                          "单位电话,单位传真,联系人手机");
}

QString usagesHeader() {
    return QStringLiteral("序号,票据用途");
}

QString moreInfoHeader() {
    return QStringLiteral("序号,附加信息");
}

QString wordListName(DataKind kind) {
    // Any kind other than Messages, None included, gets the goods list's name.
    return kind == DataKind::Messages ? QStringLiteral("信函留言") : QStringLiteral("信函物品");
}

QString wordListHeader(DataKind kind) {
    return QStringLiteral("序号,") + wordListName(kind);
}

QStringList wordListDefaults(DataKind kind) {
    if (kind == DataKind::Messages) {
        return {QStringLiteral("请查收"), QStringLiteral("收件后请回复")};
    }
    return {QStringLiteral("书籍"), QStringLiteral("文件")};
}

QString logHeader(LogFamily family) {
    switch (family) {
    case LogFamily::Envelope:
        return QStringLiteral(
            "序号,打印日期,打印时间,是否作废,信函名称,收件人,收件单位,收件地址,邮编,寄件单位,备注");
    case LogFamily::Express:
        return QStringLiteral(
            "序号,打印日期,打印时间,寄件日期,信函名称,信函号码,是否作废,收件人,收件单位,收件地址,联系电话,"
            "收件人手机,邮编,经办人,物品,留言,体积,数量,重量,资费,运费,加急费,保价费,费用总计,业务标记1,"
            "业务标记2,业务标记3,寄件单位,备注");
    // Bank leaves the switch and takes PrintLogRecord's header, which is also what the function
    // returns for any value outside the three cases.
    case LogFamily::Bank:
        break;
    }
    return PrintLogRecord::header();
}

// Only pages 4 and 5 select the envelope and express families; page 6 and any out-of-range index
// give Bank.
LogFamily logFamilyOfPage(int page) {
    switch (page) {
    case 4:
        return LogFamily::Envelope;
    case 5:
        return LogFamily::Express;
    default:
        return LogFamily::Bank;
    }
}

LogFamily logFamilyOfModelType(int modelType) {
    switch (modelType) {
    case 6:
        return LogFamily::Envelope;
    case 7:
        return LogFamily::Express;
    default:
        return LogFamily::Bank;
    }
}

QStringList familyKindNames(LogFamily family) {
    if (family == LogFamily::Bank) {
        return {QStringLiteral("支票类"), QStringLiteral("进账单类"), QStringLiteral("普通电汇类"),
                QStringLiteral("业务委托书类"), QStringLiteral("实时通类")};
    }
    return {QStringLiteral("信封类"), QStringLiteral("快递单类")};
}

QString taskHeader(int page, int depositSlipType) {
    // The bank pages' headers are those of their task tables, which also save and load the
    // lines.
    switch (page) {
    case 0:
        return TaskTables::cheque().header();
    case 1:
        return depositSlipType == 1 ? TaskTables::depositSlipPayee().header()
                                    : TaskTables::depositSlipPayer().header();
    case 2:
        return TaskTables::wire().header();
    case 3:
        return TaskTables::entrust().header();
    case 4:
        return TaskTables::envelope().header();
    case 5:
        return TaskTables::express().header();
    // Page 6 and every index not listed above, negative ones included, get the real-time transfer
    // header.
    default:
        return TaskTables::realTime().header();
    }
}

// The split honours no quoting, so a title containing a comma would become two columns; element 0
// is the serial title.
QStringList titles(const QString& header) {
    return header.split(u',');
}

QString taskFilePath(const QString& programDir, const QString& templateName) {
    return TaskFile::filePath(programDir, templateName);
}

// withSlash makes sure a separator stands between the folder and the list name before ".txt" is
// appended.
QString wordListPath(const QString& programDir, DataKind kind) {
    return hj::platform::Folders::withSlash(programDir) + wordListName(kind) + QStringLiteral(".txt");
}

} // namespace hj::records::DataKinds
