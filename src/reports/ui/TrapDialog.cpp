/*
 * Implements the shared dialog base with two timers and an application-wide event filter. A tick
 * timer counts auto-close seconds, a 10 ms keeper timer pulls the dialog back to the front, and
 * the filter resets the count on user input. Showing the dialog places it, starts the timers and
 * schedules a one-shot paint check. done() stops the timers and calls finish only on its first
 * call.
 */
#include "reports/ui/TrapDialog.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QShowEvent>

namespace hj::reports::ui {

namespace {
// Read in the constructor, so a new tick length applies only to dialogs made afterwards.
int s_tickInterval = 1000;
// Long enough for a slow X server to map a large dialog; a desktop that cannot show
// windows at all is found out after it.
int s_paintGrace = 3000;
constexpr int kKeeperInterval = 10;
} // namespace

TrapDialog::TrapDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Windows that existed before this dialog are remembered, so the keeper never pulls the focus
    // away from them.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        m_windowsBefore.append(w);
    }
    m_tick.setInterval(s_tickInterval);
    connect(&m_tick, &QTimer::timeout, this, &TrapDialog::autoCloseTick);
    m_keeper.setInterval(kKeeperInterval);
    connect(&m_keeper, &QTimer::timeout, this, &TrapDialog::keepInFront);
    // Filtering the whole application also catches presses on the dialog's child widgets, which
    // the dialog's own event handler would miss.
    qApp->installEventFilter(this);
}

TrapDialog::~TrapDialog() = default;

void TrapDialog::setTickInterval(int milliseconds) {
    s_tickInterval = milliseconds;
}

void TrapDialog::setPaintGrace(int milliseconds) {
    s_paintGrace = milliseconds;
}

void TrapDialog::setAutoCloseSeconds(int seconds) {
    m_autoCloseSeconds = seconds;
    m_autoCloseCount = 0;
    // If the dialog is not visible yet, showEvent starts the tick later.
    if (seconds > 0 && isVisible()) {
        m_tick.start();
    } else if (seconds <= 0) {
        m_tick.stop();
    }
}

void TrapDialog::autoCloseTick() {
    if (m_autoCloseSeconds <= 0 || m_finished) {
        return;
    }
    if (++m_autoCloseCount >= m_autoCloseSeconds) {
        // Example: with 3 seconds and one tick per second, the dialog closes on the third tick;
        // close() on a QDialog reaches reject().
        close();
    }
}

void TrapDialog::setTopMost(bool on) {
    if (topMost() == on) {
        return;
    }
    const bool wasVisible = isVisible();
    // Changing window flags hides a visible window, so it is shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        show();
    }
}

bool TrapDialog::topMost() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

QRect TrapDialog::workArea() {
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow()) {
        screen = active->screen();
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    // Without any screen, a 1024 x 768 area is assumed.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TrapDialog::centreInWorkArea() {
    const QRect area = workArea();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void TrapDialog::setPlacement(Placement placement) {
    m_placement = placement;
    place();
}

void TrapDialog::place() {
    switch (m_placement) {
    case Placement::Centred:
        centreInWorkArea();
        break;
    case Placement::BottomRight: {
        QRect frame = frameGeometry();
        frame.moveBottomRight(workArea().bottomRight());
        move(frame.topLeft());
        break;
    }
    case Placement::Kept:
        break;
    }
}

bool TrapDialog::event(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        m_painted = true;
    }
    return QDialog::event(event);
}

bool TrapDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
            m_autoCloseCount = 0;
        }
        break;
    default:
        break;
    }
    // The event is only observed, never consumed.
    return QDialog::eventFilter(watched, event);
}

void TrapDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows caused by the window system, such as a restore, neither re-place the dialog nor
    // restart its timers.
    if (event->spontaneous()) {
        return;
    }
    place(); // the frame is known now
    m_autoCloseCount = 0;
    if (m_autoCloseSeconds > 0) {
        m_tick.start();
    }
    m_keeper.start();
    // The watch starts only now that the dialog is shown: a dialog that is merely slow to
    // come up is never taken for one that cannot be painted.
    QTimer::singleShot(s_paintGrace, this, &TrapDialog::paintCheck);
}

void TrapDialog::paintCheck() {
    if (!m_painted && isVisible() && !m_finished) {
        // Set before reject, so finish and callers can tell this ending apart from a user's
        // cancel.
        m_closedUnpainted = true;
        reject();
    }
}

void TrapDialog::keepInFront() {
    if (topMost() || isActiveWindow()) {
        return;
    }
    QWidget* active = QApplication::activeWindow();
    // isAncestorOf stops at window borders, so the loop below also spares separate windows
    // parented to this dialog, such as its message boxes.
    if (!active || active == this || isAncestorOf(active) || m_windowsBefore.contains(active)) {
        return;
    }
    for (QWidget* p = active->parentWidget(); p; p = p->parentWidget()) {
        if (p == this) {
            return;
        }
    }
    raise();
    activateWindow();
}

void TrapDialog::done(int result) {
    // This guard lets finish run only once, though QDialog::done still runs on every call.
    if (!m_finished) {
        m_finished = true;
        m_tick.stop();
        m_keeper.stop();
        finish(result);
    }
    QDialog::done(result);
}

} // namespace hj::reports::ui
