#pragma once

#include "capture/TrapModuleOptions.h"
#include "reports/DialogModel.h"
#include "reports/ReportFiles.h"
#include "reports/SendProgress.h"
#include "reports/delivery/TooManyErrorsRule.h"
#include "reports/net/MxLookup.h"
#include "reports/net/TrapClientSocket.h"
#include "reports/web/HTTPConnection.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hj::reports {

// The delivery of one report: packing the attachments into BugReport.zip, sending it by
// e-mail (SMTP to the configured server or to each recipient's mail exchanger, else the
// desktop's mail client) and to the web (HTTP(S) or FTP upload, or a bug tracker), the
// program's chances to veto or retry each channel, the result box, keeping the zip of a
// failed delivery, the too-many-errors rule and ending or restarting the program.
//
// Where the settings come from:
// - the options in force: the methods (EMailMethod: 0 none, 2 SMTP server, 3 the
//   recipients' mail exchangers, any other the desktop's mail client; WebMethod: 0 none,
//   1 HTTP, 2 HTTPS, 3 FTP upload, 4 Bugzilla, 5 FogBugz, 6 Mantis), the addresses, user
//   names and passwords, SendOptions (bit 1 the result box, bit 7 a thread of its own),
//   BehaviourOptions (bit 4 the report text to the clipboard, bit 5 keep the zip, when
//   delivery fails), the rule's TerminateErrorCount, TerminateMinutes and TerminateKind;
//   the tracker fields WebText1 (project), WebText2 (category), WebText3 and WebText4 (the
//   two texts that name the bug, %variables% expanded; default the exception's message
//   and its module), WebText6 (the FogBugz trial id);
// - DeliverySettings: what the options do not hold (TLS, plain sign-in, DNS, the folder of
//   kept zips, the bounds of waits and retries). Nothing is built in.

// The action numbers of the program's exception-action event.
enum class DeliveryAction { SendingEmail = 4, SentEmail = 5, SendingWeb = 6, SentWeb = 7 };
// The error numbers of the program's exception-error event.
enum class DeliveryError { Email = 5, Web = 7 };

// The program's part in a delivery. The capture layer implements it over the program's
// event handlers and runs them in the raising thread; the defaults do nothing.
class DeliveryEvents {
public:
    virtual ~DeliveryEvents() = default;
    // Further files for the zip (files that do not exist are dropped afterwards).
    virtual void attachedFilesRequest(std::vector<std::string>& files) { (void)files; }
    // Before and after a channel; clearing `goAhead` before it skips the channel (which
    // then counts as delivered: the program took it over).
    virtual void exceptionAction(DeliveryAction action, bool& goAhead) {
        (void)action;
        (void)goAhead;
    }
    // A channel failed (the library's last error says why); setting `retry` tries it again,
    // at most DeliverySettings::maxAttempts times in all.
    virtual void exceptionError(DeliveryError error, bool& retry) {
        (void)error;
        (void)retry;
    }
    // Fields a bug tracker gets besides its own (name, value).
    virtual void customWebFields(std::vector<std::pair<std::string, std::string>>& fields) { (void)fields; }
};

// Where a delivery shows its progress: the send window. Called from the delivering thread;
// an implementation hands the work to the GUI thread with a bounded wait. The default has
// no window.
class DeliveryWindows {
public:
    virtual ~DeliveryWindows() = default;
    // Opens the send window when `wanted`; the view (or nullptr) stays valid until
    // closeSendWindow.
    virtual SendProgressView* openSendWindow(const capture::TrapModuleOptions& options, bool wanted) {
        (void)options;
        (void)wanted;
        return nullptr;
    }
    virtual void closeSendWindow() {}
};

// What the options do not hold.
struct DeliverySettings {
    TlsSettings tls;                  // SMTP: the authorities trusted besides the system's
    bool requireTls = false;          // SMTP: refuse a server without STARTTLS
    bool allowAuthWithoutTls = false; // SMTP: sign in over a plain connection
    MxLookupSettings mx;              // DNS for the mail exchangers
    int smtpTimeoutMs = 30000;        // every wait of an SMTP dialogue
    WebSettings web;                  // HTTP(S), FTP and the trackers (proxy from the options)
    int mailClientWaitSeconds = 60;   // how long the desktop's mail client is waited for
    int maxAttempts = 3;              // tries of one channel, retries included
    // Where the zips of failed deliveries are kept; empty: "BugReports" beside the log file.
    std::string keptZipFolder;
    int keptZipLimit = 10;
    // Bounded wait of a second delivery for the one in progress.
    std::chrono::seconds sendingLockWait{300};
};

// One report to deliver. The options are copied: the request may outlive the handling.
struct DeliveryRequest {
    explicit DeliveryRequest(const capture::TrapModuleOptions& inForce);
    DeliveryRequest(const DeliveryRequest&) = delete;
    DeliveryRequest& operator=(const DeliveryRequest&) = delete;

