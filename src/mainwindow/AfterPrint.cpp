/*
 * Runs the steps after a bill is printed, in a fixed order: parties into the address book, usage
 * and extra-information texts, the log line, then the number. Each failing step adds its error to
 * out.errors and the next step still runs; one `error` string is reused by every call. The
 * numbering case decides what is stored, and None returns before anything is written to the
 * template.
 */
#include "mainwindow/AfterPrint.h"

#include "mainwindow/MainModel.h"
#include "templates/ShareRoutines.h"
#include "templates/TemplateStore.h"

namespace hj::mainwindow {

AfterPrintResult runAfterPrint(MainModel& model, AfterPrintSteps steps, const QDateTime& printedAt) {
    AfterPrintResult out;
    QString error;

    for (const AfterPrintSteps::Party& party : steps.parties) {
        bool changed = false;
        // `changed` is reset for each party and ORed in, so unitsChanged is true when any party
        // altered the book.
        if (hj::records::NewUnits::collect(model.units(), party.unit, party.rule, &changed, &error)) {
            out.unitsChanged = out.unitsChanged || changed;
        } else {
            out.errors.append(error);
        }
    }

    if (!model.usages().addText(steps.usage, &out.usageAdded, &error)) {
        out.errors.append(error);
    }
    if (!model.moreInfo().addText(steps.moreInfo, &out.moreInfoAdded, &error)) {
        out.errors.append(error);
    }

    // The record's date and time are filled before logLine builds the line; the year of printedAt
    // picks which log it goes to.
    hj::records::setPrinted(steps.log, printedAt.date().toString(QStringLiteral("yyyy-MM-dd")),
                            printedAt.time().toString(QStringLiteral("hh:mm:ss")));
    if (!hj::records::PrintLog::AppendPrintLog(model.programDir(), steps.templateName,
                                               printedAt.date().year(), hj::records::logLine(steps.log),
                                               &error)) {
        out.errors.append(QStringLiteral("打印记录没有保存：%1").arg(error));
    }

    QString stored;
    switch (steps.numbering) {
    case AfterPrintSteps::Numbering::Bill:
        out.billNumber = steps.billNumber.next(steps.countsOnAbove);
        stored = out.billNumber.text();
        break;
    case AfterPrintSteps::Numbering::Waybill:
        out.waybillNumber = hj::templates::NextBillNumber(steps.waybillNumber);
        // A non-empty number that NextBillNumber returns unchanged is taken as one that could not
        // count on; an empty one is never flagged kept.
        out.waybillKept = out.waybillNumber == steps.waybillNumber && !steps.waybillNumber.isEmpty();
        stored = out.waybillNumber;
        break;
    case AfterPrintSteps::Numbering::None:
        return out;
    }
    // Without a template name the new number is returned but stored nowhere.
    if (!steps.templateName.isEmpty()) {
        hj::templates::TemplateStore store(model.programDir());
        if (!store.writeBillNumber(steps.templateName, stored)) {
            out.errors.append(QStringLiteral("票据号码没有保存：%1").arg(store.errorString()));
        }
    }
    return out;
}

} // namespace hj::mainwindow
