/*
 * Writes each print job as a PDF file, and defines the pageLayoutFor shared with the CUPS backend.
 * The backend offers one printer named PDF, five standard papers and a fixed resolution (600 when
 * the given one is not positive), and beginJob rejects any other printer name. PdfJob renders the
 * recording into an in-memory QPdfWriter at that resolution and hands the bytes to
 * TextFile::saveBytes.
 */
#include "platform/print/PdfPrintBackend.h"

#include "platform/TextFile.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace hj::platform::print {

// A standard size is used only when the number is a Windows standard id and its rounded 0.1 mm
// size equals the request's. Example: 9 with 2100×2970 gives A4; 256 with 2410×930 gives a custom
// 241.0×93.0 mm page named after the paper; a non-positive size gives A4.
QPageLayout pageLayoutFor(const JobRequest& request) {
    QPageSize size;
    const QPageSize::PageSizeId id = QPageSize::id(request.paper.number);
    const std::optional<PaperEntry> standard = standardPaper(request.paper.number);
    if (id != QPageSize::Custom && standard && standard->size == request.paper.size) {
        size = QPageSize(id);
    } else if (request.paper.size.width() > 0 && request.paper.size.height() > 0) {
        size = QPageSize(QSizeF(request.paper.size.width() / 10.0, request.paper.size.height() / 10.0),
                         QPageSize::Millimeter, request.paper.name, QPageSize::ExactMatch);
    } else {
        size = QPageSize(QPageSize::A4);
    }
    // Any orientation other than kLandscape is portrait, and zero margins match full-page drawing.
    const auto orientation =
        request.orientation == kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

namespace {

class PdfJob : public PrintJob {
public:
    PdfJob(const JobRequest& request, const DeviceInfo& info, const QString& path)
        : PrintJob(request, info), m_path(path) {}

protected:
    bool deliver(QString* error) override {
        // The document is made in memory and saved whole: a full disk leaves no cut PDF
        // and is never reported as printed.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            // Only dpiX sets the resolution; this backend reports the same value for both axes.
            writer.setResolution(deviceInfo().dpiX);
            writer.setPageLayout(pageLayoutFor(request()));
            writer.setTitle(request().jobName);
            writer.setCreator(QStringLiteral("衡笺"));
            QPainter painter;
            if (!painter.begin(&writer)) {
                if (error) {
                    *error = QStringLiteral("无法生成PDF文件“%1”").arg(m_path);
                }
                return false;
            }
            recording().replay(painter);
            // The painter ends and the writer goes out of scope before buffer.data() is read, so
            // the saved bytes are the finished document.
            painter.end();
        }
        return hj::platform::TextFile::saveBytes(m_path, buffer.data(), error);
    }

private:
    QString m_path;
};

} // namespace

PdfPrintBackend::PdfPrintBackend(const QString& filePath, int dpi)
    : m_filePath(filePath), m_dpi(dpi > 0 ? dpi : 600) {}

QString PdfPrintBackend::printerName() {
    return QStringLiteral("PDF");
}

QStringList PdfPrintBackend::printers() const {
    return {printerName()};
}

QString PdfPrintBackend::defaultPrinter() const {
    return printerName();
}

QList<PaperEntry> PdfPrintBackend::papers(const QString&) const {
    QList<PaperEntry> list;
    // Windows numbers for A4, A3, A5, B5 and Letter; any number standardPaper rejects is skipped.
    for (int number : {kPaperA4, kPaperA3, 11 /* A5 */, 13 /* B5 */, 1 /* Letter */}) {
        if (const auto paper = standardPaper(number)) {
            list.append(*paper);
        }
    }
    return list;
}

std::optional<PaperEntry> PdfPrintBackend::defaultPaper(const QString&) const {
    return standardPaper(kPaperA4);
}

DeviceInfo PdfPrintBackend::deviceInfo(const QString&) const {
    return DeviceInfo{m_dpi, m_dpi, 0, 0};
}

std::unique_ptr<PrintJob> PdfPrintBackend::beginJob(const JobRequest& request, QString* error) {
    // Only the exact name "PDF" is accepted.
    if (request.printer != printerName()) {
        if (error) {
            *error = QStringLiteral("打印机“%1”不存在").arg(request.printer);
        }
        return nullptr;
    }
    return std::make_unique<PdfJob>(request, deviceInfo(request.printer), m_filePath);
}

} // namespace hj::platform::print
