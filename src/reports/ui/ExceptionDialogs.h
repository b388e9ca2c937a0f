#pragma once

#include "reports/DialogModel.h"

#include <functional>

namespace hj::reports::ui {

class TrapDialog;

// The exception dialogs as the handling of an exception runs them, on the GUI thread.

// Shows the dialog of the handling's type: the detailed dialog, the short one, or a
// message box with the exception's message (which sets the type to none). Beeps first
// when asked, unless it is the message box. When the user asked to terminate or restart,
// the program's notification may veto it, and the dialog shows again. A dialog that never
// reached the screen is recorded as the library's error "Cannot show the DialogBox
// window.", sets the type to none and marks the handling's dialogs as failed. The active
// window gets the focus back at the end. `fromLink`: the detailed dialog follows the
// short dialog's link and opens expanded.
void ShowExceptionDialog(ExceptionDialogModel& model, bool beep, bool fromLink = false);
// What the central handler does with it: beeps once, then shows dialogs while the type
// stays set (the short dialog's link leads on to the detailed dialog). The handling starts
// with sending requested where the dialog offers it.
void ShowExceptionDialogs(ExceptionDialogModel& model);
// Asks for the steps to reproduce when the options ask for it, dialogs are possible, the
// report is no duplicate and no dialog failed; true when it was shown.
bool ShowReproduceRequest(ExceptionDialogModel& model, bool dialogsPossible);

// Runs a dialog modally and returns its result; tests replace it to work the dialog.
// Returns the previous runner. An empty function restores exec().
using DialogRunner = std::function<int(TrapDialog& dialog)>;
DialogRunner setDialogRunner(DialogRunner runner);

} // namespace hj::reports::ui
