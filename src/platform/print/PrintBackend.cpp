/*
 * Provides the paper numbering helpers, copy clamping and the PrintJob lifecycle shared by the
 * backends. Sizes become PaperEntry values in 0.1 mm, rounded to the nearest tenth. A PrintJob
 * moves once from Open to either Committed or Aborted. runPrintJob ties together backend.beginJob,
 * the DrawPage callback and commit or abort.
 */
#include "platform/print/PrintBackend.h"

#include <QPageSize>
#include <algorithm>
#include <cmath>

namespace hj::platform::print {

std::optional<PaperEntry> standardPaper(int number) {
    const QPageSize::PageSizeId id = QPageSize::id(number);
    // The number must map to a Qt id and back to itself; 9 gives A4 and A4 gives 9 again.
    if (id == QPageSize::Custom || QPageSize::windowsId(id) != number) {
        return std::nullopt;
    }
    const QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
    // Example: A4 is 210×297 mm, stored as 2100×2970.
    return PaperEntry{number, QPageSize::name(id),
                      QSize(int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)))};
}

PaperEntry userPaper(const QSize& size) {
    // Tenths to one decimal place, for example 2410 becomes "241.0".
    const auto mm = [](int tenths) { return QString::number(tenths / 10.0, 'f', 1); };
    return PaperEntry{kPaperUser, QStringLiteral("模版纸张 %1x%2mm").arg(mm(size.width()), mm(size.height())),
                      size};
}

QList<PaperEntry> numberedPapers(const QList<QPageSize>& sizes) {
    QList<PaperEntry> list;
    QList<int> numbers;
    // Sizes without a usable Windows id, including ids of 256 and up, get 257, 258 and so on in
    // list order.
    int next = kPaperUser + 1;
    for (const QPageSize& size : sizes) {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        int number = size.windowsId();
        if (number <= 0 || number >= kPaperUser) {
            number = next++;
        } else if (numbers.contains(number)) {
            continue; // another name of a paper already listed (AnsiA is Letter)
        }
        numbers.append(number);
        list.append(PaperEntry{number, size.name(),
                               QSize(int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)))});
    }
    return list;
}

int clampCopies(int copies) {
    return std::clamp(copies, 1, 999);
}

PrintJob::PrintJob(const JobRequest& request, const DeviceInfo& info)
    : m_request(request), m_info(info), m_canvas(info.dpiX, info.dpiY) {
    m_request.copies = clampCopies(m_request.copies);
}

PrintJob::~PrintJob() {
    // Only the most derived class can hear of it; here the page is simply dropped.
    m_state = State::Aborted;
}

bool PrintJob::commit(QString* error) {
    // A second commit, or a commit after abort, fails with a message and never calls deliver
    // again.
    if (m_state != State::Open) {
        if (error) {
            *error = QStringLiteral("打印作业已经结束");
        }
        return false;
    }
    // The state changes before delivery, so a failed delivery still counts as committed and cannot
    // be retried.
    m_state = State::Committed;
    return deliver(error);
}

void PrintJob::abort() {
    // Aborting after a commit or a second abort does nothing, so aborted() is called at most once.
    if (m_state == State::Open) {
        m_state = State::Aborted;
        aborted();
    }
}

PrintBackend::~PrintBackend() = default;

bool runPrintJob(PrintBackend& backend, const JobRequest& request, const DrawPage& draw, QString* error) {
    std::unique_ptr<PrintJob> job = backend.beginJob(request, error);
    if (!job) {
        return false;
    }
    bool drawn = false;
    try {
        // The drawing runs on the job's recording canvas; if it returns false, its own message is
        // left in error.
        drawn = draw(job->canvas(), job->deviceInfo(), error);
    } catch (...) {
        job->abort();
        throw;
    }
    if (!drawn) {
        job->abort();
        return false;
    }
    // Returns deliver's result, so a printer refusal reaches the caller with its message.
    return job->commit(error);
}

} // namespace hj::platform::print
