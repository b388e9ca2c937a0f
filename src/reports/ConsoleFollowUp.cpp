/*
 * Carries out the step after a report is stored when there are no windows: each report is counted
 * by the too-many-errors rule, then shown in the one way that fits the program. A web-started
 * program gets the error page written to the output descriptor, whatever the dialog type. Another
 * console program gets the message written to the error descriptor, but only when a dialog type is
 * set. Last, a triggered rule replaces the filter's action, except inside the IDE.
 */
#include "reports/ConsoleFollowUp.h"

#include "capture/TrapCore.h"
#include "files/AtomicSave.h"
#include "reports/WebErrorPage.h"

namespace hj::reports {

namespace {

int ruleCount(const capture::TrapModuleOptions& options) {
    return options.TerminateKind() == 0 ? 0 : options.TerminateErrorCount();
}

} // namespace

ConsoleFollowUp::ConsoleFollowUp(const capture::TrapModuleOptions& options, int outputFd, int errorFd)
    : m_output(outputFd), m_error(errorFd), m_rule(ruleCount(options), options.TerminateMinutes()) {}

std::uint8_t ConsoleFollowUp::followUp(const capture::ExceptionReport& report, const std::string&, bool,
                                       std::uint8_t filterAction) {
    // A report without options falls back to default-constructed options, built once on first use.
    static const capture::TrapModuleOptions defaults;
    const capture::TrapModuleOptions& options = report.options != nullptr ? *report.options : defaults;
    // Counted before the display step, so the triggered() check below already includes this
    // exception.
    m_rule.recordException();
    if (IsWebApplication()) {
        // A failed answer is kept as the library's last error by WriteWebResponse.
        WriteWebResponse(webServerForm(), CreateWebErrorPage(options, report.message, true, newWebPageId()),
                         m_output);
    } else if (IsConsoleApp() && report.dialogType != 0) {
        files::writeAll(m_error, report.message + "\n");
    }
    if (!capture::IsInsideIDE() && m_rule.triggered()) {
        // Kind 2 (restart) is passed on as 2; every other kind yields 1 (end).
        return options.TerminateKind() == 2 ? 2 : 1;
    }
    return filterAction;
}

} // namespace hj::reports
