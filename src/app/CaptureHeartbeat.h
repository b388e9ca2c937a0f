#pragma once

#include "capture/Watchdog.h"

namespace hj::app {

// The watchdog's heartbeat on Qt: a queued call to the application object, which the GUI
// thread runs when it gets back to its event loop. Without an application object there
// is nothing to post to.
class CaptureHeartbeat : public hj::capture::HeartbeatTarget {
public:
    bool post(void (*answer)()) override;
};

// Installs a heartbeat for the life of the application object: the watchdog watches the
// GUI thread from its creation to its end.
class CaptureHeartbeatInstalled {
public:
    CaptureHeartbeatInstalled();
    ~CaptureHeartbeatInstalled();
    CaptureHeartbeatInstalled(const CaptureHeartbeatInstalled&) = delete;
    CaptureHeartbeatInstalled& operator=(const CaptureHeartbeatInstalled&) = delete;

private:
    CaptureHeartbeat m_heartbeat;
};

} // namespace hj::app
