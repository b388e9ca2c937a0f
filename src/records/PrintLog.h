#pragma once

#include <QString>
#include <QStringList>

namespace hj::records {

// One line of a bank-bill print log (cheque, deposit slip, wire transfer, entrust letter,
// real-time transfer): twenty comma fields, in this order. The viewers show a serial
// column first; it is never stored.
struct PrintLogRecord {
    static constexpr int FieldCount = 20;

    QString printDate;    // 打印日期, yyyy-MM-dd
    QString printTime;    // 打印时间, hh:mm:ss
    QString billDate;     // 票据日期, as typed
    QString templateName; // 票据名称
    QString billType;     // 票据类型: 转账支票, 现金支票, a box caption …
    QString modelType;    // 模版类型: 支票类 …
    QString voided;       // 是否作废
    QString billNumber;   // 票据号码, empty when 0 or less
    QString amount;       // 金额, as typed
    QString currency;     // 货币名称
    QString usage;        // 票据用途
    QString payerName;    // 付款人名称
    QString payerAccount; // 付款人账号
    QString payerBank;    // 付款人银行
    QString payeeName;    // 收款人名称
    QString payeeAccount; // 收款人账号
    QString payeeBank;    // 收款人银行
    QString payeeBankNo;  // 收款人行号
    QString moreInfo;     // 附加信息
    QString password;     // 密码

    // The stored line. Every field that can carry typed or captioned text is quoted; the
    // few written bare (模版类型, 是否作废, 票据号码, 收款人行号) are quoted too should they
    // ever hold a blank, a comma or a quote, so no value can shift the columns.
    QString toLine() const;
    QStringList toList() const;
    // Reads a stored line; missing fields read as empty.
    static PrintLogRecord fromLine(const QString& line);

    // "序号,打印日期,…,密码": the header the viewers put over a bank-bill log.
    static QString header();

    bool operator==(const PrintLogRecord&) const = default;
};

// The print logs of a program folder: 打印记录/<template><year>.txt, one file per template
// and calendar year, GBK, one record per line.
namespace PrintLog {

QString folder(const QString& programDir);
QString filePath(const QString& programDir, const QString& templateName, int year);

// AppendPrintLog: appends one line to the template's log of the year, creating the folder
// and the file when missing; the line goes out in one write, so a crash never leaves half
// of it. An empty line writes nothing. False with a message when the template name cannot
// name a file in the folder or the file cannot be written.
bool AppendPrintLog(const QString& programDir, const QString& templateName, int year, const QString& line,
                    QString* error);

} // namespace PrintLog

} // namespace hj::records
