/*
 * Carries one report from its files to its channels: a Delivery, built for one request, writes the
 * report text, XML log and last HTML page, packs a zip, then sends it by e-mail and by web with
 * retries that the program's error event asks for, and afterwards handles the clipboard, the
 * result box, keeping the zip and the cleanup. SendReportNow wraps one Delivery.
 * ReportSender::deliver runs deliveries one at a time behind a timed mutex, then calls
 * FinishReport and the terminator. SendReport runs a delivery in the caller or in a detached
 * thread counted in m_running, so the destructor and waitIdle can wait for it. The terminator is a
 * process-wide function behind its own mutex.
 */
#include "reports/delivery/ReportDelivery.h"

#include "capture/LastError.h"
#include "capture/Restart.h"
#include "capture/TrapCore.h"
#include "capture/WindowSystem.h"
#include "files/AtomicSave.h"
#include "reports/ReportLog.h"
#include "reports/TextRoutines.h"
#include "reports/ZipWriter.h"
#include "reports/delivery/DesktopMail.h"
#include "reports/delivery/KeptZips.h"
#include "reports/net/SmtpSender.h"
#include "reports/web/HTTPSendReport.h"
#include "reports/web/HttpUpload.h"
#include "reports/web/WebForms.h"

#include <cstdio>
#include <filesystem>

namespace hj::reports {

namespace fs = std::filesystem;
using capture::FaultTrapErrorCode;

namespace {

// Numbers of the customised texts fetched through GetCustomizedExpandedText; the result box and
// the tracker failure messages choose among them.
enum Text : int {
    kTextInformation = 0,
    kTextSent = 144,
    kTextNotSent = 145,
    kTextBugClosed = 146,
    kTextUnknownError = 147,
    kTextInvalidLogin = 148,
    kTextInvalidSearch = 149,
    kTextInvalidSelection = 150,
    kTextInvalidInsert = 151,
    kTextInvalidModify = 152,
};

// Bit masks: kShowResult (bit 1, value 2) is tested against SendOptions, the other two (bit 4,
// value 16; bit 5, value 32) against BehaviourOptions.
constexpr std::uint16_t kShowResult = 1u << 1;
constexpr std::uint16_t kClipboardOnFailure = 1u << 4;
constexpr std::uint16_t kKeepZipOnFailure = 1u << 5;

// Keeps only the last path element, e.g. "C:\\Temp\\BugReport.zip" gives "BugReport.zip"; used as
// the name inside the zip and as the base of the decorated zip name.
std::string bareName(const std::string& path) {
    return fs::path(path).filename().string();
}

// Function-local statics are built on first use, so they never depend on the order of static
// initialisation; this lock orders setTerminator against the reads in TerminateOrRestart.
std::mutex& terminatorLock() {
    static std::mutex lock;
    return lock;
}
// The default terminator, replaced only through setTerminator.
Terminator& currentTerminator() {
    static Terminator terminator = [](bool restart) { capture::TerminateApplication(restart); };
    return terminator;
}

// One delivery in progress.
class Delivery {
public:
    // Keeps references only: the request and settings must outlive the Delivery, and m_options
    // aliases *request.options, so that pointer must not be null.
    Delivery(DeliveryRequest& request, const DeliverySettings& settings, DeliveryEvents* events,
             DeliveryWindows* windows)
        : m_request(request), m_options(*request.options), m_settings(settings), m_events(events),
          m_windows(windows) {}

