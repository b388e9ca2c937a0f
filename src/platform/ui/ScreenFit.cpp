#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace hj::platform::ui {

namespace {

const char* const kFramePending = "hjFramePending";

QMargins ownFrame(const QWidget* w) {
    const QWindow* handle = w->windowHandle();
    return handle && handle->isVisible() ? handle->frameMargins() : QMargins();
}

QSize frameSize(const QMargins& m) {
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

bool placedByUs(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool && type != Qt::Sheet) {
        return false;
    }
    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// Whether the program has given the window its place: a dialog centres itself over its
// parent as it is shown; any other window is placed by the window manager unless moved.
bool placedByProgram(const QWidget* w) {
    return qobject_cast<const QDialog*>(w) != nullptr || w->testAttribute(Qt::WA_Moved);
}

// `placed`: the window has its place (given by the program, or by the window manager
// once framed); otherwise only its size is fitted and the window manager places it.
void fit(QWidget* w, const QMargins& frame, bool placed) {
    const QScreen* screen = w->screen();
    if (!screen || !placedByUs(w)) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect client = w->geometry();
    const QRect outer = client.marginsAdded(frame);
    const bool fits =
        placed ? area.contains(outer) : outer.width() <= area.width() && outer.height() <= area.height();
    if (fits) {
        return;
    }
    const QRect fitted = fitClientRect(client, frame, area, w->minimumSize());
    if (fitted.size() != client.size()) {
        w->resize(fitted.size());
    }
    if (placed) {
        // move() places the frame's corner.
        w->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
    }
}

} // namespace

QWidget* shownDialogParent(QWidget* parent) {
    const auto shown = [](const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); };
    if (parent && shown(parent->window())) {
        return parent;
    }
    if (QWidget* active = QApplication::activeWindow(); shown(active)) {
        return active;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(top) && shown(top)) {
            return top;
        }
    }
    return nullptr;
}

QMargins frameMarginsOf(const QWidget* window) {
    const QMargins own = ownFrame(window);
    if (!own.isNull()) {
        return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible()) {
            const QMargins m = ownFrame(other);
            if (!m.isNull()) {
                return m;
            }
        }
    }
    return {};
}

QRect fitClientRect(const QRect& client, const QMargins& frame, const QRect& area, const QSize& minimum) {
    const QSize room = (area.size() - frameSize(frame)).expandedTo(QSize(0, 0));
    const QSize size = client.size().boundedTo(room).expandedTo(minimum.boundedTo(client.size()));
    const QSize outer = size + frameSize(frame);
    int x = client.left() - frame.left();
    int y = client.top() - frame.top();
    x = std::max(area.left(), std::min(x, area.left() + area.width() - outer.width()));
    y = std::max(area.top(), std::min(y, area.top() + area.height() - outer.height()));
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

QRect centredClientRect(const QSize& size, const QMargins& frame, const QRect& area) {
    const QSize room = (area.size() - frameSize(frame)).expandedTo(QSize(0, 0));
    const QSize fitted = size.boundedTo(room);
    const QSize outer = fitted + frameSize(frame);
    const int x = area.left() + std::max(0, (area.width() - outer.width()) / 2) + frame.left();
    const int y = area.top() + std::max(0, (area.height() - outer.height()) / 2) + frame.top();
    return QRect(QPoint(x, y), fitted);
}

void ScreenFit::install(QApplication& app) {
    app.installEventFilter(new ScreenFit(&app));
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        // The window's own Show comes once the widget has handled its Show (a dialog has
        // centred itself over its parent there) and before the window reaches the screen:
        // a window that would still cross the work area is placed with the frame the
        // window manager is likely to give it. Acting on the widget's Show instead would
        // come first and move a dialog at 0,0 into the corner, where it would stay.
        auto* handle = qobject_cast<QWindow*>(watched);
        if (handle && handle->isTopLevel()) {
            if (QWidget* w = QWidget::find(handle->winId()); w && w->isWindow() && placedByUs(w)) {
                fit(w, frameMarginsOf(w), placedByProgram(w));
                handle->setProperty(kFramePending, true);
            }
        }
    } else if (event->type() == QEvent::Expose) {
        // The first time it shows on the screen the window manager has framed it: its
        // own frame decides.
        auto* handle = qobject_cast<QWindow*>(watched);
        if (handle && handle->isExposed() && handle->property(kFramePending).toBool()) {
            handle->setProperty(kFramePending, false);
            if (QWidget* w = QWidget::find(handle->winId())) {
                fit(w, handle->frameMargins(), true);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hj::platform::ui