    std::unique_ptr<capture::TrapModuleOptions> options;
    ReportFileNames files;    // reportFileNames()
    std::string reportText;   // the report as sent (written to files.reportText)
    std::string logText;      // the whole log text, for LogTextInMail
    std::string lastHtmlPage; // written to files.lastHtmlPage when that is named
    std::string zipPassword;  // empty: an unprotected zip
    std::time_t exceptionTime = 0;
    std::string computerName;
    std::string exceptionMessage;
    std::string exceptionModule;
    std::string appVersion;
    std::string osType;
    std::string osBuild;
    bool dialogsPossible = true; // a send window may be shown
    bool dialogFailed = false;   // a dialog of this handling could not be shown: no send window
};

// How one delivery went.
struct DeliveryOutcome {
    bool attempted = false;               // an e-mail or web method was set
    bool succeeded = true;                // every channel set went through (or was taken over)
    bool raised = false;                  // a failure was raised inside (no result box then)
    std::string keptZip;                  // where the zip of a failed delivery was kept
    std::vector<std::string> attachments; // the files packed into the zip
};

// Whether the report of this handling may be sent at all: an e-mail or web method is set,
// sending is not suppressed for this exception, the report is no duplicate, and the user
// agreed. `dialogType` is the dialog this handling was to show (before the dialogs ran):
// with none, the report goes without asking; with any dialog it goes only when the user
// asked for it there (the send button or the ticked send box, not cancelled), and never
// when the dialog could not be shown or was a plain message box.
bool ReportSendConsented(const capture::TrapModuleOptions& options, int dialogType,
                         const HandlingState& state, const ReportDetails& details);

// Runs one delivery in the calling thread, in this order: clears the last error, writes
// the report text file and the last HTML page; e-mail (when set): packs the zip, raises
// action 4, sends (retrying while the error event asks, within maxAttempts), raises
// action 5; web (when set): packs again unless the e-mail's zip serves, raises 6, sends,
// raises 7; on failure copies the report to the clipboard and keeps the zip when the
// options ask; shows the result box when asked and nothing was raised; deletes the
// temporary files. Failures are recorded as the library's last error. Not for fault
// handlers.
DeliveryOutcome SendReportNow(DeliveryRequest& request, const DeliverySettings& settings = {},
                              DeliveryEvents* events = nullptr, DeliveryWindows* windows = nullptr);

// After delivery: deletes the screenshot; outside the development environment true when
// the too-many-errors rule fires (the handling records each exception with the rule as it
// happens); the program is then to end, or restart with TerminateKind 2.
bool FinishReport(const DeliveryRequest& request, const TooManyErrorsRule* rule, bool insideIde = false);

// Ends the program (restarting it first when asked). Tests replace it; the default is
// capture::TerminateApplication. Returns the previous one.
using Terminator = std::function<void(bool restart)>;
Terminator setTerminator(Terminator terminator);
// Carries out a requested end: nothing when `requested` is false.
void TerminateOrRestart(bool requested, bool restart);

// What the handling asked for after the delivery.
struct DeliveryEnd {
    bool terminate = false; // end the program
    bool restart = false;   // ... and start it again
};

// Runs deliveries one at a time: in the calling thread, or in a thread of its own when the
// options ask for it (SendOptions bit 7) and the handling does not run in the raising
// thread. After the delivery: FinishReport, then the end of the program when the rule
// fired or the handling asked for it (`terminate`, with `restart`).
// Thread safety: any thread; deliveries are serialised by the sending lock, taken with a
// bounded wait (a delivery that cannot get it fails with a recorded error).
class ReportSender {
public:
    explicit ReportSender(DeliverySettings settings = {}, DeliveryEvents* events = nullptr,
                          DeliveryWindows* windows = nullptr, const TooManyErrorsRule* rule = nullptr);
    // Waits for a delivery thread still running (its own waits are bounded).
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // True when the delivery went to a thread of its own (its outcome is then reported to
    // `done`, when given, in that thread).
    bool SendReport(std::shared_ptr<DeliveryRequest> request, bool inRaisingThread, DeliveryEnd end = {},
                    std::function<void(const DeliveryOutcome&)> done = {});
    // Waits up to `timeout` for a delivery thread; true when none is running afterwards.
    bool waitIdle(std::chrono::milliseconds timeout);
    bool busy() const;

private:
    void deliver(const std::shared_ptr<DeliveryRequest>& request, DeliveryEnd end,
                 const std::function<void(const DeliveryOutcome&)>& done);

    DeliverySettings m_settings;
    DeliveryEvents* m_events;
    DeliveryWindows* m_windows;
    const TooManyErrorsRule* m_rule;
    std::timed_mutex m_sending;
    mutable std::mutex m_stateLock;
    std::condition_variable m_idle;
    int m_running = 0;
};

} // namespace hj::reports