    DeliveryOutcome run();

private:
    std::string text(int number) const { return m_options.GetCustomizedExpandedText(number); }
    // Without events the flag keeps the caller's value (true everywhere here), so the channel
    // proceeds.
    void action(DeliveryAction what, bool& goAhead) {
        if (m_events != nullptr) {
            m_events->exceptionAction(what, goAhead);
        }
    }
    bool prepareAttachments(bool forMail);
    bool sendEmail();
    bool sendWeb();
    // Tries `channel` until it succeeds, the error event asks no more, or the tries are
    // used up.
    template <typename Channel> bool withRetries(DeliveryError error, Channel channel);
    bool sendSmtp(const std::string& body);
    bool sendShellMail(const std::string& body);
    bool upload(int method);
    bool sendToBugTracker(int method);
    WebSettings webSettings() const;
    UrlParts webAddress() const;
    void removeTemporaryFiles();
    // Builds a HandlingState that carries only dialogFailed from the request, and lets
    // SendProgress::wanted decide whether a window is wanted; without a DeliveryWindows the
    // progress object gets a null view.
    SendProgressView* openWindow() {
        HandlingState state;
        state.dialogFailed = m_request.dialogFailed;
        return m_windows != nullptr
                   ? m_windows->openSendWindow(
                         m_options, SendProgress::wanted(m_options, state, m_request.dialogsPossible))
                   : nullptr;
    }

