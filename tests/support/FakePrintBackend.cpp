/*
 * Implements the fake print backend: printers come from a list the test fills, and every query
 * looks a printer up by name, answering with empty or default values for unknown names. beginJob
 * hands out a FakeJob tied to the backend. When the job ends, it appends its request, drawn items
 * and outcome to the backend's job list. An error set with failNextCommit is consumed by the next
 * delivery only.
 */
#include "support/FakePrintBackend.h"

namespace hj::test {

namespace print = hj::platform::print;

// Holds a reference to its backend, so the backend must outlive every job it began.
class FakePrintBackend::FakeJob : public print::PrintJob {
public:
    FakeJob(FakePrintBackend& owner, const print::JobRequest& request, const print::DeviceInfo& info)
        : PrintJob(request, info), m_owner(owner) {}
    ~FakeJob() override { abort(); }

protected:
    // A pending commit error is consumed here: the job is recorded as not committed and delivery
    // fails.
    bool deliver(QString* error) override {
        if (!m_owner.m_commitError.isEmpty()) {
            if (error) {
                *error = m_owner.m_commitError;
            }
            // Clearing the message makes the failure one-shot; the next job commits normally.
            m_owner.m_commitError.clear();
            record(false);
            return false;
        }
        record(true);
        return true;
    }
    void aborted() override { record(false); }

private:
    // Jobs land in the owner's list in the order they end, not the order they began.
    void record(bool committed) { m_owner.m_jobs.push_back(Job{request(), recording().items(), committed}); }
    FakePrintBackend& m_owner;
};

// Keeps the order of jobs(), dropping failed and aborted ones.
std::vector<FakePrintBackend::Job> FakePrintBackend::committedJobs() const {
    std::vector<Job> list;
    for (const Job& j : m_jobs) {
        if (j.committed) {
            list.push_back(j);
        }
    }
    return list;
}

// Linear search with first match, so a name added twice answers with the first printer. The
// returned pointer is invalidated by a later addPrinter.
const FakePrintBackend::Printer* FakePrintBackend::find(const QString& name) const {
    for (const Printer& p : m_printers) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

QStringList FakePrintBackend::printers() const {
    QStringList names;
    for (const Printer& p : m_printers) {
        names.append(p.name);
    }
    return names;
}

QList<print::PaperEntry> FakePrintBackend::papers(const QString& printer) const {
    const Printer* p = find(printer);
    return p ? p->papers : QList<print::PaperEntry>{};
}

std::optional<print::PaperEntry> FakePrintBackend::defaultPaper(const QString& printer) const {
    const Printer* p = find(printer);
    return p ? p->defaultPaper : std::nullopt;
}

print::DeviceInfo FakePrintBackend::deviceInfo(const QString& printer) const {
    const Printer* p = find(printer);
    return p ? p->info : print::DeviceInfo{};
}

// An unknown printer yields a message and no job, and is not counted in beginCount().
std::unique_ptr<print::PrintJob> FakePrintBackend::beginJob(const print::JobRequest& request,
                                                            QString* error) {
    const Printer* p = find(request.printer);
    if (!p) {
        if (error) {
            *error = QStringLiteral("打印机“%1”不存在").arg(request.printer);
        }
        return nullptr;
    }
    ++m_begun;
    return std::make_unique<FakeJob>(*this, request, p->info);
}

} // namespace hj::test
