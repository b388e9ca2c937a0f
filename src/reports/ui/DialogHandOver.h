#pragma once

#include "capture/GuiHandOver.h"
#include "reports/DialogModel.h"
#include "reports/delivery/ReportDelivery.h"

#include <chrono>
#include <functional>
#include <memory>

namespace hj::reports::ui {

class SendDialog;

// The exception dialogs of one handling (ShowExceptionDialogs), run on the GUI thread from
// whichever thread handles the exception. On the GUI thread they run at once; another
// thread hands them over (capture::HandOver) and waits up to `pickup` for the GUI thread to
// take them up, then for the user.
// NotTakenUp or NoGuiThread: nothing was shown and the handling state is as it was (no
// consent to send); the caller falls back to the reporter program, which shows the same
// dialogs from the stored report, or goes on without a dialog. The model must outlive the
// call (the wait for the user has no limit).
// `beforeDialogs` runs on the GUI thread just before them (the screenshot); without
// `dialogsPossible` nothing else does.
capture::HandOverResult ShowDialogsOnGuiThread(ExceptionDialogModel& model, bool dialogsPossible,
                                               std::chrono::milliseconds pickup = std::chrono::seconds(5),
                                               const std::function<void()>& beforeDialogs = {});
// The reproduce request (ShowReproduceRequest) on the GUI thread, handed over the same way.
capture::HandOverResult
ShowReproduceRequestOnGuiThread(ExceptionDialogModel& model, bool dialogsPossible,
                                std::chrono::milliseconds pickup = std::chrono::seconds(5));

// The send window of a delivery on the GUI thread, opened and closed from the delivering
// thread. A GUI thread that does not take the window up within `pickup` gives no window
// (the delivery goes on without one).
class SendWindows : public DeliveryWindows {
public:
    explicit SendWindows(bool centred = true, std::chrono::milliseconds pickup = std::chrono::seconds(5))
        : m_centred(centred), m_pickup(pickup) {}
    ~SendWindows() override;

    SendProgressView* openSendWindow(const capture::TrapModuleOptions& options, bool wanted) override;
    void closeSendWindow() override;

private:
    bool m_centred;
    std::chrono::milliseconds m_pickup;
    SendDialog* m_dialog = nullptr;
};

} // namespace hj::reports::ui