    DeliveryRequest& m_request;
    const capture::TrapModuleOptions& m_options;
    const DeliverySettings& m_settings;
    DeliveryEvents* m_events;
    DeliveryWindows* m_windows;
    // Replaced on every successful packing, so a web packing after the mail's sends its own zip.
    std::vector<std::string> m_attachments; // the zip, once packed
    std::vector<std::string> m_packed;      // what went into it
    // Full path of the decorated zip; empty until packing gets past the zip-folder check, which
    // run uses to decide reuse and keeping, and cleanup to delete it.
    std::string m_zip;
};

bool Delivery::prepareAttachments(bool forMail) {
    std::vector<std::string> files = FillAttachmentList(m_options, m_request.files, forMail);
    if (m_events != nullptr) {
        m_events->attachedFilesRequest(files);
    }
    // Checked after the attached-files event, so the program sees the request even when there is
    // no folder to pack into.
    if (m_request.files.zip.empty()) {
        capture::SetLastFaultTrapError(forMail ? FaultTrapErrorCode::eeEmailSMTPError
                                               : FaultTrapErrorCode::eeWebHTTPError,
                                       "No temporary folder for the report's zip.");
        return false;
    }
    // The zip goes out under the decorated name (computer, time) when the options ask.
    const std::string decorated = DecorateFileName(bareName(m_request.files.zip), m_options,
                                                   m_request.exceptionTime, m_request.computerName);
    m_zip = (fs::path(m_request.files.zip).parent_path() / decorated).string();
    ZipWriter zip(m_zip, m_request.zipPassword);
    std::vector<std::string> packed;
    for (const std::string& file : files) {
        std::error_code code;
        // Uses the error_code overload, so a file that cannot be examined counts as not regular
        // instead of throwing; missing files the program added, folders and the zip itself are
        // dropped silently.
        if (file.empty() || !fs::is_regular_file(file, code) || file == m_zip) {
            continue;
        }
        // The first failed add stops packing; finish() still decides success, and packed lists
        // only the files added before the failure.
        if (!zip.addFile(file, bareName(file))) {
            break;
        }
        packed.push_back(file);
    }
    if (!zip.finish()) {
        capture::SetLastFaultTrapError(forMail ? FaultTrapErrorCode::eeEmailSMTPError
                                               : FaultTrapErrorCode::eeWebHTTPError,
                                       "[Zip] " + zip.errorString());
        return false;
    }
    m_attachments = {m_zip};
    m_packed = std::move(packed);
    return true;
}

// With maxAttempts 3 and an event that always asks for a retry: fail, retry, fail, retry, fail,
// and attempt 3 >= 3 returns false. The error event is raised after every failure, the last
// included; a maxAttempts of 0 or less counts as 1, and without events retry stays false, so there
// is one try.
template <typename Channel> bool Delivery::withRetries(DeliveryError error, Channel channel) {
    for (int attempt = 1;; ++attempt) {
        if (channel()) {
            return true;
        }
        bool retry = false;
        if (m_events != nullptr) {
            m_events->exceptionError(error, retry);
        }
        if (!retry || attempt >= std::max(1, m_settings.maxAttempts)) {
            return false;
        }
    }
}

bool Delivery::sendSmtp(const std::string& body) {
    SmtpSettings smtp;
    // EMailMethod 3 sends straight to the recipients' mail exchangers looked up through
    // m_settings.mx; method 2 uses SMTPHost.
    const bool server = m_options.EMailMethod() == 3;
    smtp.host = m_options.SMTPHost();
    smtp.port = m_options.MailPort();
    smtp.useMailExchanger = server;
    smtp.mx = m_settings.mx;
    smtp.senderAddress = m_options.SenderEMail();
    // The sender's display name is the registered owner, falling back to the user name when that
    // is empty.
    smtp.senderName = GetRegisteredOwner();
    if (smtp.senderName.empty()) {
        smtp.senderName = GetUserName();
    }
    // A recipient's mail exchanger takes no sign-in of ours.
    if (!server) {
        smtp.userName = m_options.SMTPUserName();
        smtp.password = m_options.SMTPPassword();
    }
    smtp.timeoutMs = m_settings.smtpTimeoutMs;
    smtp.requireTls = m_settings.requireTls;
    smtp.allowAuthWithoutTls = m_settings.allowAuthWithoutTls;
    smtp.tls = m_settings.tls;

    SendProgressView* view = openWindow();
    SendProgress progress(m_options, view);
    SmtpProgress callbacks;
    // Each SMTP step first records its message index and count, then shows the step's customised
    // text.
    callbacks.step = [&](int number, int message, int count) {
        progress.setMessage(message, count);
        progress.SetSendDialogStep(text(number));
    };
    callbacks.upload = [&](std::size_t sent, std::size_t total) {
        progress.SetSendDialogPercent(sent, total);
    };
    SmtpMail mail{m_options.MailRecipients(), m_options.MailSubject(), body, m_attachments};
    std::string error;
    const bool sent = SendSMTP(smtp, mail, callbacks, error);
    // The progress closes before the window, because the view stays valid only until
    // closeSendWindow.
    progress.CloseSendDialog();
    if (m_windows != nullptr) {
        m_windows->closeSendWindow();
    }
    if (!sent) {
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeEmailSMTPError, error);
    }
    return sent;
}

bool Delivery::sendShellMail(const std::string& body) {
    DesktopMail mail{m_options.MailRecipients(), m_options.MailSubject(), body, m_attachments};
    std::string error;
    // Waits at most mailClientWaitSeconds for the desktop mail client.
    if (SendShellMail(mail, error, m_settings.mailClientWaitSeconds)) {
        return true;
    }
    capture::SetLastFaultTrapError(FaultTrapErrorCode::eeEmailShellError, error);
    return false;
}

bool Delivery::sendEmail() {
    bool goAhead = true;
    action(DeliveryAction::SendingEmail, goAhead);
    // A cleared flag counts as delivered, so the caller's outcome stays successful.
    if (!goAhead) {
        return true; // the program took the mail over
    }
    std::string body = m_options.MailMessage();
    if (m_options.LogTextInMail()) {
        // Three CRLF pairs separate the message from the whole log text, or from the report text
        // when no log text was given.
        body += "\r\n\r\n\r\n" + (m_request.logText.empty() ? m_request.reportText : m_request.logText);
    }
    const int method = m_options.EMailMethod();
    const bool sent = withRetries(DeliveryError::Email, [&] {
        // Only 2 and 3 use SMTP; any other nonzero method goes to the desktop mail client (run
        // calls this only for a nonzero method).
        return method == 2 || method == 3 ? sendSmtp(body) : sendShellMail(body);
    });
    bool after = true;
    // The after-action is raised whether or not the mail went out; its flag is ignored.
    action(DeliveryAction::SentEmail, after);
    return sent;
}

WebSettings Delivery::webSettings() const {
    WebSettings web = m_settings.web;
    // The options' proxy replaces the settings' proxy only when it names a host; otherwise
    // m_settings.web is used as it stands.
    if (!m_options.ProxyHost().empty()) {
        web.proxy.host = m_options.ProxyHost();
        web.proxy.port = static_cast<std::uint16_t>(m_options.ProxyPort());
        web.proxy.userName = m_options.ProxyUserName();
        web.proxy.password = m_options.ProxyPassword();
    }
    return web;
}

// The web address with its port: the one the address names, else the options' port.
UrlParts Delivery::webAddress() const {
    UrlParts parts = splitUrl(m_options.WebURL());
    if (parts.port == 0) {
        parts.port = m_options.WebPort();
    }
    return parts;
}

bool Delivery::upload(int method) {
    const UrlParts address = webAddress();
    UploadTarget target;
    // 1 is HTTP, 2 HTTPS, anything else FTP; sendWeb calls this only for 1 to 3.
    target.protocol = method == 1   ? UploadProtocol::Http
                      : method == 2 ? UploadProtocol::Https
                                    : UploadProtocol::Ftp;
    target.host = address.host;
    target.port = address.port;
    target.path = address.path;
    // When WebUserName is set both name and password come from the options; otherwise both come
    // from the URL, so the two sources are never mixed.
    target.userName = m_options.WebUserName().empty() ? address.user : m_options.WebUserName();
    target.password = m_options.WebUserName().empty() ? address.password : m_options.WebPassword();
    SendProgressView* view = openWindow();
    SendProgress progress(m_options, view);
    progress.SetSendDialogText(text(116));
    const UploadResult result =
        UploadFiles(target, m_attachments, webSettings(),
                    [&](std::size_t sent, std::size_t total) { progress.SetSendDialogPercent(sent, total); });
    progress.CloseSendDialog();
    if (m_windows != nullptr) {
        m_windows->closeSendWindow();
    }
    // A zero result code is the only success.
    if (result.code == 0) {
        return true;
    }
    const FaultTrapErrorCode code = method == 1   ? FaultTrapErrorCode::eeWebHTTPError
                                    : method == 2 ? FaultTrapErrorCode::eeWebHTTPSError
                                                  : FaultTrapErrorCode::eeWebFTPError;
    capture::SetLastFaultTrapError(code, uploadErrorText(target.protocol, result));
    return false;
}

bool Delivery::sendToBugTracker(int method) {
    TrackerReport report;
    UrlParts address = webAddress();
    report.userName = m_options.WebUserName().empty() ? address.user : m_options.WebUserName();
    report.password = m_options.WebUserName().empty() ? address.password : m_options.WebPassword();
    // The credentials are stripped from the address, so baseUrl carries none; they travel in the
    // report's own fields.
    address.user.clear();
    address.password.clear();
    report.baseUrl = joinUrl(address);
    report.project = m_options.WebText(1);
    report.category = m_options.WebText(2);
    report.text1 = capture::ExpandEnvironmentVars(m_options.WebText(3));
    report.text2 = capture::ExpandEnvironmentVars(m_options.WebText(4));
    // Empty tracker texts, after environment expansion, fall back to the exception's message and
    // its module.
    if (report.text1.empty()) {
        report.text1 = m_request.exceptionMessage;
    }
    if (report.text2.empty()) {
        report.text2 = m_request.exceptionModule;
    }
    report.fogBugzTrialId = m_options.WebText(6);
    report.appVersion = m_request.appVersion;
    report.description = m_options.MailMessage();
    report.reportText = m_request.reportText;
    report.reproduceText = m_options.ReproduceText();
    report.osType = m_request.osType;
    report.osBuild = m_request.osBuild;
    report.attachments = m_attachments;
    if (m_events != nullptr) {
        m_events->customWebFields(report.customFields);
    }
    // The four fixed fields are appended after the program's, so a program field with the same
    // name does not replace them; both go to the tracker class.
    report.customFields.emplace_back("FogBugzTrialID", report.fogBugzTrialId);
    report.customFields.emplace_back("EL_OSType", report.osType);
    report.customFields.emplace_back("EL_OSBuild", report.osBuild);
    report.customFields.emplace_back("EL_ReproduceText", report.reproduceText);

    SendProgressView* view = openWindow();
    SendProgress progress(m_options, view);
    progress.SetSendDialogText(text(116));
    // The connection is declared before the sender, so it outlives the sender that holds it.
    HTTPConnectionBase connection(webSettings());
    connection.setProgress(
        [&](std::size_t sent, std::size_t total) { progress.SetSendDialogPercent(sent, total); });
    std::unique_ptr<HTTPSendReport> sender;
    // 4 is Bugzilla, 5 FogBugz, anything else Mantis; sendWeb calls this only for 4 to 6.
    if (method == 4) {
        sender = std::make_unique<HTTPBugzillaSendReport>(connection, std::move(report));
    } else if (method == 5) {
        sender = std::make_unique<HTTPFogBugzSendReport>(connection, std::move(report));
    } else {
        sender = std::make_unique<HTTPMantisSendReport>(connection, std::move(report));
    }
    const TrackerResult result = sender->SendReport();
    progress.CloseSendDialog();
    if (m_windows != nullptr) {
        m_windows->closeSendWindow();
    }
    switch (result) {
    case TrackerResult::Created:
    case TrackerResult::Updated:
        return true;
    // A closed bug counts as delivered, but the user is told with an information box.
    case TrackerResult::Closed:
        capture::showMessageBox(
            {text(kTextInformation), text(kTextBugClosed), capture::MessageBoxIcon::Information});
        return true;
    default:
        break;
    }
    // Results with no text of their own keep the unknown-error text.
    int number = kTextUnknownError;
    switch (result) {
    case TrackerResult::InvalidLogin:
        number = kTextInvalidLogin;
        break;
    case TrackerResult::InvalidSelection:
        number = kTextInvalidSelection;
        break;
    case TrackerResult::InvalidSearch:
        number = kTextInvalidSearch;
        break;
    case TrackerResult::InvalidInsert:
        number = kTextInvalidInsert;
        break;
    case TrackerResult::InvalidModify:
        number = kTextInvalidModify;
        break;
    default:
        break;
    }
    char code[64];
    // The message reads, for example, the chosen text, a blank line, then "Error Code: 401" and
    // "Error Message: " with the tracker's last message in quotes.
    std::snprintf(code, sizeof code, "Error Code: %ld\r\nError Message: \"", sender->lastStatus());
    capture::SetLastFaultTrapError(FaultTrapErrorCode::eeWebTrakerError,
                                   text(number) + "\r\n\r\n" + code + sender->lastMessage() + "\"");
    return false;
}

bool Delivery::sendWeb() {
    bool goAhead = true;
    action(DeliveryAction::SendingWeb, goAhead);
    if (!goAhead) {
        return true;
    }
    const int method = m_options.WebMethod();
    const bool sent = withRetries(DeliveryError::Web, [&] {
        if (method >= 1 && method <= 3) {
            return upload(method);
        }
        if (method >= 4 && method <= 6) {
            return sendToBugTracker(method);
        }
        // A method outside 1 to 6 fails on every try, yet the error event is still asked about
        // retrying.
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeWebHTTPError,
                                       "Unknown web send method " + std::to_string(method) + ".");
        return false;
    });
    bool after = true;
    action(DeliveryAction::SentWeb, after);
    return sent;
}

