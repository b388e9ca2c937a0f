#pragma once

#include "reports/DialogModel.h"

namespace hj::reports {

// The dialogs' events as the program's, for the exception under way
// (capture::currentExceptionRecord): the help button is the custom-button event (true: a
// handler asks to close the dialog); ending or restarting at the user's request is action
// 8 of the action event, whose flag is the request (cleared: vetoed).
inline constexpr int kEndingAtUsersRequestAction = 8;
class ProgramDialogEvents : public DialogEvents {
public:
    bool customButtonClick() override;
    void terminateNotification(bool& request) override;
};

} // namespace hj::reports
