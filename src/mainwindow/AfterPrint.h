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

// What a bank page hands to the after-print steps of a printed bill: its parties for the
// address book, its usage and extra-information texts, its log line and its bill number.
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
    hj::records::PrintLogRecord log;
    hj::templates::BillNumber billNumber;
};

struct AfterPrintResult {
    bool unitsChanged = false;
    bool usageAdded = false;
    bool moreInfoAdded = false;
    hj::templates::BillNumber billNumber; // the page's number after the print
    QStringList errors;                   // what could not be written, in the program's words
};

// The after-print steps every bank page shares: new parties into the address book (by each
// party's rule), new usage and extra-information texts saved, the log line appended to the
// template's log of the year, and the bill number advanced (when above 10) and written to
// Brevanta.ini at once, so a crash later cannot print it twice. A step that fails is
// reported and the others still run: the bill has been printed.
AfterPrintResult runAfterPrint(MainModel& model, AfterPrintSteps steps, const QDateTime& printedAt);

} // namespace hj::mainwindow