// The error_code overload makes missing files harmless; the screenshot is not removed here but in
// FinishReport.
void Delivery::removeTemporaryFiles() {
    std::error_code code;
    for (const std::string* file :
         {&m_zip, &m_request.files.reportText, &m_request.files.lastHtmlPage, &m_request.files.xmlCopy}) {
        if (!file->empty()) {
            fs::remove(*file, code);
        }
    }
}

DeliveryOutcome Delivery::run() {
    DeliveryOutcome outcome;
    // Clearing first makes the last error describe only this delivery.
    capture::ClearLastFaultTrapError();
    const bool email = m_options.EMailMethod() != 0;
    const bool web = m_options.WebMethod() != 0;
    outcome.attempted = email || web;
    // With neither method set nothing is written or removed, and the outcome reads not attempted
    // but succeeded.
    if (!outcome.attempted) {
        return outcome;
    }
    try {
        if (!m_request.files.reportText.empty()) {
            // Written atomically with mode 0600, only when a report text file is named.
            files::saveFileAtomically(m_request.files.reportText,
                                      joinLogReports({storedReportText(m_request.reportText)}), nullptr,
                                      0600);
        }
        SaveXMLLog(m_request.files, m_request.reportText, m_request.zipPassword);
        SaveLastHTMLPage(m_request.files, m_request.lastHtmlPage);
        if (email) {
            // Short-circuit: a failed packing skips sendEmail, so no e-mail actions are raised.
            if (!prepareAttachments(true) || !sendEmail()) {
                outcome.succeeded = false;
            }
        }
        if (web) {
            // The mail's zip serves the web too, unless it left the report out for the body.
            const bool reuse = email && !m_options.LogTextInMail() && !m_zip.empty();
            if ((!reuse && !prepareAttachments(false)) || !sendWeb()) {
                outcome.succeeded = false;
            }
        }
    } catch (const std::exception& e) {
        outcome.succeeded = false;
        outcome.raised = true;
        capture::SetLastFaultTrapError(email ? FaultTrapErrorCode::eeEmailSMTPError
                                             : FaultTrapErrorCode::eeWebHTTPError,
                                       std::string("[Delivery] ") + e.what());
    }
    // Lists the files of the last packing, the web's when it packed again.
    outcome.attachments = m_packed;
    if (!outcome.succeeded && (m_options.BehaviourOptions() & kClipboardOnFailure) != 0) {
        capture::CopyTextToClipboard(m_request.reportText);
    }
    if ((m_options.SendOptions() & kShowResult) != 0 && !outcome.raised) {
        capture::showMessageBox(
            {text(kTextInformation), text(outcome.succeeded ? kTextSent : kTextNotSent),
             outcome.succeeded ? capture::MessageBoxIcon::Information : capture::MessageBoxIcon::Stop});
    }
    std::error_code code;
    // The zip is kept only when it still exists as a regular file.
    if (!outcome.succeeded && (m_options.BehaviourOptions() & kKeepZipOnFailure) != 0 && !m_zip.empty() &&
        fs::is_regular_file(m_zip, code)) {
        std::string folder = m_settings.keptZipFolder;
        if (folder.empty()) {
            folder = (fs::path(m_request.files.logFile).parent_path() / "BugReports").string();
        }
        std::string error;
        // Keeps at most keptZipLimit zips; keptZip is set only when keeping worked, and the error
        // text is dropped.
        if (KeepRecentZips(m_zip, folder, std::chrono::system_clock::now(), m_settings.keptZipLimit,
                           &error)) {
            outcome.keptZip = folder;
        }
    }
    // Runs after keeping, so the zip is still there to keep; reached after exceptions too.
    removeTemporaryFiles();
    return outcome;
}

} // namespace

