#include "mainwindow/pages/ChequeModel.h"

#include "mainwindow/MainModel.h"
#include "templates/TemplateStore.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::mainwindow::pages {

using hj::records::CounterpartUnit;
using hj::records::PrintLogRecord;
using hj::records::UnitField;

hj::templates::layouts::ChequeInput ChequeFields::toInput() const {
    hj::templates::layouts::ChequeInput in;
    in.date = date;
    in.payee = payee;
    in.amount = amount;
    in.usage = usage;
    in.password = password;
    in.payingBank = drawerBank;
    in.account = drawerAccount;
    in.bankNumber = bankId;
    in.extraInfo = moreInfo;
    in.billNumber = billNumber;
    in.drawer = drawerName;
    in.stubPayee = stubPayee;
    in.stubUsage = stubUsage;
    in.printYear = printYear;
    in.printMonth = printMonth;
    in.printDay = printDay;
    in.printCapitals = amountCapitals;
    in.printFigures = amountFigures;
    in.printStub = printStub;
    return in;
}

ChequeModel::ChequeModel(MainModel& model) : m_model(model) {}

QString ChequeModel::jobName(const ChequeFields& f) {
    return f.templateName + hj::templates::layouts::SpinTextOrEmpty(f.billNumber);
}

PrintLogRecord ChequeModel::MakeChkLogLine(const ChequeFields& f, const QString& currencyName,
                                           const QDateTime& printedAt) const {
    PrintLogRecord r;
    r.printDate = printedAt.date().toString(QStringLiteral("yyyy-MM-dd"));
    r.printTime = printedAt.time().toString(QStringLiteral("hh:mm:ss"));
    r.billDate = f.date;
    r.templateName = f.templateName;
    r.billType = f.chequeType == 1 ? QStringLiteral("现金支票") : QStringLiteral("转账支票");
    r.modelType = QStringLiteral("支票类");
    r.billNumber = hj::templates::layouts::SpinTextOrEmpty(f.billNumber);
    r.amount = f.amount;
    r.currency = currencyName.isEmpty() ? QStringLiteral("人民币") : currencyName;
    r.usage = f.usage;
    r.payerName = f.drawerName;
    r.payerAccount = f.drawerAccount;
    r.payerBank = f.drawerBank;
    r.payeeName = f.payee.isEmpty() ? f.stubPayee : f.payee;
    // A payee typed in full but not picked is still the unit of that name.
    int line = f.payeeLine;
    if (line < 0 && !f.payee.isEmpty()) {
        line = int(m_model.units().indexOfField(f.payee, UnitField::Name));
    }
    if (line >= 0) {
        r.payeeAccount = m_model.units().field(line, UnitField::Account);
        r.payeeBank = m_model.units().field(line, UnitField::Bank);
    }
    r.moreInfo = f.moreInfo;
    r.password = f.password;
    return r;
}

ChequeModel::AfterPrint ChequeModel::afterPrint(const ChequeFields& f, const QString& currencyName,
                                                const QDateTime& printedAt) {
    AfterPrint out;
    QString error;

    // CollectNewUnits(1): the payee, unless the book knows its name.
    if (!f.payee.trimmed().isEmpty() && m_model.units().indexOfField(f.payee, UnitField::Name) < 0) {
        CounterpartUnit unit;
        unit[UnitField::Name] = f.payee;
        unit[UnitField::ShortName] = f.stubPayee;
        if (m_model.units().append(unit, &error)) {
            out.payeeAdded = true;
        } else {
            out.errors.append(error);
        }
    }

    // SaveNewUsage, SaveNewMoreInfo.
    if (!m_model.usages().addText(f.usage, &out.usageAdded, &error)) {
        out.errors.append(error);
    }
    if (!m_model.moreInfo().addText(f.moreInfo, &out.moreInfoAdded, &error)) {
        out.errors.append(error);
    }

    // The log line. A failure is reported; the cheque is printed, so its number is used.
    const PrintLogRecord record = MakeChkLogLine(f, currencyName, printedAt);
    if (!hj::records::PrintLog::AppendPrintLog(m_model.programDir(), f.templateName, printedAt.date().year(),
                                               record.toLine(), &error)) {
        out.errors.append(QStringLiteral("打印记录没有保存：%1").arg(error));
    }

    // The number goes to Brevanta.ini at once, so a crash later cannot print it twice.
    out.billNumber = f.billNumber.next();
    hj::templates::TemplateStore store(m_model.programDir());
    if (!f.templateName.isEmpty() && !store.writeBillNumber(f.templateName, out.billNumber.text())) {
        out.errors.append(QStringLiteral("票据号码没有保存：%1").arg(store.errorString()));
    }
    return out;
}

} // namespace hj::mainwindow::pages
