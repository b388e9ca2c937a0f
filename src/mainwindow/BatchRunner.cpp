/*
 * Drives a batch run over task rows on one bill page. start checks the range and the first row,
 * then takes ownership of the BatchRun, sets up the page's spin box and button and loads the first
 * row. printed advances after each print, and end restores the page and may remove printed rows.
 * m_chain marks a queued auto-continue print and m_jobs counts running JobScope print jobs;
 * together they decide whether the print button and spin box are enabled. loadCurrent ends the run
 * when a row cannot be loaded, so callers read isActive afterwards.
 */
#include "mainwindow/BatchRunner.h"

#include "mainwindow/TaskBinding.h"
#include "mainwindow/pages/BillPage.h"
#include "platform/ui/MessageBox.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace hj::mainwindow {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;
using hj::records::BatchRun;

namespace {
const QString kSaveCaption = QStringLiteral("批打保存(&S)");
const QString kEndCaption = QStringLiteral("结束批打(&E)");
} // namespace

BatchRunner::BatchRunner(QWidget* dialogParent) : QObject(dialogParent), m_parent(dialogParent) {}

BatchRunner::~BatchRunner() = default;

void BatchRunner::message(const QString& text) const {
    showMessage(text, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, m_parent);
}

bool BatchRunner::start(pages::BillPage* page, const QString& path, const QList<hj::records::TaskRow>& rows,
                        const QString& startText, const QString& endText, bool autoContinue) {
    // One run at a time; a page without a task binding or spin box cannot host one.
    if (m_run || !page || !page->taskBinding() || !page->taskSpin()) {
        return false;
    }
    const std::optional<BatchRun::Range> range =
        BatchRun::CheckStartEnd(startText, endText, int(rows.size()));
    if (!range) {
        message(BatchRun::badRangeMessage());
        return false;
    }
    // Held locally until the first row passes, so a refused start leaves m_run empty and isActive
    // false.
    auto run = std::make_unique<BatchRun>(path, rows, *range, autoContinue);
    // A first row that cannot be loaded starts nothing.
    const QString why = run->currentRowProblem(page->taskBinding()->table());
    if (!why.isEmpty()) {
        message(why);
        return false;
    }
    m_run = std::move(run);
    m_page = page;
    QSpinBox* spin = page->taskSpin();
    {
        // Blocked so that setting up the range and value emits no value change while the run is
        // being set up.
        const QSignalBlocker block(spin);
        spin->setRange(1, m_run->count());
        spin->setValue(1);
        spin->setSuffix(QStringLiteral(" / %1").arg(m_run->count()));
    }
    // With a single row there is no other position to move to.
    spin->setReadOnly(m_run->count() == 1);
    spin->setVisible(true);
    if (QPushButton* button = page->taskButton()) {
        button->setText(kEndCaption);
    }
    emit activeChanged(true);
    loadCurrent();
    updateButtons();
    // loadCurrent may already have ended the run, so the result is read back rather than assumed.
    return isActive();
}

bool BatchRunner::loadCurrent() {
    const QString why = m_run->currentRowProblem(m_page->taskBinding()->table());
    if (!why.isEmpty()) {
        message(why);
        // end clears m_run and m_page, so callers must not touch the run after a false return.
        end();
        return false;
    }
    m_page->taskBinding()->load(m_run->currentRow().fields);
    return true;
}

void BatchRunner::printed(pages::BillPage* page) {
    if (!isActiveOn(page)) {
        return;
    }
    // Marked before moving on, so ending after the last row still sees anyPrinted.
    m_run->markPrinted();
    if (!m_run->hasNext()) {
        end();
        return;
    }
    // Positions are 1-based, matching the spin range 1..count set in start.
    m_run->setPosition(m_run->position() + 1);
    {
        const QSignalBlocker block(page->taskSpin());
        page->taskSpin()->setValue(m_run->position());
    }
    if (!loadCurrent()) {
        return;
    }
    if (m_run->autoContinue()) {
        // The next bill prints once this one's flow has returned to the event loop.
        m_chain = true;
        // Queued rather than called directly: printed runs inside the page's print flow, and
        // calling printBill here would nest each next print inside the one before.
        QMetaObject::invokeMethod(this, &BatchRunner::continueRun, Qt::QueuedConnection);
    }
    updateButtons();
}

void BatchRunner::continueRun() {
    // By the time the queued call arrives the run may have ended, the page been destroyed (the
    // QPointer is then null) or stopChain have cleared m_chain; then nothing prints.
    if (!m_run || !m_chain || !m_page) {
        stopChain();
        return;
    }
    pages::BillPage* page = m_page;
    // The flow takes the batch step itself, which queues the next row.
    m_chain = false;
    if (!page->printBill()) {
        // It said why; the run stays on this row for the clerk.
        stopChain();
    }
}

void BatchRunner::stopChain() {
    m_chain = false;
    updateButtons();
}

void BatchRunner::positionChanged(pages::BillPage* page, int position) {
    // A position past the row count, or one setPosition refuses, loads nothing.
    if (!isActiveOn(page) || position > m_run->count() || !m_run->setPosition(position)) {
        return;
    }
    loadCurrent();
}

void BatchRunner::updateButtons() {
    if (!m_page) {
        return;
    }
    if (QPushButton* print = m_page->printButton()) {
        // Printing by hand is allowed only with no chained print pending and no job running.
        print->setEnabled(!m_chain && m_jobs == 0);
    }
    m_page->taskSpin()->setEnabled(!m_chain);
}

void BatchRunner::end() {
    if (!m_run) {
        return;
    }
    // Moved out first so isActive is already false for activeChanged handlers and the question;
    // the local pointer keeps the run alive until removePrinted.
    const std::unique_ptr<BatchRun> run = std::move(m_run);
    pages::BillPage* page = m_page;
    m_page = nullptr;
    m_chain = false;
    if (page) {
        QSpinBox* spin = page->taskSpin();
        {
            const QSignalBlocker block(spin);
            spin->setSuffix(QString());
            spin->setRange(1, 1);
        }
        spin->setReadOnly(false);
        spin->setEnabled(true);
        spin->setVisible(false);
        if (QPushButton* button = page->taskButton()) {
            button->setText(kSaveCaption);
        }
        if (QPushButton* print = page->printButton()) {
            print->setEnabled(m_jobs == 0);
        }
    }
    emit activeChanged(false);
    // The clerk is asked only when at least one row was printed; No is the default button.
    if (!run->anyPrinted()) {
        return;
    }
    if (showMessage(BatchRun::endQuestion(), MsgIcon::Question, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No, m_parent) != QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!run->removePrinted(&error)) {
        message(QStringLiteral("已经打印过的批打数据没有删除：%1").arg(error));
    }
}

BatchRunner::JobScope::JobScope(BatchRunner* runner, pages::BillPage* page) : m_runner(runner), m_page(page) {
    if (m_runner) {
        // Every constructor increment is matched by the destructor's decrement.
        ++m_runner->m_jobs;
    }
    if (m_page && m_page->printButton()) {
        m_page->printButton()->setEnabled(false);
    }
}

BatchRunner::JobScope::~JobScope() {
    if (m_runner) {
        --m_runner->m_jobs;
    }
    if (!m_page || !m_page->printButton()) {
        return;
    }
    // The button comes back only when no other job still runs and no chained print is pending on
    // this page; a page destroyed during the job is skipped through the QPointer.
    const bool chained = m_runner && m_runner->m_chain && m_runner->isActiveOn(m_page);
    m_page->printButton()->setEnabled(!chained && (!m_runner || m_runner->m_jobs == 0));
}

} // namespace hj::mainwindow
