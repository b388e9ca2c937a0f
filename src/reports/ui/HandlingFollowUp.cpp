#include "reports/ui/HandlingFollowUp.h"

#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "capture/Watchdog.h"
#include "reports/ReportDetailsText.h"

#include <unistd.h>

namespace hj::reports::ui {

namespace {

int ruleCount(const capture::TrapModuleOptions& options) {
    return options.TerminateKind() == 0 ? 0 : options.TerminateErrorCount();
}

} // namespace

HandlingFollowUp::HandlingFollowUp(Settings settings, const capture::TrapModuleOptions& options)
    : m_settings(std::move(settings)), m_windows(true, m_settings.pickup),
      m_rule(ruleCount(options), options.TerminateMinutes()),
      m_sender(m_settings.delivery, &m_events, &m_windows, &m_rule),
      m_starter(&capture::startReporterProgram) {}

HandlingFollowUp::~HandlingFollowUp() {
    waitIdle(std::chrono::seconds(30));
}

bool HandlingFollowUp::waitIdle(std::chrono::milliseconds timeout) {
    return m_sender.waitIdle(timeout);
}

bool HandlingFollowUp::handToReporter(const capture::ExceptionReport& report, const std::string& text) {
    if (m_settings.reporterProgram.empty() || text.empty()) {
        return false;
    }
    capture::FrozenReport frozen;
    frozen.processId = capture::CurrentProcessId();
    frozen.className = report.className;
    frozen.message = report.message;
    frozen.reportText = text;
    const std::string file = capture::writeReporterFile(frozen);
    if (file.empty()) {
        return false;
    }
    if (!m_starter(m_settings.reporterProgram, file)) {
        ::unlink(file.c_str());
        return false;
    }
    return true;
}

std::uint8_t HandlingFollowUp::followUp(const capture::ExceptionReport& report, const std::string& text,
                                        bool duplicate, std::uint8_t filterAction) {
    static const capture::TrapModuleOptions defaults;
    const capture::TrapModuleOptions& inForce = report.options != nullptr ? *report.options : defaults;
    const capture::ExceptionInfo* info = report.info;
    ++m_handled;
    m_rule.recordException();
    // What the handler ends when nothing is sent: the rule first, then the filter's action.
    const auto endWithoutSending = [&](bool userAsked, int userAction) -> std::uint8_t {
        if (!capture::IsInsideIDE() && m_rule.triggered()) {
            return inForce.TerminateKind() == 2 ? 2 : 1;
        }
        if (userAsked) {
            return userAction == 2 ? 2 : 1;
        }
        return filterAction;
    };
    if (info != nullptr && info->source == capture::ExceptionSource::Hang) {
        return endWithoutSending(false, 0); // the watchdog starts the reporter program
    }

    // The dialogs write back into their own copy of the options.
    capture::TrapModuleOptions options;
    options.setModule(inForce.ModuleName(), inForce.ModuleHandle());
    options.Assign(inForce);
    HandlingState state;
    state.dialogType = report.dialogType;
    const int dialogType = state.dialogType; // the dialogs set it back to none
    ReportDetails details = DetailsOfReport(text);
    if (!report.message.empty()) {
        details.exceptionMessage = report.message;
    }
    details.duplicate = duplicate;
    details.handledCount = m_handled;
    ExceptionDialogModel model(options, state, details, nullptr, m_settings.dialogSettingsPath);

    if (dialogType != kDialogNone) {
        // A fault of the GUI thread: it waits in its signal handler and serves nothing.
        const bool guiThreadCrashing =
            info != nullptr && info->mainThread && info->source == capture::ExceptionSource::Signal;
        const capture::HandOverResult shown = guiThreadCrashing
                                                  ? capture::HandOverResult::NotTakenUp
                                                  : ShowDialogsOnGuiThread(model, true, m_settings.pickup);
        m_lastHandOver = shown;
        if (shown != capture::HandOverResult::Done) {
            // Nothing was shown here and nothing is consented: the reporter program asks.
            handToReporter(report, text);
            return endWithoutSending(false, 0);
        }
    }

    if (!ReportSendConsented(options, dialogType, state, details)) {
        return endWithoutSending(state.terminateRequested, options.TerminateAction());
    }
    if (info != nullptr) {
        m_events.setRecord(*info);
    }
    const bool restart = state.terminateRequested ? options.TerminateAction() == 2 : filterAction == 2;
    const DeliveryEnd end{state.terminateRequested || filterAction != 0, restart};
    m_sender.SendReport(MakeDeliveryRequest(options, details, report.when, state), report.inRaisingThread,
                        end);
    return 0; // the sender ends the program when asked, after the delivery
}

} // namespace hj::reports::ui
