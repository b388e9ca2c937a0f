#pragma once

#include "capture/CentralHandler.h"
#include "reports/delivery/TooManyErrorsRule.h"

#include <cstdint>
#include <string>

namespace hj::reports {

// What follows a stored report in a program without windows (capture::ReportFollowUp):
// the display step, then what the handler is to end.
// - A program that a web server started (WebErrorPage.h: a console program with
//   REQUEST_METHOD set) answers the request with the error page on standard output,
//   whatever the dialog type: the visitor gets a page instead of nothing.
// - Another console program writes the message (the filter's, else the exception's) on
//   standard error when the dialog type asks for a dialog.
// - Then the too-many-errors rule (TerminateKind: 1 end, 2 restart), else the filter's
//   action, is what the handler carries out.
// Runs on the handling thread, one exception at a time. Not for fault handlers.
class ConsoleFollowUp : public capture::ReportFollowUp {
public:
    explicit ConsoleFollowUp(const capture::TrapModuleOptions& options, int outputFd = 1, int errorFd = 2);
    std::uint8_t followUp(const capture::ExceptionReport& report, const std::string& text, bool duplicate,
                          std::uint8_t filterAction) override;

private:
    int m_output;
    int m_error;
    TooManyErrorsRule m_rule;
};

} // namespace hj::reports
