// Apart from the delivery itself: the program decides on consent without linking the
// senders (and the TLS and zip libraries behind them).
#include "reports/delivery/ReportDelivery.h"

namespace hj::reports {

bool ReportSendConsented(const capture::TrapModuleOptions& options, int dialogType,
                         const HandlingState& state, const ReportDetails& details) {
    if ((options.EMailMethod() == 0 && options.WebMethod() == 0) || details.sendDisabled ||
        details.duplicate) {
        return false;
    }
    if (dialogType == kDialogNone) {
        return true;
    }
    return dialogType != kDialogMessageBox && !state.dialogFailed && state.painted && state.sendRequested &&
           !state.cancelled;
}

} // namespace hj::reports
