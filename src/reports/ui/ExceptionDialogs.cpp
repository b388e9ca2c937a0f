/*
 * Runs the exception dialogs of one handling on the GUI thread and loops on the handling state's
 * dialog type. ShowExceptionDialogs calls ShowExceptionDialog while the type stays set. Each
 * dialog resets the type unless it moved on to another one, and a vetoed terminate puts it back so
 * the same dialog shows again. A dialog that never painted records the library's error and ends
 * the loop. The reproduce request runs only when no dialog failed.
 */
#include "reports/ui/ExceptionDialogs.h"

#include "capture/LastError.h"
#include "platform/ui/MessageBox.h"
#include "reports/ui/DialogTexts.h"
#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ReproduceRequestDialog.h"
#include "reports/ui/ShortExceptionDialog.h"

#include <QApplication>
#include <QPointer>

namespace hj::reports::ui {

namespace {
// A function-local static, so the runner exists on first use from either entry point; while it is
// empty, run() falls back to exec().
DialogRunner& runner() {
    static DialogRunner r;
    return r;
}

// The dialog's result is passed on, but runDialog ignores it and judges only by whether the dialog
// painted.
int run(TrapDialog& dialog) {
    return runner() ? runner()(dialog) : dialog.exec();
}

// Runs the dialog; true when it reached the screen.
bool runDialog(TrapDialog& dialog) {
    run(dialog);
    // A dialog that painted but counts as closed unpainted is treated as never shown.
    return dialog.painted() && !dialog.closedUnpainted();
}
} // namespace

DialogRunner setDialogRunner(DialogRunner r) {
    // The current runner is moved out and returned, so a test can put it back when done.
    DialogRunner old = std::move(runner());
    runner() = std::move(r);
    return old;
}

void ShowExceptionDialog(ExceptionDialogModel& model, bool beep, bool fromLink) {
    HandlingState& state = model.state();
    state.dialogFailed = false;
    // A QPointer becomes null if that window is destroyed during the dialogs, so the final
    // activateWindow skips it.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const int type = state.dialogType;
    if (beep && type != kDialogNone && type != kDialogMessageBox) {
        QApplication::beep();
    }
    bool again = false;
    do {
        again = false;
        state.painted = false;
        switch (type) {
        case kDialogDetailed: {
            ExceptionDialog dialog(model, fromLink);
            state.painted = runDialog(dialog);
            if (state.dialogType == kDialogDetailed) {
                state.dialogType = kDialogNone; // however it was closed
            }
            break;
        }
        case kDialogShort: {
            ShortExceptionDialog dialog(model);
            state.painted = runDialog(dialog);
            if (state.dialogType == kDialogShort) {
                state.dialogType = kDialogNone; // left at detailed only by the link
            }
            break;
        }
        case kDialogMessageBox:
            platform::ui::showCaptionedMessage(qText(model, 3),
                                               QString::fromStdString(model.details().exceptionMessage),
                                               platform::ui::MsgIcon::Stop, true);
            state.painted = true;
            state.dialogType = kDialogNone;
            break;
        default:
            state.painted = true;
            break;
        }
        // terminateNotification may clear terminateRequested; when it does, the same type is
        // restored and the loop shows that dialog again.
        if (state.painted && state.terminateRequested && model.events()) {
            model.events()->terminateNotification(state.terminateRequested);
            if (!state.terminateRequested && type != kDialogMessageBox && type != kDialogNone) {
                state.dialogType = type; // vetoed: ask again
                again = true;
            }
        }
    } while (again);
    // Only reached with painted false, which the default case and the message box never leave.
    if (!state.painted) {
        capture::SetLastFaultTrapError(capture::FaultTrapErrorCode::eeShowError,
                                       "Cannot show the DialogBox window.");
        state.dialogType = kDialogNone;
        state.dialogFailed = true;
    }
    if (previous) {
        previous->activateWindow();
    }
}

void ShowExceptionDialogs(ExceptionDialogModel& model) {
    HandlingState& state = model.state();
    if (state.dialogType == kDialogNone) {
        return;
    }
    // Where the dialog offers sending, the handling starts with it requested: the short
    // dialog's second button then reads "Don't Send". Each way out of a dialog sets it.
    state.sendRequested = model.sendOffered();
    bool beep = true;
    int previousType = kDialogNone;
    while (state.dialogType != kDialogNone) {
        const int type = state.dialogType;
        // True only when a short dialog's link set the type to detailed, e.g. short, then link,
        // then the expanded detailed dialog.
        ShowExceptionDialog(model, beep, previousType == kDialogShort && type == kDialogDetailed);
        beep = false;
        previousType = type;
        if (state.dialogFailed) {
            break;
        }
    }
}

bool ShowReproduceRequest(ExceptionDialogModel& model, bool dialogsPossible) {
    if (!model.reproduceAsked() || !dialogsPossible || model.details().duplicate ||
        model.state().dialogFailed) {
        return false;
    }
    ReproduceRequestDialog dialog(model);
    // The result is ignored: true means the dialog ran, not what the user answered.
    run(dialog);
    return true;
}

} // namespace hj::reports::ui
