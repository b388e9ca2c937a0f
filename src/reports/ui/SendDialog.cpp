/*
 * Builds the send window as a picture beside a bold step text and a progress bar. It implements
 * the progress-view calls by forwarding each one to the window's thread. ShowSendDialog creates
 * the window, shows it without making it modal, and hands ownership to the caller, who later ends
 * it through closeView.
 */
#include "reports/ui/SendDialog.h"

#include "reports/ui/DialogPictures.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

namespace hj::reports::ui {

namespace {
constexpr int kSendText = 110;

// Runs `work` on the window's thread: directly there, queued from other threads (and
// dropped if the window is gone by then).
template <typename Work> void onWindowThread(QObject* window, Work work) {
    if (QThread::currentThread() == window->thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(window, work, Qt::QueuedConnection);
    }
}
} // namespace

SendDialog::SendDialog(const capture::TrapModuleOptions& options, bool centred, QWidget* parent)
    : TrapDialog(parent) {
    setObjectName(QStringLiteral("SendDialog"));
    setWindowTitle(QString::fromStdString(options.GetCustomizedExpandedText(kSendText)));
    setTopMost((options.DialogOptions() & dialogflag::TopMost) != 0);
    if (!centred) {
        // When not centred, this is the corner window: it appears without taking the focus from
        // the user's work.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 12, 12);
    grid->setHorizontalSpacing(12);
    auto* picture = new QLabel;
    picture->setPixmap(sendPicture());
    grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    m_step = new QLabel;
    QFont bold = m_step->font();
    bold.setBold(true);
    m_step->setFont(bold);
    m_step->setTextFormat(Qt::PlainText);
    m_step->setMinimumWidth(300);
    grid->addWidget(m_step, 0, 1);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    grid->addWidget(m_bar, 1, 1);
    // The size is fixed to the layout's hint, so the window does not grow when a longer step text
    // arrives later.
    setFixedSize(sizeHint());
    setPlacement(centred ? Placement::Centred : Placement::BottomRight);
}

void SendDialog::showText(const std::string& text) {
    // The text is converted before queuing, so the lambda holds its own copy and the caller's
    // string may go away.
    const QString q = QString::fromStdString(text);
    onWindowThread(this, [this, q] { m_step->setText(q); });
}

void SendDialog::showPosition(int percent) {
    onWindowThread(this, [this, percent] { setPosition(percent); });
}

void SendDialog::setPosition(int percent) {
    // Example: with the bar at 40, a call with 30 is ignored and a call with 150 sets 100;
    // negative values never pass the test.
    if (percent > m_bar->value()) {
        m_bar->setValue(std::min(percent, 100));
    }
}

void SendDialog::closeView() {
    // accept() goes through TrapDialog::done, which stops the dialog's timers.
    onWindowThread(this, [this] { accept(); });
}

std::unique_ptr<SendDialog> ShowSendDialog(const capture::TrapModuleOptions& options, HandlingState& state,
                                           bool dialogsPossible, bool centred) {
    if (!SendProgress::wanted(options, state, dialogsPossible)) {
        state.painted = true;
        return nullptr;
    }
    auto dialog = std::make_unique<SendDialog>(options, centred);
    dialog->show();
    return dialog;
}

} // namespace hj::reports::ui
