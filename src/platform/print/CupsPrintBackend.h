#pragma once

#include "platform/print/PrintBackend.h"

namespace hj::platform::print {

// The system's printers through QPrinter on CUPS. Pages are drawn full-page (the canvas
// origin is the sheet's corner, so the physical offsets are 0), at the printer's
// resolution; papers other than the standard ones are sent as custom sizes in 0.1 mm.
// A job's page is painted into the QPrinter only on commit.
class CupsPrintBackend : public PrintBackend {
public:
    QStringList printers() const override;
    QString defaultPrinter() const override;
    QList<PaperEntry> papers(const QString& printer) const override;
    std::optional<PaperEntry> defaultPaper(const QString& printer) const override;
    DeviceInfo deviceInfo(const QString& printer) const override;
    std::unique_ptr<PrintJob> beginJob(const JobRequest& request, QString* error) override;
};

} // namespace hj::platform::print
