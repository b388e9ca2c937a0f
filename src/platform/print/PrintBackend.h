#pragma once

#include "platform/print/RecordingCanvas.h"

#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace hj::platform::print {

// One paper a printer offers. Numbers follow the Windows paper numbering the templates
// store ("9-A4"); papers without such a number get one from 256 up.
struct PaperEntry {
    int number = 0;
    QString name;
    QSize size; // width × height in 0.1 mm, portrait

    // The text a template stores and the paper list shows: number, "-", name.
    QString text() const { return QString::number(number) + QLatin1Char('-') + name; }
    bool operator==(const PaperEntry&) const = default;
};

// The standard papers by their Windows number: A4 is 9, A3 is 8.
constexpr int kPaperA4 = 9;
constexpr int kPaperA3 = 8;
// A standard paper by its Windows number, when there is one.
std::optional<PaperEntry> standardPaper(int number);

// 256 is the Windows number of a user-defined size. CUPS printers have no Windows-style
// forms to define one in: the template gives its own size, which goes to the printer as a
// custom size. A printer's other papers without a Windows number are numbered from 257.
constexpr int kPaperUser = 256;
// The template's own paper of `size` (0.1 mm), named so the size reads back from the name:
// "256-模版纸张 241.0x93.0mm".
PaperEntry userPaper(const QSize& size);

// A printer's papers as offered: the Windows number each page size has (a running number
// from 257 for those without one), each Windows number once.
QList<PaperEntry> numberedPapers(const QList<QPageSize>& sizes);

// What a printer's canvas is: its resolution and where its origin lies from the sheet's
// corner (the unprintable margin). Backends here draw full-page, so the offsets are 0.
struct DeviceInfo {
    int dpiX = 0;
    int dpiY = 0;
    int physOffsetX = 0;
    int physOffsetY = 0;
};

constexpr int kPortrait = 1;
constexpr int kLandscape = 2;

struct JobRequest {
    QString printer; // must be one of printers()
    PaperEntry paper;
    int orientation = kPortrait; // kPortrait or kLandscape; anything else is portrait
    int copies = 1;              // clamped to 1 … 999
    QString jobName;
};

int clampCopies(int copies);

// The page layout of a request: its paper (standard by number when the size agrees, else
// custom in 0.1 mm), its orientation and no margins.
QPageLayout pageLayoutFor(const JobRequest& request);

// One page being drawn. The layout draws on canvas(); nothing reaches the printer until
// commit(). A job destroyed without commit() is aborted, so a layout that fails or throws
// never leaves a half-filled bill in the printer.
class PrintJob {
public:
    PrintJob(const JobRequest& request, const DeviceInfo& info);
    virtual ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    Canvas& canvas() { return m_canvas; }
    const RecordingCanvas& recording() const { return m_canvas; }
    const DeviceInfo& deviceInfo() const { return m_info; }
    const JobRequest& request() const { return m_request; }

    // Sends the drawn page to the printer. False with a message when the printer refused
    // it; a job commits or aborts once.
    bool commit(QString* error);
    void abort();
    bool isCommitted() const { return m_state == State::Committed; }
    bool isAborted() const { return m_state == State::Aborted; }

protected:
    // Delivers the recorded page; called once by commit().
    virtual bool deliver(QString* error) = 0;
    // Told when the job ends without delivery.
    virtual void aborted() {}

private:
    enum class State { Open, Committed, Aborted };
    JobRequest m_request;
    DeviceInfo m_info;
    RecordingCanvas m_canvas;
    State m_state = State::Open;
};

// Printers, their papers, resolution and print jobs.
// Thread safety: GUI thread only.
class PrintBackend {
public:
    virtual ~PrintBackend();

    virtual QStringList printers() const = 0;
    // Empty when there is no printer at all.
    virtual QString defaultPrinter() const = 0;
    virtual QList<PaperEntry> papers(const QString& printer) const = 0;
    // The driver's own default paper.
    virtual std::optional<PaperEntry> defaultPaper(const QString& printer) const = 0;
    virtual DeviceInfo deviceInfo(const QString& printer) const = 0;
    // A job for one page; null with a message when the printer is unknown.
    virtual std::unique_ptr<PrintJob> beginJob(const JobRequest& request, QString* error) = 0;
};

// The drawing of one page: returns false (with a message) when it could not draw the
// whole page. It may also throw.
using DrawPage = std::function<bool(Canvas& canvas, const DeviceInfo& info, QString* error)>;

// Begins a job, runs the drawing and commits only when it returned true. A false return
// aborts the job and passes its message on; an exception aborts the job and propagates.
bool runPrintJob(PrintBackend& backend, const JobRequest& request, const DrawPage& draw, QString* error);

} // namespace hj::platform::print
