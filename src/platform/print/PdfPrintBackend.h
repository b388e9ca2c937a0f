#pragma once

#include "platform/print/PrintBackend.h"

namespace hj::platform::print {

// A "printer" that writes each job as a one-page PDF file (saved atomically: a failed or
// aborted job leaves no file and keeps an older one). The standard papers are offered.
class PdfPrintBackend : public PrintBackend {
public:
    PdfPrintBackend(const QString& filePath, int dpi = 600);

    // The one printer's name.
    static QString printerName();

    QStringList printers() const override;
    QString defaultPrinter() const override;
    QList<PaperEntry> papers(const QString& printer) const override;
    std::optional<PaperEntry> defaultPaper(const QString& printer) const override;
    DeviceInfo deviceInfo(const QString& printer) const override;
    std::unique_ptr<PrintJob> beginJob(const JobRequest& request, QString* error) override;

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
    int m_dpi;
};

} // namespace hj::platform::print
