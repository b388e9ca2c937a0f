/*
 * Turns a template's print settings into a concrete printer set-up and runs its print job.
 * ApplyModelPrinter picks the printer, paper, orientation and copies from PrintSettings and the
 * backend, with ResolveOtherPaper reading the stored 其他 paper. ItemsOutsidePaper draws the layout
 * once on a recording canvas to find items beyond the sheet. PrintTemplate chains the driver
 * check, the set-up, the optional question and the job, which draws the layout again on the real
 * device. OwnPaperSize and UseOwnPaper derive a paper that fits a layout.
 */
#include "templates/TemplatePrinter.h"

#include "platform/print/RecordingCanvas.h"
#include "templates/ItemDrawing.h"

#include <QPageLayout>
#include <QRegularExpression>
#include <cmath>

namespace hj::templates {

namespace print = hj::platform::print;
using print::PaperEntry;

QString noPrinterDriverMessage() {
    return QStringLiteral("没有发现打印机驱动程序\r\n如果你刚刚安装了打印机驱动程序，请重新运行一下软件。");
}

bool HasPrinterDriver(const print::PrintBackend& backend, QString* message) {
    if (!backend.printers().isEmpty()) {
        return true;
    }
    if (message) {
        *message = noPrinterDriverMessage();
    }
    return false;
}

// Copies the set-up into a backend job request; only the job name comes from outside the set-up.
print::JobRequest ModelPrinter::request(const QString& jobName) const {
    print::JobRequest r;
    r.printer = printer;
    r.paper = paper;
    r.orientation = orientation;
    r.copies = copies;
    r.jobName = jobName;
    return r;
}

namespace {

PaperEntry a4() {
    return *print::standardPaper(print::kPaperA4);
}

// A size written in a paper name, in 0.1 mm (width × height as written).
std::optional<QSize> sizeInName(const QString& name) {
    // Captures width, height and an optional unit anywhere in the name. Being static, the pattern
    // is built once.
    static const QRegularExpression re(
        QStringLiteral(R"((\d+(?:\.\d+)?)\s*[xX×*]\s*(\d+(?:\.\d+)?)\s*(mm|cm|in|毫米|厘米|英寸|")?)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString unit = m.captured(3).toLower();
    // The factors give 0.1 mm, and a missing unit counts as millimetres. For example, "241x93mm"
    // and "24.1×9.3厘米" both give 2410×930, and "3x4in" gives 762×1016.
    double factor = 10; // mm
    if (unit == QLatin1String("cm") || unit == QStringLiteral("厘米")) {
        factor = 100;
    } else if (unit == QLatin1String("in") || unit == QStringLiteral("英寸") || unit == QLatin1String("\"")) {
        factor = 254;
    }
    const double w = m.captured(1).toDouble() * factor;
    const double h = m.captured(2).toDouble() * factor;
    // Sizes under 1 mm or over 10 m either way count as no size.
    if (w < 10 || h < 10 || w > 100000 || h > 100000) {
        return std::nullopt;
    }
    return QSize(int(std::lround(w)), int(std::lround(h)));
}

bool sameSize(const QSize& a, const QSize& b) {
    // Matches in either orientation, so a 2410×930 paper also matches 930×2410.
    auto near = [](int u, int v) { return std::abs(u - v) <= 10; }; // within 1 mm
    return (near(a.width(), b.width()) && near(a.height(), b.height())) ||
           (near(a.width(), b.height()) && near(a.height(), b.width()));
}

} // namespace

PaperEntry ResolveOtherPaper(const QList<PaperEntry>& papers, const QString& stored) {
    // Example: "9-A4" gives number 9 and name "A4". "Letter-Size" has no number in front and stays
    // whole as the name. "12" alone is both the number and the name.
    const qsizetype dash = stored.indexOf(u'-');
    const QString head = (dash < 0 ? stored : stored.left(dash)).trimmed();
    bool isNumber = false;
    const int number = head.toInt(&isNumber);
    // "number-name"; a text without a number in front is all name.
    const QString name = (isNumber && dash >= 0 ? stored.mid(dash + 1) : stored).trimmed();
    if (isNumber) {
        for (const PaperEntry& p : papers) {
            if (p.number == number) {
                return p;
            }
        }
    }
    if (!name.isEmpty()) {
        for (const PaperEntry& p : papers) {
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                return p;
            }
        }
        if (const std::optional<QSize> size = sizeInName(name)) {
            for (const PaperEntry& p : papers) {
                if (sameSize(p.size, *size)) {
                    return p;
                }
            }
            // A written size that no printer paper matches becomes a custom entry with number 256,
            // keeping the name as written.
            return PaperEntry{256, name, *size};
        }
    }
    return a4();
}

