#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QEvent>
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

void fit(QWidget* w, const QMargins& frame) {
    const QScreen* screen = w->screen();
    if (!screen || !placedByUs(w)) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect client = w->geometry();
    if (area.contains(client.marginsAdded(frame))) {
        return;
    }
    const QRect fitted = fitClientRect(client, frame, area, w->minimumSize());
    if (fitted.size() != client.size()) {
        w->resize(fitted.size());
    }
    // move() places the frame's corner.
    w->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}

} // namespace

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
        // Sent before the window reaches the screen: placed with the frame the window
        // manager is likely to give it.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && placedByUs(w)) {
            fit(w, frameMarginsOf(w));
            if (QWindow* handle = w->windowHandle()) {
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
                fit(w, handle->frameMargins());
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hj::platform::ui
