/*
 * Drives the system's printers through QPrinterInfo and QPrinter. The query methods read printer
 * names, page sizes and the default paper from QPrinterInfo. deviceInfo opens a high-resolution
 * QPrinter only to read its resolution, and beginJob checks the name and builds a CupsJob carrying
 * that resolution. The layout draws onto the job's recording canvas first. Only deliver looks the
 * printer up again, configures it from the request and replays the recording through a QPainter.
 */
#include "platform/print/CupsPrintBackend.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

namespace hj::platform::print {

namespace {

// The QPrinter set up for a request (or for the printer's defaults without one).
void configure(QPrinter& printer, const JobRequest& request) {
    // Full-page mode puts the painter's origin at the sheet's corner, which matches the zero
    // offsets deviceInfo reports; the copy count is clamped again here as well.
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutFor(request));
    printer.setCopyCount(clampCopies(request.copies));
    printer.setDocName(request.jobName);
}

class CupsJob : public PrintJob {
public:
    CupsJob(const JobRequest& request, const DeviceInfo& info) : PrintJob(request, info) {}

protected:
    bool deliver(QString* error) override {
        const QPrinterInfo info = QPrinterInfo::printerInfo(request().printer);
        if (info.isNull()) {
            if (error) {
                *error = QStringLiteral("打印机“%1”不存在").arg(request().printer);
            }
            return false;
        }
        // The same HighResolution mode as deviceInfo, so the resolution normally matches the one
        // the page was laid out at.
        QPrinter printer(info, QPrinter::HighResolution);
        configure(printer, request());
        QPainter painter;
        if (!painter.begin(&printer)) {
            if (error) {
                *error = QStringLiteral("无法在打印机“%1”上开始打印").arg(request().printer);
            }
            return false;
        }
        // The page was laid out at the resolution the job began with.
        const int dpi = printer.resolution();
        // Example: laid out at 300 dpi, the printer now reports 600, so both axes scale by 2.0; a
        // non-positive resolution skips scaling.
        if (dpi > 0 && dpi != deviceInfo().dpiX) {
            painter.scale(double(dpi) / deviceInfo().dpiX, double(dpi) / deviceInfo().dpiY);
        }
        recording().replay(painter);
        // A failed end() and a printer in the error state are both reported as the printer
        // refusing the job.
        if (!painter.end() || printer.printerState() == QPrinter::Error) {
            if (error) {
                *error = QStringLiteral("打印机“%1”没有接受打印作业").arg(request().printer);
            }
            return false;
        }
        return true;
    }
};

} // namespace

QStringList CupsPrintBackend::printers() const {
    return QPrinterInfo::availablePrinterNames();
}

QString CupsPrintBackend::defaultPrinter() const {
    return QPrinterInfo::defaultPrinterName();
}

QList<PaperEntry> CupsPrintBackend::papers(const QString& printer) const {
    return numberedPapers(QPrinterInfo::printerInfo(printer).supportedPageSizes());
}

std::optional<PaperEntry> CupsPrintBackend::defaultPaper(const QString& printer) const {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull()) {
        return std::nullopt;
    }
    const QPageSize size = info.defaultPageSize();
    if (!size.isValid()) {
        return std::nullopt;
    }
    // Prefer the entry of the printer's own list, whose number the paper list shows.
    const PaperEntry entry = numberedPapers({size}).value(0);
    for (const PaperEntry& p : papers(printer)) {
        if (p.name == entry.name && p.size == entry.size) {
            return p;
        }
    }
    return entry;
}

DeviceInfo CupsPrintBackend::deviceInfo(const QString& printer) const {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull()) {
        return {};
    }
    QPrinter p(info, QPrinter::HighResolution);
    p.setFullPage(true);
    // Falls back to 300 dpi when the printer reports none; the offsets are 0 because pages are
    // drawn full-page.
    const int dpi = p.resolution() > 0 ? p.resolution() : 300;
    return DeviceInfo{dpi, dpi, 0, 0};
}

std::unique_ptr<PrintJob> CupsPrintBackend::beginJob(const JobRequest& request, QString* error) {
    // The name must match an available printer exactly; otherwise the result is null with a
    // message and no job exists.
    if (!printers().contains(request.printer)) {
        if (error) {
            *error = QStringLiteral("打印机“%1”不存在").arg(request.printer);
        }
        return nullptr;
    }
    return std::make_unique<CupsJob>(request, deviceInfo(request.printer));
}

} // namespace hj::platform::print
