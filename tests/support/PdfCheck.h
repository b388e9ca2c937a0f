#pragma once

#include "platform/print/Canvas.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace hj::test {

// Helpers of the tests that print for real (PDF backend, CUPS with cups-pdf) and read
// the result back with poppler.

// Runs a program (no shell) and returns its exit code; -1 when it did not start or
// ran longer than the timeout. Standard output goes to `out` when given.
int runProgram(const QString& program, const QStringList& args, QString* out = nullptr,
               int timeoutMs = 60000);

// The bounding box of the dark pixels (below 128 in grey) of an image inside a region;
// a null rect when there are none.
QRect inkBox(const QImage& image, const QRect& region);

// The CUPS queue the tests print through: $HJ_CUPS_QUEUE (HJ_PDF) writing its PDFs into
// $HJ_CUPS_PDF_DIR (/var/spool/cups-pdf-hj). Tests skip without it unless
// $HJ_REQUIRE_CUPS is 1, when they fail.
QString cupsQueue();
QString cupsPdfDir();
bool cupsRequired();

// The PDF cups-pdf wrote for a job title, once it is complete; empty after the timeout.
QString waitForPdf(const QString& dir, const QString& title, int timeoutMs = 90000);
// The same for a job whose title holds Chinese characters, found by an ASCII part of its
// title: cups-pdf writes each of their bytes as a number into the file name and cuts the
// name short, but the PDF's own title keeps that part.
QString waitForPdfTitled(const QString& dir, const QString& titlePart, int timeoutMs = 90000);

// The text of a PDF's first page as pdftotext -bbox gives it: the page size and each
// word's box, in points from the top left corner. Poppler leaves out characters that lie
// wholly off the page. An empty page size when pdftotext failed. What comes back through
// cups-pdf (PostScript made into PDF again by Ghostscript) has lost the characters'
// Unicode values: each glyph reads as a character of its own, the same glyph always as
// the same one.
struct PdfWord {
    QString text;
    QRectF box;
};
struct PdfText {
    QSizeF page;
    QList<PdfWord> words;
};
PdfText pdfWords(const QString& pdf);

// The first page of a PDF rasterised in grey by pdftoppm (at 254 dpi one pixel is
// 0.1 mm); `prefix` names the image file written. A null image when pdftoppm failed.
QImage rasterPdf(const QString& pdf, const QString& prefix, int dpi = 254);

// Where a drawn item puts ink, from the font's own glyph outlines, in 0.1 mm (the item's
// pixels are at `dpi`).
QRectF expectedInk(const hj::platform::print::DrawnItem& item, int dpi);

// The ink a page shows near `want` (searched within `margin` around it) has the same
// edges as `want`, each within `tolerance` (all in page pixels).
::testing::AssertionResult inkMatches(const QImage& page, const QRectF& want, int margin, int tolerance);

} // namespace hj::test
