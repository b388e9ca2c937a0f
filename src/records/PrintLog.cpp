/*
 * Turns the three print-log record shapes into stored comma lines and back, and appends a line to
 * the log file of a template and year. Each toLine quotes most fields with CommaText::quoteField
 * and passes a few through bare, which quotes only when it must; each fromLine parses with
 * CommaText::parse and fills the fields in the same order that toList and toLine use. The variant
 * helpers use std::visit, so callers can stamp the print time, set the template name and build the
 * line without knowing which shape they hold. AppendPrintLog checks the template name first, then
 * makes the folder, then appends.
 */
#include "records/PrintLog.h"

#include "platform/CommaText.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "templates/TemplateNameCheck.h"

#include <QDir>

namespace hj::records {

namespace CommaText = hj::platform::CommaText;

namespace {
// Written bare as the log files have them, unless the text would break the line apart.
QString bare(const QString& text) {
    for (const QChar c : text) {
        // c <= u' ' catches the blank and every control character, such as a tab or a line break,
        // which would split the record across lines or fields once read back.
        if (c <= u' ' || c == u',' || c == u'"') {
            return CommaText::quoteField(text);
        }
    }
    return text;
}
} // namespace

// The order here must stay the order of toLine and of fromLine's pointer array;
// ExpressLogRecord::toLine builds its line straight from this list.
QStringList PrintLogRecord::toList() const {
    return {printDate,  printTime,    billDate,  templateName, billType,  modelType,    voided,
            billNumber, amount,       currency,  usage,        payerName, payerAccount, payerBank,
            payeeName,  payeeAccount, payeeBank, payeeBankNo,  moreInfo,  password};
}

QString PrintLogRecord::toLine() const {
    const auto q = [](const QString& text) { return CommaText::quoteField(text); };
    // Only 模版类型, 是否作废, 票据号码 and 收款人行号 go through bare: a bill number 123 is written as 123, but "1
    // 2" would be quoted.
    return QStringList{q(printDate),    q(printTime), q(billDate),       q(templateName), q(billType),
                       bare(modelType), bare(voided), bare(billNumber),  q(amount),       q(currency),
                       q(usage),        q(payerName), q(payerAccount),   q(payerBank),    q(payeeName),
                       q(payeeAccount), q(payeeBank), bare(payeeBankNo), q(moreInfo),     q(password)}
        .join(u',');
}

PrintLogRecord PrintLogRecord::fromLine(const QString& line) {
    const QStringList f = CommaText::parse(line);
    PrintLogRecord r;
    // Slot i of this array receives parsed field i. A new field has to be added to toList, toLine,
    // this array and FieldCount together.
    QString* out[] = {&r.printDate,    &r.printTime, &r.billDate,     &r.templateName, &r.billType,
                      &r.modelType,    &r.voided,    &r.billNumber,   &r.amount,       &r.currency,
                      &r.usage,        &r.payerName, &r.payerAccount, &r.payerBank,    &r.payeeName,
                      &r.payeeAccount, &r.payeeBank, &r.payeeBankNo,  &r.moreInfo,     &r.password};
    // Fields past FieldCount are ignored, and fields the line lacks keep their empty default. A
    // line of 12 fields, for instance, fills printDate through payerName and leaves payerAccount
    // onward empty.
    for (int i = 0; i < FieldCount && i < f.size(); ++i) {
        *out[i] = f.at(i);
    }
    return r;
}

// Twenty-one names: 序号 heads the viewers' serial column and has no stored field.
QString PrintLogRecord::header() {
    return QStringLiteral(
        "序号,打印日期,打印时间,票据日期,票据名称,票据类型,模版类型,是否作废,票据号码,金额,货币名称,"
        "票据用途,付款人名称,付款人账号,付款人银行,收款人名称,收款人账号,收款人银行,收款人行号,"
        "附加信息,密码");
}

// ---- envelope ----------------------------------------------------------------------

QStringList EnvelopeLogRecord::toList() const {
    return {printDate,    printTime,       voided, templateName, receiver,
            receiverUnit, receiverAddress, zip,    senderUnit,   remark};
}

QString EnvelopeLogRecord::toLine() const {
    const auto q = [](const QString& text) { return CommaText::quoteField(text); };
    // 是否作废 and 备注 go through bare; so when 备注 is empty, the line ends in the joining comma.
    return QStringList{q(printDate),    q(printTime),       bare(voided), q(templateName), q(receiver),
                       q(receiverUnit), q(receiverAddress), q(zip),       q(senderUnit),   bare(remark)}
        .join(u',');
}

EnvelopeLogRecord EnvelopeLogRecord::fromLine(const QString& line) {
    const QStringList f = CommaText::parse(line);
    EnvelopeLogRecord r;
    QString* out[] = {&r.printDate,    &r.printTime,       &r.voided, &r.templateName, &r.receiver,
                      &r.receiverUnit, &r.receiverAddress, &r.zip,    &r.senderUnit,   &r.remark};
    for (int i = 0; i < FieldCount && i < f.size(); ++i) {
        *out[i] = f.at(i);
    }
    return r;
}

// ---- express waybill ---------------------------------------------------------------

QStringList ExpressLogRecord::toList() const {
    return {printDate,    printTime,       mailDate, templateName, waybillNumber, voided,     receiver,
            receiverUnit, receiverAddress, phone,    mobile,       zip,           handler,    goods,
            message,      volume,          count,    weight,       postage,       freight,    urgentFee,
            insuranceFee, totalFee,        mark1,    mark2,        mark3,         senderUnit, remark};
}

QString ExpressLogRecord::toLine() const {
    QStringList fields;
    const QStringList values = toList();
    // Index 5 is voided and FieldCount - 1 (27) is remark, both counted in toList order; moving
    // either of them in toList changes which field stands bare.
    for (int i = 0; i < values.size(); ++i) {
        // 是否作废 (6) and 备注 (28) stand bare.
        fields.append(i == 5 || i == FieldCount - 1 ? bare(values.at(i))
                                                    : CommaText::quoteField(values.at(i)));
    }
    return fields.join(u',');
}

ExpressLogRecord ExpressLogRecord::fromLine(const QString& line) {
    const QStringList f = CommaText::parse(line);
    ExpressLogRecord r;
    QString* out[] = {&r.printDate, &r.printTime,    &r.mailDate,     &r.templateName,    &r.waybillNumber,
                      &r.voided,    &r.receiver,     &r.receiverUnit, &r.receiverAddress, &r.phone,
                      &r.mobile,    &r.zip,          &r.handler,      &r.goods,           &r.message,
                      &r.volume,    &r.count,        &r.weight,       &r.postage,         &r.freight,
                      &r.urgentFee, &r.insuranceFee, &r.totalFee,     &r.mark1,           &r.mark2,
                      &r.mark3,     &r.senderUnit,   &r.remark};
    for (int i = 0; i < FieldCount && i < f.size(); ++i) {
        *out[i] = f.at(i);
    }
    return r;
}

QString ExpressLogRecord::volumeText(const QString& length, const QString& width, const QString& height,
                                     const QString& volumeWeight) {
    // For example "30", "20", "10" and "1.2" give "30X20X10=1.2", the shape Reprint splits again
    // at "X" and "=".
    return length + u'X' + width + u'X' + height + u'=' + volumeWeight;
}

// ---- any shape ---------------------------------------------------------------------

QString logLine(const AnyLogRecord& record) {
    // Each alternative has its own toLine, so the line follows the record's shape.
    return std::visit([](const auto& r) { return r.toLine(); }, record);
}

void setPrinted(AnyLogRecord& record, const QString& date, const QString& time) {
    // The generic lambda compiles only because all three record types have printDate, printTime
    // and templateName.
    std::visit(
        [&](auto& r) {
            r.printDate = date;
            r.printTime = time;
        },
        record);
}

void setTemplateName(AnyLogRecord& record, const QString& name) {
    std::visit([&](auto& r) { r.templateName = name; }, record);
}

namespace PrintLog {

QString folder(const QString& programDir) {
    return hj::platform::Folders::withSlash(programDir) + QStringLiteral("打印记录/");
}

QString filePath(const QString& programDir, const QString& templateName, int year) {
    // The year is zero-padded to four digits, so 987 gives "0987" after the template name.
    return folder(programDir) + templateName + QString::number(year).rightJustified(4, u'0') +
           QStringLiteral(".txt");
}

bool AppendPrintLog(const QString& programDir, const QString& templateName, int year, const QString& line,
                    QString* error) {
    // An empty line returns success before the name is checked or the folder is touched.
    if (line.isEmpty()) {
        return true;
    }
    // The template name becomes part of the file path, so it is checked before any folder or file
    // is created.
    if (!hj::templates::TemplateNameCheck::isSafeFileName(templateName)) {
        if (error) {
            *error = hj::templates::TemplateNameCheck::unsafeNameMessage(templateName);
        }
        return false;
    }
    // The folder is made at start-up; one removed since must not cost the record.
    if (!hj::platform::Folders::forceDir(folder(programDir))) {
        if (error) {
            *error = QStringLiteral("无法创建文件夹“%1”。").arg(QDir::toNativeSeparators(folder(programDir)));
        }
        return false;
    }
    // Any message from the write is left in *error by appendLine.
    return hj::platform::TextFile::appendLine(filePath(programDir, templateName, year), line, error);
}

} // namespace PrintLog

} // namespace hj::records
