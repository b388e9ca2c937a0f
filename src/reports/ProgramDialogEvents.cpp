/*
 * Forwards the dialogs' help-button and end-at-user's-request notices to the program as trap
 * events, taking the answer from the event's flag.
 */
#include "reports/ProgramDialogEvents.h"

#include "capture/Events.h"

namespace hj::reports {

bool ProgramDialogEvents::customButtonClick() {
    capture::TrapEventArgs args;
    capture::RaiseEvent(capture::TrapEvent::CustomButtonClick, args);
    return args.flag;
}

void ProgramDialogEvents::terminateNotification(bool& request) {
    capture::TrapEventArgs args;
    args.action = kEndingAtUsersRequestAction;
    args.flag = request;
    capture::RaiseEvent(capture::TrapEvent::ActionNotify, args);
    // Handlers may clear the flag; what they leave becomes the request.
    request = args.flag;
}

} // namespace hj::reports
