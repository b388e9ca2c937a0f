/*
 * Lets the watchdog reach the GUI thread: post queues its answer onto the application object's
 * event loop, and an installer object sets the watchdog's target for its own lifetime.
 */
#include "app/CaptureHeartbeat.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace hj::app {

bool CaptureHeartbeat::post(void (*answer)()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return false;
    }
    return QMetaObject::invokeMethod(
        app, [answer] { answer(); }, Qt::QueuedConnection);
}

CaptureHeartbeatInstalled::CaptureHeartbeatInstalled() {
    hj::capture::Watchdog::instance().setTarget(&m_heartbeat);
}

CaptureHeartbeatInstalled::~CaptureHeartbeatInstalled() {
    hj::capture::Watchdog::instance().setTarget(nullptr);
}

} // namespace hj::app
