#pragma once

#include "reports/DialogModel.h"

#include <string_view>

namespace hj::reports {

// What the exception dialogs show, read back from a stored report text (the boxed report
// of ReportText.h, as the log keeps it): the message (row 2.6), the text itself for the
// General page and for sending, the call stack groups (thread header rows, then their
// entries), the module and process rows, the assembler and CPU parts. The handling and the
// reporter program both show the dialogs from the stored text, so they show the same.
// Pure: a damaged or foreign text gives empty parts, never a failure.
ReportDetails DetailsOfReport(std::string_view reportText);

} // namespace hj::reports
