#pragma once

#include "capture/WindowSystem.h"
#include "reports/SystemFacts.h"

#include <QList>
#include <QObject>
#include <chrono>
#include <functional>
#include <mutex>

class QScreen;

namespace hj::app {

// The capture layer's window system on Qt: top-level widgets, the clipboard and message
// boxes, always touched on the GUI thread. Calls from other threads (the capture layer's
// handling thread) are queued to the GUI thread; they wait at most pickupTimeout for the
// GUI thread to take the call up (a hung GUI thread gives the empty answer) and then for
// the call to finish (a message box waits for the user).
//
// It also tells the report what only the program knows: the screen, the default printer
// and the focused window and control (hj::reports::installProgramFacts). These are kept
// up to date on the GUI thread as they change (screens, focus, the focused control's text,
// the active window's title; the printer when refreshPrinter is called) and read from that
// copy, so a handling thread never waits for the GUI thread for them: after a fault of the
// GUI thread the report still has them.
//
// Create it on the GUI thread once QApplication exists, install it with
// hj::capture::installWindowSystem, and install nullptr before it is destroyed.
class CaptureWindowSystem : public QObject,
                            public hj::capture::WindowSystem,
                            public hj::reports::ProgramFacts {
    Q_OBJECT
public:
    explicit CaptureWindowSystem(QObject* parent = nullptr);
    ~CaptureWindowSystem() override;

    std::vector<hj::capture::TopLevelWindow> topLevelWindows() override;
    bool setClipboardText(const std::string& text) override;
    hj::capture::MessageBoxResult showMessageBox(const hj::capture::MessageBoxRequest& request) override;
    bool isGuiThread() const override;
    // Queued to this object's thread (the GUI thread).
    bool postToGuiThread(std::function<void()> work) override;

    hj::reports::DisplayFacts display() override;
    hj::reports::ActiveControlFacts activeControls() override;

    void setPickupTimeout(std::chrono::milliseconds timeout) { m_pickupTimeout = timeout; }
    pid_t guiThreadId() const override { return m_guiThread; }

    // Reads the default printer again (a query of the print system, on the GUI thread):
    // once the window is drawn, and when the program becomes active again (at most once a
    // minute).
    void refreshPrinter();

protected:
    // Shows the box and returns the answer; runs on the GUI thread.
    virtual hj::capture::MessageBoxResult execMessageBox(const hj::capture::MessageBoxRequest& request);

private:
    // Runs `work` on the GUI thread and waits for it (capture::HandOver); false when the
    // GUI thread did not take it up within the pickup time-out (then it never runs).
    bool runOnGuiThread(const std::function<void()>& work);

    void refreshDisplay();
    void refreshControls();
    void watchScreen(QScreen* screen);

    std::chrono::milliseconds m_pickupTimeout{5000};
    pid_t m_guiThread = 0;
    // The facts as last seen; the handling thread gives up on a lock held too long.
    mutable std::timed_mutex m_factsLock;
    hj::reports::DisplayFacts m_display;
    hj::reports::ActiveControlFacts m_controls;
    QMetaObject::Connection m_textWatch;
    QMetaObject::Connection m_titleWatch;
    QList<QMetaObject::Connection> m_screenWatch;
    qint64 m_printerReadAt = -1; // ms of the steady clock
};

} // namespace hj::app