// The copy gets the module name and handle first, then takes the values of the options in force,
// so the request does not depend on the handling's own options object.
DeliveryRequest::DeliveryRequest(const capture::TrapModuleOptions& inForce)
    : options(std::make_unique<capture::TrapModuleOptions>()) {
    options->setModule(inForce.ModuleName(), inForce.ModuleHandle());
    options->Assign(inForce);
}

DeliveryOutcome SendReportNow(DeliveryRequest& request, const DeliverySettings& settings,
                              DeliveryEvents* events, DeliveryWindows* windows) {
    // A temporary Delivery; its references end with the call.
    return Delivery(request, settings, events, windows).run();
}

bool FinishReport(const DeliveryRequest& request, const TooManyErrorsRule* rule, bool insideIde) {
    std::error_code code;
    if (!request.files.screenshot.empty()) {
        fs::remove(request.files.screenshot, code);
    }
    // Short-circuit: triggered() is asked only outside the development environment and when a rule
    // is given.
    return !insideIde && rule != nullptr && rule->triggered();
}

Terminator setTerminator(Terminator terminator) {
    std::lock_guard lock(terminatorLock());
    Terminator previous = std::move(currentTerminator());
    // An empty function restores the default, so the stored terminator is never empty when
    // TerminateOrRestart calls it.
    currentTerminator() = terminator
                              ? std::move(terminator)
                              : Terminator([](bool restart) { capture::TerminateApplication(restart); });
    return previous;
}

