#pragma once

#include "templates/SoftwareSettings.h"
#include "templates/TemplatePrinter.h"

#include <QList>
#include <QString>
#include <functional>

class QLineEdit;

namespace hj::mainwindow {
class PrintHost;
struct PageContext;
struct PreviewRequest;
} // namespace hj::mainwindow

namespace hj::mainwindow::pages {

class BillPage;

// What a bank page's print button hands to the one print frame.
struct PrintFrameSteps {
    // "支票", "进账单" …: the bill in the frame's messages.
    QString billWord;
    // Checked before anything: what leaving these fields would have refused never prints.
    QList<QLineEdit*> amounts;
    QList<QLineEdit*> dates;
    // Loads the page's template for printing; false with a message (or none when it was
    // shown already).
    std::function<bool(QString* error)> selectTemplate;
    // The preview that opens instead of printing outside a batch run when prints are not
    // direct.
    std::function<PreviewRequest()> preview;
    // The page's own checks (a required tick box …), after the printer-driver check; they
    // show their warning. Empty: none.
    std::function<bool()> checkPage;
    // The print job of the bill on the page; `askOutside` is the question the job asks when
    // items would print past the paper's edge.
    std::function<hj::templates::TemplatePrintResult(PrintHost& host,
                                                     const hj::templates::SoftwareSettings& software,
                                                     const hj::templates::OutsidePaperQuestion& askOutside)>
        print;
    // The page's after-print steps, once the job went to the printer.
    std::function<void()> afterPrint;
};

// What leaving a bill's amount and date edits would have refused, checked before a print
// (and before a print from the preview): the message shown, the focus in the edit, false.
bool checkBillEntries(BillPage& page, const QList<QLineEdit*>& amounts, const QList<QLineEdit*>& dates);

// Every text field of the page checked for characters GBK cannot hold, before a print:
// the message shown, the focus in the field, false.
bool checkGbkFields(BillPage& page);

// The print flow every bank page runs (BtnChkPrnClick and its kin): the entry checks, the
// template, the preview (outside a batch run, unless prints are direct), the printer-driver
// check, the page's checks, the job with the hourglass and the print button off (asking
// first when items would print past the paper's edge), its notice or failure, the after-print steps and, in a
// batch run, the batch step. True when the bill went to the printer.
bool runPrintFrame(BillPage& page, PageContext& context, const PrintFrameSteps& steps);

} // namespace hj::mainwindow::pages
