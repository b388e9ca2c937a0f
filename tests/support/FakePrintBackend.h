#pragma once

#include "platform/print/PrintBackend.h"

#include <vector>

namespace hj::test {

// A print backend with printers set up by the test. Jobs record on a RecordingCanvas;
// every job that ended (committed or aborted) is kept with its request and items.
class FakePrintBackend : public hj::platform::print::PrintBackend {
public:
    struct Printer {
        QString name;
        QList<hj::platform::print::PaperEntry> papers;
        std::optional<hj::platform::print::PaperEntry> defaultPaper;
        hj::platform::print::DeviceInfo info{254, 254, 0, 0};
    };
    struct Job {
        hj::platform::print::JobRequest request;
        std::vector<hj::platform::print::DrawnItem> items;
        bool committed = false;
    };

    void addPrinter(const Printer& printer) { m_printers.push_back(printer); }
    void setDefaultPrinter(const QString& name) { m_default = name; }
    // The next commit fails with this message (once).
    void failNextCommit(const QString& message) { m_commitError = message; }

    const std::vector<Job>& jobs() const { return m_jobs; }
    std::vector<Job> committedJobs() const;
    int beginCount() const { return m_begun; }

    QStringList printers() const override;
    QString defaultPrinter() const override { return m_default; }
    QList<hj::platform::print::PaperEntry> papers(const QString& printer) const override;
    std::optional<hj::platform::print::PaperEntry> defaultPaper(const QString& printer) const override;
    hj::platform::print::DeviceInfo deviceInfo(const QString& printer) const override;
    std::unique_ptr<hj::platform::print::PrintJob> beginJob(const hj::platform::print::JobRequest& request,
                                                            QString* error) override;

private:
    class FakeJob;
    const Printer* find(const QString& name) const;

    std::vector<Printer> m_printers;
    QString m_default;
    QString m_commitError;
    std::vector<Job> m_jobs;
    int m_begun = 0;
};

} // namespace hj::test