void TerminateOrRestart(bool requested, bool restart) {
    if (!requested) {
        return;
    }
    Terminator terminator;
    {
        std::lock_guard lock(terminatorLock());
        // The copy is called outside the lock, so a terminator that blocks or calls setTerminator
        // cannot deadlock.
        terminator = currentTerminator();
    }
    terminator(restart);
}

// ---- ReportSender ----

ReportSender::ReportSender(DeliverySettings settings, DeliveryEvents* events, DeliveryWindows* windows,
                           const TooManyErrorsRule* rule)
    : m_settings(std::move(settings)), m_events(events), m_windows(windows), m_rule(rule) {}

// Detached delivery threads use this object, so destruction waits until none is running.
ReportSender::~ReportSender() {
    std::unique_lock lock(m_stateLock);
    m_idle.wait(lock, [&] { return m_running == 0; });
}

void ReportSender::deliver(const std::shared_ptr<DeliveryRequest>& request, DeliveryEnd end,
                           const std::function<void(const DeliveryOutcome&)>& done) {
    DeliveryOutcome outcome;
    bool ruleFired = false;
    {
        std::unique_lock sending(m_sending, std::defer_lock);
        // Waits at most sendingLockWait; on timeout the outcome fails with attempted still false,
        // and done and the requested end still run.
        if (!sending.try_lock_for(m_settings.sendingLockWait)) {
            outcome.succeeded = false;
            capture::SetLastFaultTrapError(FaultTrapErrorCode::eeEmailSMTPError,
                                           "Another report is still being sent.");
        } else {
            outcome = SendReportNow(*request, m_settings, m_events, m_windows);
            // FinishReport runs only after a real delivery, inside the sending lock.
            ruleFired = FinishReport(*request, m_rule, capture::IsInsideIDE());
        }
    }
    // The sending lock is already released, so a waiting delivery can proceed while done and the
    // terminator run.
    if (done) {
        done(outcome);
    }
    const capture::TrapModuleOptions& options = *request->options;
    if (ruleFired) {
        // A fired rule ends the program whatever `end` asked, restarting only for TerminateKind 2.
        TerminateOrRestart(true, options.TerminateKind() == 2);
    } else {
        TerminateOrRestart(end.terminate, end.restart);
    }
}