ModelPrinter ApplyModelPrinter(const print::PrintBackend& backend, const PrintSettings& settings,
                               int copies) {
    ModelPrinter mp;
    const QStringList printers = backend.printers();
    const QString wanted = settings.printerName.trimmed();
    // The trimmed name must match an installed printer exactly.
    if (!wanted.isEmpty() && printers.contains(wanted)) {
        mp.printer = wanted;
    } else {
        const QString def = backend.defaultPrinter();
        // With no printers at all this gives an empty name; PrintTemplate runs HasPrinterDriver
        // before calling here.
        mp.printer = printers.contains(def) ? def : printers.value(0);
        if (!wanted.isEmpty()) {
            mp.notice = QStringLiteral("模版设置的打印机“%1”没有安装，改用默认打印机“%2”打印。")
                            .arg(wanted, mp.printer);
        }
    }
    // Values outside 0 … 3 fall back to A4, and so does 2 when the driver reports no default
    // paper.
    switch (settings.paperSize) {
    case 0:
        mp.paper = a4();
        break;
    case 1:
        mp.paper = *print::standardPaper(print::kPaperA3);
        break;
    case 2:
        mp.paper = backend.defaultPaper(mp.printer).value_or(a4());
        break;
    case 3:
        mp.paper = ResolveOtherPaper(backend.papers(mp.printer), settings.otherPaper);
        break;
    default:
        mp.paper = a4();
        break;
    }
    // The stored 进纸方向 counts from 0, while the backend orientation counts from 1.
    mp.orientation = settings.feedDirection + 1;
    mp.copies = print::clampCopies(copies);
    return mp;
}

QSize OwnPaperSize(const LayoutTable& t) {
    int right = 0;
    int bottom = 0;
    // Row 0 is skipped. Rows not printed, or parked at kParkedPosition on either axis, do not
    // enlarge the paper.
    for (int r = 1; r < t.rowCount(); ++r) {
        if (!t.isPrinted(r) || t.left(r) >= kParkedPosition || t.top(r) >= kParkedPosition) {
            continue;
        }
        // The larger of the item's width and pitch sets its right edge.
        right = std::max(right, t.left(r) + std::max(t.width(r), t.pitch(r)));
        // Converts points to 0.1 mm: a 12 pt font gives 12*254/72 = 42.
        bottom = std::max(bottom, t.top(r) + t.fontSize(r) * 254 / 72); // one line of the item
    }
    // Adds 5 mm, rounds up to whole millimetres and keeps at least 5 cm. For example, 1234 becomes
    // (1234+59)/10*10 = 1290, and 300 becomes 500.
    const auto edge = [](int v) { return std::max(500, (v + 50 + 9) / 10 * 10); };
    return QSize(edge(right), edge(bottom));
}

void UseOwnPaper(PrintSettings& settings, const LayoutTable& table) {
    // Paper size 3 makes ApplyModelPrinter resolve otherPaper through ResolveOtherPaper.
    settings.feedDirection = 0;
    settings.paperSize = 3;
    settings.otherPaper = print::userPaper(OwnPaperSize(table)).text();
}

QStringList ItemsOutsidePaper(const ModelPrinter& printer, const PrintSettings& settings,
                              const SoftwareSettings& software,
                              const std::function<void(PrintContext&)>& layout) {
    // At 254 dpi a pixel is 0.1 mm; the sheet's corner is the origin, as on paper.
    print::RecordingCanvas canvas(254, 254);
    // Zero margins keep the sheet's corner as the origin, so the layout lands where it would on a
    // real page.
    PrintContext ctx = PrintContext::forPaper(canvas, {254, 254, 0, 0}, settings, software);
    layout(ctx);
    const QRectF mm = print::pageLayoutFor(printer.request(QString())).fullRect(QPageLayout::Millimeter);
    // The paper's full rectangle in millimetres is scaled by 10 to the canvas units.
    const QRect page(0, 0, int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)));
    QStringList outside;
    for (const print::DrawnItem& item : canvas.items()) {
        // Items with no source name are never listed. An item counts as outside unless its bounds
        // lie wholly inside the page.
        if (!item.source.isEmpty() && !outside.contains(item.source) && !page.contains(item.bounds())) {
            outside.append(item.source);
        }
    }
    return outside;
}

QString outsidePaperText(const QStringList& items, const QString& paper) {
    return QStringLiteral("这些项目超出了纸张“%1”的边缘，打印不出来或者打印不全：\n%2\n"
                          "请在打印设置中选用合适的纸张（纸张尺寸“其他”中可以输入模版自己的纸张大小）。\n"
                          "仍然打印吗？")
        .arg(paper, items.join(QStringLiteral("、")));
}

TemplatePrintResult PrintTemplate(print::PrintBackend& backend, const PrintSettings& settings,
                                  const SoftwareSettings& software, int copies, const QString& jobName,
                                  const std::function<void(PrintContext&)>& layout,
                                  const OutsidePaperQuestion& askOutside) {
    TemplatePrintResult result;
    if (!HasPrinterDriver(backend, &result.error)) {
        return result;
    }
    const ModelPrinter mp = ApplyModelPrinter(backend, settings, copies);
    result.notice = mp.notice;
    // Without a question the outside check is skipped, so the layout is drawn only once.
    if (askOutside) {
        const QStringList outside = ItemsOutsidePaper(mp, settings, software, layout);
        // The printer fall-back notice set above is returned even when the clerk cancels.
        if (!outside.isEmpty() && !askOutside(outside, mp.paper.name)) {
            result.cancelled = true;
            return result;
        }
    }
    result.printed = print::runPrintJob(
        backend, mp.request(jobName),
        [&](print::Canvas& canvas, const print::DeviceInfo& info, QString* error) {
            PrintContext ctx = PrintContext::forPaper(canvas, info, settings, software);
            layout(ctx);
            if (ctx.failed()) {
                *error = ctx.errorString();
                return false;
            }
            return true;
        },
        &result.error);
    return result;
}

} // namespace hj::templates
