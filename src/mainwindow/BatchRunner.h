#pragma once

#include "mainwindow/pages/BillPage.h"
#include "records/BatchRun.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace hj::mainwindow {

// The batch run of the main window ("批打"), whatever page prints it: the run model, the
// page's batch spin edit and button, the step after each printed bill and the end of the
// run. Auto-continue is a queued loop: the next row starts from the event loop once the
// print before it has returned, so a run of any length keeps the stack flat, and the
// clerk's "结束批打" is seen between two bills. The pages call in from their print flows;
// the main window follows activeChanged (look-up buttons, page switching).
class BatchRunner : public QObject {
    Q_OBJECT
public:
    explicit BatchRunner(QWidget* dialogParent);
    ~BatchRunner() override;

    bool isActive() const { return m_run != nullptr; }
    bool isActiveOn(const pages::BillPage* page) const { return m_run && m_page == page; }
    const hj::records::BatchRun* run() const { return m_run.get(); }
    pages::BillPage* page() const { return m_page; }

    // BtnTskStartClick, the main window's half: checks the range against the rows (a bad
    // range is refused with "输入的序号有误！" before anything starts), shows the page's
    // spin edit over the range, loads the first row and relabels the batch button. The
    // rows are copied; `path` is the task file they came from. False when nothing started.
    bool start(pages::BillPage* page, const QString& path, const QList<hj::records::TaskRow>& rows,
               const QString& startText, const QString& endText, bool autoContinue);

    // The batch step of a print flow: the row at the position was printed. Loads the next
    // row (queuing its print when auto-continue is on) or ends the run after the last.
    void printed(pages::BillPage* page);
    // The batch spin edit moved (SeXxxTskChange): loads the row of the new position.
    void positionChanged(pages::BillPage* page, int position);
    // EndBatchRun: restores the page and, when rows were printed, asks whether to remove
    // them from the task file.
    void end();
    // The main window has closed: a next bill that auto-continue queued does not print.
    void windowClosed() { stopChain(); }

    // A print job of the page runs: its print button is disabled for as long.
    class JobScope {
    public:
        JobScope(BatchRunner* runner, pages::BillPage* page);
        ~JobScope();
        JobScope(const JobScope&) = delete;
        JobScope& operator=(const JobScope&) = delete;

    private:
        BatchRunner* m_runner;
        QPointer<pages::BillPage> m_page;
    };

signals:
    void activeChanged(bool active);

private:
    void continueRun();
    bool loadCurrent();
    void stopChain();
    void updateButtons();
    void message(const QString& text) const;

    QWidget* m_parent;
    std::unique_ptr<hj::records::BatchRun> m_run;
    QPointer<pages::BillPage> m_page;
    bool m_chain = false;   // a queued print is pending or running
    int m_jobs = 0;         // print jobs running (JobScope)
    bool m_loading = false; // the spin edit is being set by the run itself
};

} // namespace hj::mainwindow