bool ReportSender::SendReport(std::shared_ptr<DeliveryRequest> request, bool inRaisingThread, DeliveryEnd end,
                              std::function<void(const DeliveryOutcome&)> done) {
    // A handling in the raising thread always delivers inline, whatever SendOptions says.
    const bool threaded = !inRaisingThread && (request->options->SendOptions() & sendflag::SendInThread) != 0;
    if (!threaded) {
        deliver(request, end, done);
        return false;
    }
    {
        std::lock_guard lock(m_stateLock);
        // Counted before the thread starts, so waitIdle, busy and the destructor see it at once.
        ++m_running;
    }
    // The shared_ptr keeps the request alive in the thread; `this` stays valid because the
    // destructor waits for m_running to reach zero.
    std::thread([this, request = std::move(request), end, done = std::move(done)] {
        deliver(request, end, done);
        std::lock_guard lock(m_stateLock);
        // Decremented and notified under the state lock after deliver returns, so waiters cannot
        // miss the last thread.
        --m_running;
        m_idle.notify_all();
    }).detach();
    return true;
}

bool ReportSender::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_stateLock);
    // True at once when no thread is running; false when the timeout passes with one still
    // running.
    return m_idle.wait_for(lock, timeout, [&] { return m_running == 0; });
}

bool ReportSender::busy() const {
    std::lock_guard lock(m_stateLock);
    return m_running != 0;
}

} // namespace hj::reports
