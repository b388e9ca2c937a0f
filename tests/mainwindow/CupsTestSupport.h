#pragma once

// What the print tests through the real CUPS queue share: the queue or a skip, a fresh
// template of a page printing to the queue, the template's log lines and the check that a
// job's PDF came out with ink on it.
#include "BankTestSupport.h"
#include "mainwindow/BatchRunner.h"

#include "platform/TextFile.h"
#include "platform/print/RecordingCanvas.h"
#include "records/PrintLog.h"
#include "support/PdfCheck.h"
#include "templates/ItemDrawing.h"
#include "templates/PrintContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace hj::test {

// The CUPS printers, or a skip (a failure when CUPS is required).
#define REQUIRE_CUPS(cups)                                                                                   \
    do {                                                                                                     \
        if (!(cups).printers().contains(hj::test::cupsQueue())) {                                            \
            if (hj::test::cupsRequired()) {                                                                  \
                FAIL() << "CUPS queue " << hj::test::cupsQueue().toStdString() << " is not available";       \
            }                                                                                                \
            GTEST_SKIP() << "no CUPS queue";                                                                 \
        }                                                                                                    \
    } while (false)

// A template of this run, of the kind's default layout, printing to the queue; its name
// titles the jobs, so the PDFs are found by it.
inline QString useNewTemplate(BankProgram& p, int page, const char* tag) {
    hj::mainwindow::pages::BillPage* billPage = p.page(page);
    const QString name = QStringLiteral("hj%1-%2-%3")
                             .arg(QString::fromLatin1(tag))
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch());
    p.show(page);
    billPage->templateCombo()->addItem(name);
    billPage->templateCombo()->setCurrentIndex(billPage->templateCombo()->count() - 1);
    p.window->templateChosen(page);
    p.host->document().settings().printerName = hj::test::cupsQueue(); // an unsaved edit
    return name;
}

inline QStringList logOf(const BankProgram& p, const QString& name) {
    QStringList lines;
    hj::platform::TextFile::readLines(hj::records::PrintLog::filePath(p.folder, name, 2024), lines, nullptr);
    return lines;
}

// The PDF of a job: there, and with ink on its page.
inline void expectPrinted(const QString& title) {
    const QString pdf = hj::test::waitForPdf(hj::test::cupsPdfDir(), title);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF for " << title.toStdString();
    hj::test::ScratchDir scratch;
    const QImage page = hj::test::rasterPdf(pdf, QString::fromStdString(scratch.file("page")), 50);
    QFile::remove(pdf);
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(hj::test::inkBox(page, page.rect()).isNull()) << title.toStdString();
}

// The first page of a job's PDF at 254 dpi (a pixel is 0.1 mm, as the template counts);
// the PDF is removed. A null image when none came.
inline QImage printedPage(const QString& title) {
    const QString pdf = hj::test::waitForPdf(hj::test::cupsPdfDir(), title);
    if (pdf.isEmpty()) {
        ADD_FAILURE() << "no PDF for " << title.toStdString();
        return {};
    }
    hj::test::ScratchDir scratch;
    const QImage page = hj::test::rasterPdf(pdf, QString::fromStdString(scratch.file("page")));
    QFile::remove(pdf);
    return page;
}

// Where the loaded template's item `name` puts ink when it alone prints `text` as box text
// (two rows when `second` names the row it continues in), in 0.1 mm.
inline QRectF inkOfItem(BankProgram& p, const QString& name, const QString& text,
                        const QString& second = {}) {
    const int dpi = 254;
    const hj::templates::LayoutTable& table = p.host->document().layout();
    hj::platform::print::RecordingCanvas rec(dpi, dpi);
    hj::templates::PrintContext ctx =
        hj::templates::PrintContext::forPaper(rec, hj::platform::print::DeviceInfo{dpi, dpi, 0, 0},
                                              p.host->document().settings(), p.model->printSettings());
    if (second.isEmpty()) {
        hj::templates::PrintTextItem(ctx, table, text, table.findRow(name));
    } else {
        hj::templates::PrintTwoRowItem(ctx, table, text, table.findRow(name), table.findRow(second));
    }
    QRectF ink;
    for (const hj::platform::print::DrawnItem& item : rec.items()) {
        ink |= hj::test::expectedInk(item, dpi);
    }
    return ink;
}

// Lets a started batch run print its rows; gives up after a minute.
inline void waitForBatchEnd(const BankProgram& p) {
    QElapsedTimer timer;
    timer.start();
    while (p.window->batch()->isActive() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace hj::test
