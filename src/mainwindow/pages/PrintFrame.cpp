/*
 * Runs a bank page's bill print as a fixed sequence of gates and stops at the first that refuses.
 * The gates are the amount and date checks, a GBK check on every text edit of the page, the page's
 * template, an optional preview, the printer driver and the page's own check. The print job then
 * runs with a batch job scope and a wait cursor. Only a printed result leads to the page's
 * after-print steps and the batch step. Every refusal returns false, most of them after a message
 * box over the page's window.
 */
#include "mainwindow/pages/PrintFrame.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/FieldEntry.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/WaitCursor.h"
#include "mainwindow/pages/BillPage.h"
#include "platform/Gbk.h"
#include "platform/ui/MessageBox.h"
#include "templates/Capitals.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace hj::mainwindow::pages {

using hj::platform::ui::MsgIcon;

// Every amount must pass IsAmountText; a date may be empty but otherwise must parse. The first
// failing edit gets the message and the focus, with amounts checked before dates, each in list
// order.
bool checkBillEntries(BillPage& page, const QList<QLineEdit*>& amounts, const QList<QLineEdit*>& dates) {
    const auto stop = [&page](const QString& text, QLineEdit* edit) {
        hj::platform::ui::showMessage(text, MsgIcon::Stop, QMessageBox::Ok, QMessageBox::NoButton,
                                      page.window());
        edit->setFocus();
        return false;
    };
    for (QLineEdit* amount : amounts) {
        if (!FieldEntry::IsAmountText(amount->text())) {
            return stop(hj::templates::invalidAmountMessage(), amount);
        }
    }
    for (QLineEdit* date : dates) {
        if (!date->text().isEmpty() && !FieldEntry::parseDate(date->text())) {
            return stop(hj::templates::invalidDateMessage(), date);
        }
    }
    return true;
}

bool checkGbkFields(BillPage& page) {
    // Every text the bill and its log record take must fit in GBK: refused after the print,
    // the bill would have gone out with no record.
    for (QLineEdit* edit : page.findChildren<QLineEdit*>()) {
        QString bad;
        if (!hj::platform::Gbk::canEncode(edit->text(), &bad)) {
            hj::platform::ui::showMessage(hj::platform::Gbk::unencodableMessage(bad), MsgIcon::Stop,
                                          QMessageBox::Ok, QMessageBox::NoButton, page.window());
            edit->setFocus();
            return false;
        }
    }
    for (QPlainTextEdit* edit : page.findChildren<QPlainTextEdit*>()) {
        QString bad;
        if (!hj::platform::Gbk::canEncode(edit->toPlainText(), &bad)) {
            hj::platform::ui::showMessage(hj::platform::Gbk::unencodableMessage(bad), MsgIcon::Stop,
                                          QMessageBox::Ok, QMessageBox::NoButton, page.window());
            edit->setFocus();
            return false;
        }
    }
    return true;
}

bool runPrintFrame(BillPage& page, PageContext& context, const PrintFrameSteps& steps) {
    const auto message = [&page](const QString& text, MsgIcon icon) {
        hj::platform::ui::showMessage(text, icon, QMessageBox::Ok, QMessageBox::NoButton, page.window());
    };
    // Both checks run before the template loads, so a refused entry never loads a template.
    if (!checkBillEntries(page, steps.amounts, steps.dates) || !checkGbkFields(page)) {
        return false;
    }
    // The page's own template prints, whatever the print window shows meanwhile.
    QString error;
    if (!steps.selectTemplate(&error)) {
        // An empty error means the step has shown its own message already.
        if (!error.isEmpty()) {
            message(error, MsgIcon::Warning);
        }
        return false;
    }
    PrintHost& host = *context.print;
    // A layout notice from loading is shown but does not stop the print.
    if (const QString notice = host.document().takeLayoutNotice(); !notice.isEmpty()) {
        message(notice, MsgIcon::Warning);
    }
    const hj::templates::SoftwareSettings software = context.model->printSettings();
    const bool batch = context.batch && context.batch->isActiveOn(&page);
    // Outside a batch run with prints not direct, the flow ends here without printing whenever
    // showPreview returns true.
    if (!batch && !software.directPrint && host.showPreview(steps.preview())) {
        return false;
    }
    QString why;
    if (!hj::templates::HasPrinterDriver(host.backend(), &why)) {
        message(why, MsgIcon::Warning);
        return false;
    }
    if (steps.checkPage && !steps.checkPage()) {
        return false;
    }
    // The wait cursor is lifted while the question is open and set again afterwards; No is the
    // default button.
    const hj::templates::OutsidePaperQuestion askOutside = [&page](const QStringList& items,
                                                                   const QString& paper) {
        QGuiApplication::restoreOverrideCursor();
        const bool print = hj::platform::ui::showMessage(hj::templates::outsidePaperText(items, paper),
                                                         MsgIcon::Warning, QMessageBox::Yes | QMessageBox::No,
                                                         QMessageBox::No, page.window()) == QMessageBox::Yes;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return print;
    };
    hj::templates::TemplatePrintResult result;
    {
        // The scope and the wait cursor end at the closing brace, before any result message is
        // shown.
        BatchRunner::JobScope scope(context.batch, &page);
        WaitCursor wait;
        result = steps.print(host, software, askOutside);
    }
    // A cancelled job ends the flow without a message.
    if (result.cancelled) {
        return false;
    }
    if (!result.notice.isEmpty()) {
        message(result.notice, MsgIcon::Warning);
    }
    if (!result.printed) {
        // Nothing reached the printer: nothing is logged and the number stays.
        message(QStringLiteral("%1没有打印：%2").arg(steps.billWord, result.error), MsgIcon::Stop);
        return false;
    }
    // The after-print steps run only for a printed result, and in a batch run the batch is told
    // afterwards.
    steps.afterPrint();
    if (batch) {
        context.batch->printed(&page);
    }
    return true;
}

} // namespace hj::mainwindow::pages
