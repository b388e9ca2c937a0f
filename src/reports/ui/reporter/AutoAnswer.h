#pragma once

#include "reports/DialogModel.h"

#include <string>

namespace hj::reports::reporter {

// For tests of the reporter as a whole (the program that starts it cannot click its
// dialogs): with HJ_REPORTER_ANSWER set, every dialog is answered once it has reached the
// screen, "ok" with its OK button, "terminate" with the end (or restart) the dialog
// offers; with HJ_REPORTER_RECORD=FILE, what each dialog shows is appended to FILE
// ("dialog=", "message=", "offers=", then "group=" and "row=" lines of its call-stack page)
// and, at the end, what the reporter did ("done=" ...). Nothing changes without them.
void installAutoAnswer(ExceptionDialogModel& model);
// Appends "done=<what>" to the record file (when one is set).
void recordOutcome(const std::string& what);
// Tells the clerk what could not be done, in a warning box; answered at once (recorded as
// "failure=") under HJ_REPORTER_ANSWER.
void showFailure(const std::string& caption, const std::string& text);

} // namespace hj::reports::reporter
