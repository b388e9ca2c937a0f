/*
 * Runs the exception dialogs and the send window on the GUI thread through
 * capture::RunOnGuiThread. Each call gives the pickup limit and no limit on the run itself.
 * SendWindows keeps the one open send dialog between openSendWindow and closeSendWindow, which the
 * destructor also calls.
 */
#include "reports/ui/DialogHandOver.h"

#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/SendDialog.h"

namespace hj::reports::ui {

capture::HandOverResult ShowDialogsOnGuiThread(ExceptionDialogModel& model, bool dialogsPossible,
                                               std::chrono::milliseconds pickup,
                                               const std::function<void()>& beforeDialogs) {
    // The lambda captures the model and beforeDialogs by reference, so both must live until it has
    // run.
    return capture::RunOnGuiThread(
        [&model, dialogsPossible, &beforeDialogs] {
            if (beforeDialogs) {
                beforeDialogs();
            }
            if (dialogsPossible) {
                ShowExceptionDialogs(model);
            }
        },
        {pickup, std::chrono::milliseconds::max()});
}

capture::HandOverResult ShowReproduceRequestOnGuiThread(ExceptionDialogModel& model, bool dialogsPossible,
                                                        std::chrono::milliseconds pickup) {
    return capture::RunOnGuiThread(
        [&model, dialogsPossible] { ShowReproduceRequest(model, dialogsPossible); },
        {pickup, std::chrono::milliseconds::max()});
}

SendWindows::~SendWindows() {
    closeSendWindow();
}

SendProgressView* SendWindows::openSendWindow(const capture::TrapModuleOptions& options, bool wanted) {
    // Any window still open is closed first, so at most one is kept. An unwanted window still
    // closes the old one and then gives null.
    closeSendWindow();
    if (!wanted) {
        return nullptr;
    }
    // The dialog stays null when the GUI thread does not take the call up within m_pickup, and
    // then null is returned.
    SendDialog* dialog = nullptr;
    capture::RunOnGuiThread(
        [&] {
            dialog = new SendDialog(options, m_centred);
            dialog->show();
        },
        {m_pickup, std::chrono::milliseconds::max()});
    m_dialog = dialog;
    return dialog;
}

void SendWindows::closeSendWindow() {
    if (m_dialog != nullptr) {
        // From any thread: the window closes and goes on its own thread; calls still
        // queued for it are dropped with it.
        m_dialog->closeView();
        m_dialog->deleteLater();
        // Clearing the pointer makes a second close, or the destructor after a close, do nothing.
        m_dialog = nullptr;
    }
}

} // namespace hj::reports::ui
