#pragma once

#include <QString>
#include <QStringList>
#include <variant>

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

// One line of an envelope print log: ten comma fields, in this order.
struct EnvelopeLogRecord {
    static constexpr int FieldCount = 10;

    QString printDate;       // 打印日期, yyyy-MM-dd
    QString printTime;       // 打印时间, hh:mm:ss
    QString voided;          // 是否作废
    QString templateName;    // 信函名称
    QString receiver;        // 收件人
    QString receiverUnit;    // 收件单位
    QString receiverAddress; // 收件地址: "省|市县|区|地址"
    QString zip;             // 邮编
    QString senderUnit;      // 寄件单位
    QString remark;          // 备注

    // Every field quoted but 是否作废 and 备注, which stand bare (quoted should they ever
    // hold a blank, a comma or a quote); an empty 备注 ends the line in a comma.
    QString toLine() const;
    QStringList toList() const;
    static EnvelopeLogRecord fromLine(const QString& line);

    bool operator==(const EnvelopeLogRecord&) const = default;
};

// One line of an express-waybill print log: twenty-eight comma fields, in this order.
struct ExpressLogRecord {
    static constexpr int FieldCount = 28;

    QString printDate;       // 打印日期
    QString printTime;       // 打印时间
    QString mailDate;        // 寄件日期, yyyy-MM-dd
    QString templateName;    // 信函名称
    QString waybillNumber;   // 信函号码, before it counts on
    QString voided;          // 是否作废
    QString receiver;        // 收件人
    QString receiverUnit;    // 收件单位
    QString receiverAddress; // 收件地址: "省|市县|区|地址"
    QString phone;           // 联系电话
    QString mobile;          // 收件人手机
    QString zip;             // 邮编
    QString handler;         // 经办人
    QString goods;           // 物品
    QString message;         // 留言
    QString volume;          // 体积: "长X宽X高=体积重量"
    QString count;           // 数量
    QString weight;          // 重量
    QString postage;         // 资费
    QString freight;         // 运费
    QString urgentFee;       // 加急费
    QString insuranceFee;    // 保价费
    QString totalFee;        // 费用总计
    QString mark1;           // 业务标记1 … 3: captions of the ticked marks
    QString mark2;
    QString mark3;
    QString senderUnit; // 寄件单位
    QString remark;     // 备注

    // Every field quoted but 是否作废 and 备注. The volume and the mark captions are typed
    // or renamed by the clerk and are quoted too, so a blank or a comma in them never
    // shifts a column; older lines with them bare read the same.
    QString toLine() const;
    QStringList toList() const;
    static ExpressLogRecord fromLine(const QString& line);

    // "长X宽X高=体积重量" of the four volume texts.
    static QString volumeText(const QString& length, const QString& width, const QString& height,
                              const QString& volumeWeight);

    bool operator==(const ExpressLogRecord&) const = default;
};

// A log line of any of the three shapes, as the pages hand it to the after-print steps.
using AnyLogRecord = std::variant<PrintLogRecord, EnvelopeLogRecord, ExpressLogRecord>;
QString logLine(const AnyLogRecord& record);
void setPrinted(AnyLogRecord& record, const QString& date, const QString& time);
void setTemplateName(AnyLogRecord& record, const QString& name);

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
