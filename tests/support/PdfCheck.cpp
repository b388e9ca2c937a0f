/*
 * Helpers for tests that print to PDF through cups-pdf and check the result. runProgram runs
 * poppler's command-line tools with a timeout. The two wait functions poll the cups-pdf folder
 * until a PDF has stopped growing and pdfinfo can open it. pdfWords and rasterPdf turn the first
 * page into word boxes or a grey image. expectedInk and inkMatches then compare where an item
 * should leave ink with the dark pixels of that image. Both work in 0.1 mm units, which are raster
 * pixels only when the page was rasterised at the default 254 dpi.
 */
#include "support/PdfCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <climits>

namespace hj::test {

namespace print = hj::platform::print;

int runProgram(const QString& program, const QStringList& args, QString* out, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    // Waits up to 10 s for the start and then `timeoutMs` for the end. On either timeout the
    // process is killed and given one more second to end before -1 is returned.
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    // Read only after the process has ended, so the text is whole; standard error is never read.
    if (out) {
        *out = QString::fromUtf8(p.readAllStandardOutput());
    }
    // A crash gives -1 instead of an exit code, so callers that test for 0 count it as a failure.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QRect inkBox(const QImage& image, const QRect& region) {
    // Works on 8-bit grey so that one byte per pixel can be compared with 128; an image already in
    // that format is used as it is.
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    // Clipping to the image keeps the scan below from reading outside it; a region wholly off the
    // image gives an empty loop and so a null result.
    const QRect r = region & grey.rect();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            if (line[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Without a dark pixel `left` is still INT_MAX, and the default QRect is null.
    if (left == INT_MAX) {
        return {};
    }
    // The rect is inclusive: a single dark pixel at (5,7) gives a 1x1 rect whose right() is 5,
    // which is why inkMatches adds 1 to right and bottom.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

QString env(const char* name, const char* fallback) {
    const QString v = qEnvironmentVariable(name);
    // An empty variable counts as unset, so `HJ_CUPS_QUEUE=` also falls back.
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

} // namespace

QString cupsQueue() {
    return env("HJ_CUPS_QUEUE", "HJ_PDF");
}

QString cupsPdfDir() {
    return env("HJ_CUPS_PDF_DIR", "/var/spool/cups-pdf-hj");
}

bool cupsRequired() {
    // Only the exact text "1" turns this on; "true" or "yes" leave it off.
    return qEnvironmentVariable("HJ_REQUIRE_CUPS") == QLatin1String("1");
}

QString waitForPdf(const QString& dir, const QString& title, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    qint64 lastSize = -1;
    while (timer.elapsed() < timeoutMs) {
        const QFileInfoList found =
            QDir(dir).entryInfoList({title + QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
        if (!found.isEmpty()) {
            const qint64 size = found.first().size();
            // Complete once two looks 250 ms apart see the same non-zero size and pdfinfo opens
            // it. Sizes 0, 4096, 8192, 8192 return on the fourth look.
            if (size > 0 && size == lastSize &&
                runProgram(QStringLiteral("pdfinfo"), {found.first().filePath()}) == 0) {
                return found.first().filePath();
            }
            // Updated after the comparison, so each look is compared with the one before it.
            lastSize = size;
        }
        QThread::msleep(250);
    }
    return {};
}

QString waitForPdfTitled(const QString& dir, const QString& titlePart, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Files whose size is 0 or that pdfinfo could not open are kept out of `others`, so they are
    // read again on a later look.
    QStringList others; // PDFs of other titles, not read again
    QString mine;
    qint64 lastSize = -1;
    while (timer.elapsed() < timeoutMs) {
        if (!mine.isEmpty()) {
            // Complete once its size stays put.
            const qint64 size = QFileInfo(mine).size();
            if (size > 0 && size == lastSize) {
                return mine;
            }
            lastSize = size;
        }
        for (const QFileInfo& f :
             QDir(dir).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time)) {
            // Once a match is found, no other file is read; the loop only watches the size of the
            // match.
            if (!mine.isEmpty() || others.contains(f.filePath())) {
                continue;
            }
            QString info;
            if (f.size() == 0 || runProgram(QStringLiteral("pdfinfo"), {f.filePath()}, &info) != 0) {
                continue;
            }
            // Only the first line of pdfinfo's output is checked, so it must be the Title line.
            const QString title = info.section(u'\n', 0, 0);
            if (title.startsWith(QLatin1String("Title:")) && title.contains(titlePart)) {
                mine = f.filePath();
                // The size at discovery counts as the first look, so a file that is already
                // complete returns 250 ms later.
                lastSize = f.size();
            } else {
                others.append(f.filePath());
            }
        }
        QThread::msleep(250);
    }
    return {};
}

PdfText pdfWords(const QString& pdf) {
    PdfText text;
    QString html;
    // Only page 1 is converted (-f 1 -l 1), and "-" sends the bbox HTML to standard output.
    if (runProgram(QStringLiteral("pdftotext"),
                   {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                    QStringLiteral("1"), pdf, QStringLiteral("-")},
                   &html) != 0) {
        return text;
    }
    // Static, so each pattern is compiled once; they expect the attributes in the order pdftotext
    // writes them.
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>)re"));
    const QRegularExpressionMatch p = page.match(html);
    if (!p.hasMatch()) {
        // Without a page element the page size stays empty, which is how callers see a failure.
        return text;
    }
    text.page = QSizeF(p.captured(1).toDouble(), p.captured(2).toDouble());
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch w = it.next();
        QString t = w.captured(5);
        // `&amp;` is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
        t.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        text.words.append(PdfWord{t, QRectF(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                                            QPointF(w.captured(3).toDouble(), w.captured(4).toDouble()))});
    }
    return text;
}

QImage rasterPdf(const QString& pdf, const QString& prefix, int dpi) {
    // -singlefile drops the page number from the name, so the image is written as exactly
    // `prefix`.pgm.
    if (runProgram(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                    QStringLiteral("-singlefile"), pdf, prefix}) != 0) {
        return {};
    }
    return QImage(prefix + QStringLiteral(".pgm"));
}

QRectF expectedInk(const print::DrawnItem& item, int dpi) {
    QRectF r;
    if (item.kind == print::DrawnItem::Kind::Line) {
        // A line's box is its two end points, each side widened by half the pen width.
        r = QRectF(QPointF(item.x, item.y), QPointF(item.x2, item.y2)).normalized();
        r.adjust(-item.penWidth / 2.0, -item.penWidth / 2.0, item.penWidth / 2.0, item.penWidth / 2.0);
    } else {
        QFont font(item.family);
        font.setPixelSize(item.pixelSize);
        // No hinting and no kerning: the box comes from the glyph outlines as they are, laid out
        // glyph by glyph.
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setKerning(false);
        // The tight rect is relative to the baseline, so it is moved down by the item's ascent
        // from its top `y`.
        r = QFontMetricsF(font).tightBoundingRect(item.text).translated(item.x, item.y + item.ascent);
        if (!item.clip.isNull()) {
            r &= QRectF(item.clip);
        }
    }
    // Scales the item's pixels at `dpi` to 0.1 mm. At dpi 600, x = 600 gives 254, which is 25.4 mm
    // or one inch.
    const double k = 254.0 / dpi;
    return QRectF(r.left() * k, r.top() * k, r.width() * k, r.height() * k);
}

::testing::AssertionResult inkMatches(const QImage& page, const QRectF& want, int margin, int tolerance) {
    // The wanted rect is rounded outwards to whole pixels and then widened by `margin` on every
    // side.
    const QRect region = want.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    const QRect got = inkBox(page, region);
    if (got.isNull()) {
        return ::testing::AssertionFailure() << "no ink near where it belongs";
    }
    // inkBox's right and bottom name the last dark pixel, but `want`'s edges lie past it. Ink in
    // columns 100..149 gives a right edge of 150, which matches a want of 100 with width 50.
    const double edges[4][2] = {{double(got.left()), want.left()},
                                {double(got.right() + 1), want.right()},
                                {double(got.top()), want.top()},
                                {double(got.bottom() + 1), want.bottom()}};
    static const char* const names[4] = {"left", "right", "top", "bottom"};
    for (int i = 0; i < 4; ++i) {
        // An edge fails only when it is off by more than `tolerance`; with a tolerance of 2, a
        // difference of exactly 2 passes.
        if (std::abs(edges[i][0] - edges[i][1]) > tolerance) {
            return ::testing::AssertionFailure()
                   << names[i] << " edge at " << edges[i][0] << ", expected " << edges[i][1] << " (ink "
                   << got.left() << "," << got.top() << " " << got.width() << "x" << got.height()
                   << ", expected " << want.left() << "," << want.top() << " " << want.width() << "x"
                   << want.height() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace hj::test
