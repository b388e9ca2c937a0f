#include "app/CaptureApplication.h"

#include "capture/Dispatcher.h"
#include "capture/RaiseHooks.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <exception>

namespace hj::app {

namespace {

// The one handler that catches what event handlers let through; registered as the
// framework's last-chance handler, so that a throw only it catches is reported at once.
__attribute__((noinline)) bool notifyGuarded(QApplication* app, QObject* receiver, QEvent* event) {
    try {
        return app->QApplication::notify(receiver, event);
    } catch (...) {
        hj::capture::ExceptionManager(std::current_exception(), 0, 1);
        return false;
    }
}

} // namespace

CaptureApplication::CaptureApplication(int& argc, char** argv) : QApplication(argc, argv) {
    hj::capture::registerLastChanceHandler(reinterpret_cast<const void*>(&notifyGuarded));
    hj::capture::setMainThreadPump(&CaptureApplication::pump);
}

CaptureApplication::~CaptureApplication() {
    hj::capture::setMainThreadPump(nullptr);
}

bool CaptureApplication::insideModalDialog(const QObject* receiver) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || receiver == nullptr) {
        return false;
    }
    // Clicks and keys reach a top-level window first, which is no child of its widget:
    // the window stands for the widget it shows (the dialog, or a popup of one of its
    // controls); a window that shows no widget belongs to no dialog.
    if (receiver->isWindowType()) {
        const QWidget* shown = nullptr;
        for (const QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == receiver) {
                shown = top;
                break;
            }
        }
        if (shown == nullptr) {
            return false;
        }
        receiver = shown;
    }
    for (const QObject* o = receiver; o != nullptr; o = o->parent()) {
        if (o == modal) {
            return true;
        }
    }
    return false;
}

bool CaptureApplication::isInputEvent(int type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

bool CaptureApplication::heldBackWhileHandling(int type) {
    return isInputEvent(type) || type == QEvent::Timer || type == QEvent::SockAct || type == QEvent::Quit;
}

bool CaptureApplication::notify(QObject* receiver, QEvent* event) {
    if (hj::capture::mainThreadWaiting() && hj::capture::isMainThread() &&
        heldBackWhileHandling(event->type()) && !insideModalDialog(receiver)) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
            QApplication::beep();
        }
        return true;
    }
    return notifyGuarded(this, receiver, event);
}

void CaptureApplication::pump() {
    // Timers and sockets are left for later; input that still arrives is dropped by notify.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                        QEventLoop::X11ExcludeTimers,
                                    5);
}

} // namespace hj::app
