#pragma once

#include "records/CounterpartUnit.h"
#include "records/NewUnits.h"
#include "records/PrintLog.h"
#include "templates/BillNumber.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace hj::mainwindow {

class MainModel;

// What a page hands to the after-print steps of a printed bill: its parties for the
// address book, its usage and extra-information texts (none on the mailing forms), its
// log line of its page's shape and its number.
struct AfterPrintSteps {
    struct Party {
        hj::records::CounterpartUnit unit;
        hj::records::NewUnits::Rule rule = hj::records::NewUnits::Rule::ByName;
    };
    QString templateName;
    QList<Party> parties; // in the order the page collects them
    QString usage;
    QString moreInfo;
    // The log line; its print date and time are filled in from the moment of printing.
    hj::records::AnyLogRecord log;
    // How the page's number counts on: a bill number above countsOnAbove by one; an
    // express waybill number in its trailing digits, width kept; an envelope has none.
    enum class Numbering { Bill, Waybill, None };
    Numbering numbering = Numbering::Bill;
    hj::templates::BillNumber billNumber;
    // A bill number counts on when it is above this (a real-time transfer printed from the
    // preview counts on from 1).
    qint64 countsOnAbove = 10;
    QString waybillNumber;
};

struct AfterPrintResult {
    bool unitsChanged = false;
    bool usageAdded = false;
    bool moreInfoAdded = false;
    hj::templates::BillNumber billNumber; // the page's number after the print
    QString waybillNumber;                // the express page's number after the print
    // The waybill number ends in no digit: it cannot count on and stays as it was.
    bool waybillKept = false;
    QStringList errors; // what could not be written, in the program's words
};

// The after-print steps every page shares: new parties into the address book (by each
// party's rule), new usage and extra-information texts saved, the log line appended to the
// template's log of the year, and the number counted on (a bill number when above its
// threshold, a waybill number in its trailing digits) and written to Brevanta.ini at once,
// so a crash later cannot print it twice. A step that fails is reported and the others
// still run: the bill has been printed.
AfterPrintResult runAfterPrint(MainModel& model, AfterPrintSteps steps, const QDateTime& printedAt);

} // namespace hj::mainwindow
