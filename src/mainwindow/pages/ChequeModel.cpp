/*
 * Turns the cheque page's values into the four things printing needs: the layout input, the print
 * job name, a log record and the after-print steps. afterPrint builds the log record through
 * MakeChkLogLine and passes it to runAfterPrint, together with the payee as a possible new unit,
 * the usage, the extra information and the bill number. It then copies the result flags and errors
 * into the page's AfterPrint. The address book is read only through the model given to the
 * constructor.
 */
#include "mainwindow/pages/ChequeModel.h"

#include "mainwindow/AfterPrint.h"
#include "mainwindow/MainModel.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::mainwindow::pages {

using hj::records::CounterpartUnit;
using hj::records::PrintLogRecord;
using hj::records::UnitField;

// Several fields change name on the way: drawerBank becomes payingBank, bankId becomes bankNumber,
// moreInfo becomes extraInfo, drawerName becomes drawer, and the amount ticks become printCapitals
// and printFigures.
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
    // The name is the two texts joined with no separator. For example, template "工行" with number
    // text "00012" gives "工行00012".
    return f.templateName + hj::templates::layouts::SpinTextOrEmpty(f.billNumber);
}

PrintLogRecord ChequeModel::MakeChkLogLine(const ChequeFields& f, const QString& currencyName,
                                           const QDateTime& printedAt) const {
    PrintLogRecord r;
    // The log always uses these fixed formats, whatever date format the settings choose.
    r.printDate = printedAt.date().toString(QStringLiteral("yyyy-MM-dd"));
    r.printTime = printedAt.time().toString(QStringLiteral("hh:mm:ss"));
    r.billDate = f.date;
    r.templateName = f.templateName;
    // Type 1 is logged as a cash cheque; any other value is logged as a transfer cheque.
    r.billType = f.chequeType == 1 ? QStringLiteral("现金支票") : QStringLiteral("转账支票");
    r.modelType = QStringLiteral("支票类");
    r.billNumber = hj::templates::layouts::SpinTextOrEmpty(f.billNumber);
    r.amount = f.amount;
    // An empty currency name is logged as 人民币.
    r.currency = currencyName.isEmpty() ? QStringLiteral("人民币") : currencyName;
    r.usage = f.usage;
    r.payerName = f.drawerName;
    r.payerAccount = f.drawerAccount;
    r.payerBank = f.drawerBank;
    // When the payee text is empty, the stub short name stands in for it.
    r.payeeName = f.payee.isEmpty() ? f.stubPayee : f.payee;
    // In a batch run the task row's account and bank are logged as they are, even when they are
    // empty, and the address book is not read.
    if (f.payeeFromTask) {
        r.payeeAccount = f.taskPayeeAccount;
        r.payeeBank = f.taskPayeeBank;
    } else {
        // A payee typed in full but not picked is still the unit of that name.
        int line = f.payeeLine;
        if (line < 0 && !f.payee.isEmpty()) {
            line = int(m_model.units().indexOfField(f.payee, UnitField::Name));
        }
        // A payee that matches no unit leaves the logged account and bank empty.
        if (line >= 0) {
            r.payeeAccount = m_model.units().field(line, UnitField::Account);
            r.payeeBank = m_model.units().field(line, UnitField::Bank);
        }
    }
    r.moreInfo = f.moreInfo;
    r.password = f.password;
    return r;
}

ChequeModel::AfterPrint ChequeModel::afterPrint(const ChequeFields& f, const QString& currencyName,
                                                const QDateTime& printedAt) {
    // CollectNewUnits(1): the payee, unless the book knows its name.
    AfterPrintSteps steps;
    steps.templateName = f.templateName;
    CounterpartUnit payee;
    payee[UnitField::Name] = f.payee;
    // The stub short name is offered as the new unit's short name, and the ByName rule decides
    // whether the unit is new.
    payee[UnitField::ShortName] = f.stubPayee;
    steps.parties.append({payee, hj::records::NewUnits::Rule::ByName});
    steps.usage = f.usage;
    steps.moreInfo = f.moreInfo;
    steps.log = MakeChkLogLine(f, currencyName, printedAt);
    steps.billNumber = f.billNumber;
    // Which steps ran and which failed are known only from the result copied below; the failure
    // texts are passed on unchanged.
    const AfterPrintResult r = runAfterPrint(m_model, std::move(steps), printedAt);
    AfterPrint out;
    out.payeeAdded = r.unitsChanged;
    out.usageAdded = r.usageAdded;
    out.moreInfoAdded = r.moreInfoAdded;
    out.billNumber = r.billNumber;
    out.errors = r.errors;
    return out;
}

} // namespace hj::mainwindow::pages
