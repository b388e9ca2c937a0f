#include "reports/ui/HandlingFollowUp.h"

#include "capture/Dispatcher.h"
#include "capture/Events.h"
#include "capture/ReporterStart.h"
#include "capture/Restart.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "capture/Watchdog.h"
#include "files/AtomicSave.h"
#include "reports/ProgramDialogEvents.h"
#include "reports/ReportDetailsText.h"
#include "reports/ReportFiles.h"
#include "reports/WebErrorPage.h"
#include "reports/ui/DialogHandOver.h"
#include "reports/ui/Screenshot.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hj::reports::ui {

namespace {

int ruleCount(const capture::TrapModuleOptions& options) {
    return options.TerminateKind() == 0 ? 0 : options.TerminateErrorCount();
}

// Files for the reporter program are private to this user in the temporary folder; the
// reporter removes them once read. Empty when one could not be written.
// `fields`: further "key=value" lines.
std::string reporterFile(const std::string& className, const std::string& message, const std::string& text,
                         int terminateAction, const std::string& fields = {}) {
    capture::FrozenReport frozen;
    frozen.processId = capture::CurrentProcessId();
    frozen.className = className;
    frozen.message = message;
    frozen.reportText = text;
    frozen.terminateAction = terminateAction;
    return capture::writeReporterFile("hj-report", fields + capture::formatFrozenReport(frozen));
}

// The screenshot the user left ticked, copied for the reporter program (this program's
// private folder may be gone before it sends). Empty when there is none.
std::string reporterScreenshot(const capture::TrapModuleOptions& options, const HandlingState& state) {
    if (!state.screenshotRequested) {
        return {};
    }
    const std::string saved = screenshotFileName(options);
    std::string bytes;
    if (saved.empty() || !files::readWholeFile(saved, bytes, nullptr) || bytes.empty()) {
        return {};
    }
    ::unlink(saved.c_str());
    return capture::writeReporterFile("hj-screenshot", bytes);
}

// Waits until the reporter program `child` has taken (removed) `file`, or has ended, or
// `limit` has passed.
void waitUntilTaken(pid_t child, const std::string& file, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    struct stat info {};
    while (::lstat(file.c_str(), &info) == 0 && ::waitpid(child, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

pid_t StartReporter(const std::vector<std::string>& argv) {
    return capture::spawnReporter(argv);
}

// --- delivery through the reporter program ---

ReporterDelivery::ReporterDelivery(std::string reporterProgram, std::chrono::milliseconds endWait)
    : m_program(std::move(reporterProgram)), m_endWait(endWait), m_starter(&StartReporter) {}

std::uint8_t ReporterDelivery::deliver(const capture::TrapModuleOptions& options,
                                       const ReportDetails& details, const HandlingState& state,
                                       std::time_t exceptionTime, bool inRaisingThread, DeliveryEnd end) {
    (void)exceptionTime;
    (void)inRaisingThread;
    const std::uint8_t ending = end.terminate ? (end.restart ? 2 : 1) : 0;
    const std::string file = m_program.empty() ? std::string()
                                               : reporterFile(std::string(), details.exceptionMessage,
                                                              details.sentText, options.TerminateAction());
    if (file.empty()) {
        return ending;
    }
    std::vector<std::string> argv{m_program, "--send", "--report", file};
    const std::string screenshot = reporterScreenshot(options, state);
    if (!screenshot.empty()) {
        argv.insert(argv.end(), {"--screenshot", screenshot});
    }
    const pid_t child = m_starter(argv);
    if (child <= 0) {
        ::unlink(file.c_str());
        if (!screenshot.empty()) {
            ::unlink(screenshot.c_str());
        }
        return ending;
    }
    if (ending == 0) {
        return 0; // it sends on its own; nobody waits for it
    }
    // The program ends after the delivery: wait for it, within bounds.
    const auto until = std::chrono::steady_clock::now() + m_endWait;
    while (::waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ending;
}

bool ReporterDelivery::waitIdle(std::chrono::milliseconds) {
    return true; // the reporter program sends on after this program has gone
}

// --- the follow-up ---

HandlingFollowUp::HandlingFollowUp(Settings settings, const capture::TrapModuleOptions& options,
                                   std::unique_ptr<FollowUpDelivery> delivery)
    : m_settings(std::move(settings)), m_rule(ruleCount(options), options.TerminateMinutes()),
      m_delivery(std::move(delivery)), m_starter(&StartReporter) {}

HandlingFollowUp::~HandlingFollowUp() {
    waitIdle(std::chrono::seconds(30));
}

bool HandlingFollowUp::waitIdle(std::chrono::milliseconds timeout) {
    return m_delivery == nullptr || m_delivery->waitIdle(timeout);
}

bool HandlingFollowUp::handToReporter(const capture::ExceptionReport& report, const std::string& text) {
    if (m_settings.reporterProgram.empty() || text.empty()) {
        return false;
    }
    // A program that ends after this handling says so and hands over its restart: the
    // reporter finds nothing of it in /proc by the time the clerk answers.
    const bool ending = report.info != nullptr && report.info->fatal;
    const std::string file =
        reporterFile(report.className, report.message, text,
                     report.options != nullptr ? report.options->TerminateAction() : -1,
                     ending ? "ending=1\n" + capture::formatRestartHandOver() : std::string());
    if (file.empty()) {
        return false;
    }
    const pid_t reporter = m_starter({m_settings.reporterProgram, "--frozen",
                                      std::to_string(capture::CurrentProcessId()), "--report", file});
    if (reporter <= 0) {
        ::unlink(file.c_str());
        return false;
    }
    if (ending) {
        // The reporter reads what a restart needs of this program (its file, arguments,
        // folder) from /proc before it takes the file: the program stays until then, within
        // the bound of the fault's handling.
        waitUntilTaken(reporter, file, capture::fatalHandlingLimit());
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
    const bool ruleFired = !capture::IsInsideIDE() && m_rule.triggered();
    // What ends after this handling: the rule first, then the user's request, then the
    // filter's action.
    const auto ending = [&](bool userAsked, int userAction) -> std::uint8_t {
        if (ruleFired) {
            return inForce.TerminateKind() == 2 ? 2 : 1;
        }
        if (userAsked) {
            return userAction == 2 ? 2 : 1;
        }
        return filterAction;
    };
    if (info != nullptr && info->source == capture::ExceptionSource::Hang) {
        return ending(false, 0); // the watchdog starts the reporter program
    }
    if (info != nullptr && info->source == capture::ExceptionSource::Leak) {
        return 0; // at the very end: the layer's shutdown hands the leak list to the reporter
    }

    // The dialogs write back into their own copy of the options.
    capture::TrapModuleOptions options;
    options.setModule(inForce.ModuleName(), inForce.ModuleHandle());
    options.Assign(inForce);
    // A copy that is one of too many quick restarts in a row would only end on a restart:
    // the dialog offers that end, not a restart that does not come.
    if (options.TerminateAction() == 2 && !capture::RestartDue()) {
        options.setTerminateAction(1);
    }
    // Started by a web server, the program answers the request with the error page in
    // place of any dialog (nobody would see one); the rest goes on as without dialogs.
    const WebServerForm web = webServerForm();
    if (web != WebServerForm::None) {
        // A failed answer is kept as the library's last error by WriteWebResponse.
        WriteWebResponse(web, CreateWebErrorPage(options, report.message, true, newWebPageId()));
    }
    HandlingState state;
    state.dialogType = web != WebServerForm::None ? int(kDialogNone) : int(report.dialogType);
    const int dialogType = state.dialogType; // the dialogs set it back to none
    ReportDetails details = DetailsOfReport(text);
    if (!report.message.empty()) {
        details.exceptionMessage = report.message;
    }
    details.duplicate = duplicate;
    details.handledCount = m_handled;
    ProgramDialogEvents dialogEvents;
    ExceptionDialogModel model(options, state, details, &dialogEvents, m_settings.dialogSettingsPath);
    // The events raised from the dialogs and the delivery pass this exception on.
    const capture::ExceptionInfo* const saved = capture::currentExceptionRecord();
    if (saved == nullptr) {
        capture::setCurrentExceptionRecord(info);
    }
    struct RestoreRecord {
        const capture::ExceptionInfo* record;
        ~RestoreRecord() { capture::setCurrentExceptionRecord(record); }
    } restore{saved};

    // The screenshot is taken on the GUI thread before the dialogs (so none of them is in
    // it) when the dialog is to offer it; it is sent only when the user ticks its box.
    const bool screenshotOffered = dialogType != kDialogNone && model.screenshotOffered() &&
                                   m_delivery != nullptr && m_delivery->attachesScreenshot();
    std::function<void()> takeScreenshot;
    if (screenshotOffered) {
        takeScreenshot = [&options] {
            TakeScreenshot(ScreenshotRequest::fromOptions(options, QApplication::activeWindow()));
        };
    }
    struct Freed {
        bool taken;
        ~Freed() {
            if (taken) {
                FreeScreenshot();
            }
        }
    } freeScreenshot{screenshotOffered};

    if (dialogType != kDialogNone) {
        // A fatal exception ends the process after this handling whatever the clerk answers,
        // and its threads may hold what a dialog needs (its GUI thread waits in the fault
        // handler when it faulted itself): the reporter program asks, at once.
        const bool fatal = info != nullptr && info->fatal;
        const capture::HandOverResult shown =
            fatal ? capture::HandOverResult::NotTakenUp
                  : ShowDialogsOnGuiThread(model, true, m_settings.pickup, takeScreenshot);
        m_lastHandOver = shown;
        if (shown != capture::HandOverResult::Done) {
            // Nothing was shown here and nothing is consented: the reporter program asks.
            handToReporter(report, text);
            return ending(false, 0);
        }
    }

    // The report is in the log already; the copy the user asked for comes before delivery.
    CopyReportWhenAsked(state, details);

    const std::uint8_t end = ending(state.terminateRequested, options.TerminateAction());
    if (m_delivery == nullptr || !ReportSendConsented(options, dialogType, state, details)) {
        return end;
    }
    if (state.screenshotRequested) {
        std::string file;
        if (screenshotOffered) {
            file = screenshotFileName(options);
        }
        // Without the file the request names no screenshot (the delivery removes the file).
        if (file.empty() || !hasScreenshot() || !SaveScreenshot(file)) {
            state.screenshotRequested = false;
        }
    }
    return m_delivery->deliver(options, details, state, report.when, report.inRaisingThread,
                               DeliveryEnd{end != 0, end == 2});
}

} // namespace hj::reports::ui
