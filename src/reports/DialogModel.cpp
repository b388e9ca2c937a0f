/*
 * Holds the dialog rules: checks of mail and support-link addresses, replacement of a row in the
 * report text, and the model's answers about what the dialogs offer and show. The offers build on
 * each other: sendMethodConfigured feeds sendOffered, which feeds screenshotOffered. The choice
 * methods write HandlingState only through these offers, so a box ticked for something not offered
 * never becomes a request. All visible wording comes from the options' customised texts, looked up
 * by number through text().
 */
#include "reports/DialogModel.h"

#include "files/AsciiText.h"

#include <algorithm>
#include <cctype>

namespace hj::reports {

namespace {

// Every byte up to and including the space, control characters among them, counts as blank; bytes
// of 0x80 and above are kept, so UTF-8 text is never cut.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool hasBlankOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // DEL (0x7F) counts as a control character too.
        return u <= ' ' || u == 0x7F;
    });
}

bool isDomainLabel(std::string_view label) {
    // An empty label, as from "a..b" or a trailing dot, fails here.
    if (label.empty() || label.front() == '-' || label.back() == '-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '-' || u >= 0x80; // UTF-8 names are allowed
    });
}

// Texts of the call-stack header rows.
enum Text : int {
    kMainThread = 98,
    kExceptionThread = 99,
    kRunningThread = 100,
    kCallingThread = 101,
    kThreadId = 102,
    kThreadPriority = 103,
    kThreadClass = 104,
    kMemoryLeak = 105,
    kLeakData = 106,
    kLeakType = 107,
    kLeakSize = 108,
    kLeakCount = 109,
};

// A module that cannot be read shows the library picture; a value outside the listed kinds gets
// the unit picture.
int listImage(capture::ModuleKind kind) {
    switch (kind) {
    case capture::ModuleKind::Program:
        return kImageProgram;
    case capture::ModuleKind::Package:
        return kImagePackage;
    case capture::ModuleKind::Library:
    case capture::ModuleKind::Unreadable:
        return kImageLibrary;
    }
    return kImageUnit;
}

} // namespace

bool IsValidEmail(std::string_view address) {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    if (hasBlankOrControl(address) || address.find_first_of("<>,;:\"()[]\\") != std::string_view::npos) {
        return false;
    }
    const std::string_view local = address.substr(0, at);
    // The local part cannot be empty because `at` is above 0, so front() and back() are safe here.
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
        return false;
    }
    std::string_view domain = address.substr(at + 1);
    std::vector<std::string_view> labels;
    // Splits at every dot and keeps empty pieces, so "a@.org" and "a@x..org" reach isDomainLabel
    // and fail. For "x.co" the labels are "x" and "co".
    for (std::size_t start = 0;;) {
        const auto dot = domain.find('.', start);
        // When no dot is left, substr with npos takes the rest of the domain.
        labels.push_back(domain.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), isDomainLabel)) {
        return false;
    }
    const std::string_view top = labels.back();
    return top.size() >= 2 && !std::all_of(top.begin(), top.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c));
           });
}

std::string SupportLinkUrl(std::string_view address) {
    address = trimmed(address);
    if (address.empty() || hasBlankOrControl(address)) {
        return {};
    }
    std::size_t i = 0;
    // A scheme starts with a letter, followed by letters, digits, "+", "-" or ".". The scan stops
    // at the first other character.
    if (std::isalpha(static_cast<unsigned char>(address[0]))) {
        while (i < address.size() && (std::isalnum(static_cast<unsigned char>(address[i])) ||
                                      address[i] == '+' || address[i] == '-' || address[i] == '.')) {
            ++i;
        }
    }
    if (i == 0 || i >= address.size() || address[i] != ':') {
        return "https://" + std::string(address); // no scheme: a web address
    }
    const std::string_view scheme = address.substr(0, i);
    const std::string_view rest = address.substr(i + 1);
    if (files::equalsNoCase(scheme, "http") || files::equalsNoCase(scheme, "https")) {
        if (rest.size() < 3 || rest.substr(0, 2) != "//" || rest[2] == '/') {
            return {};
        }
        return std::string(address);
    }
    // mailto needs something after the colon. Any other scheme, e.g. "localhost:8080" read as
    // scheme "localhost", gives no link.
    if (files::equalsNoCase(scheme, "mailto") && !rest.empty()) {
        return std::string(address);
    }
    return {};
}

std::string ReplaceReportRowValue(std::string_view report, std::string_view row, std::string_view value) {
    // Only the first match counts. The marker needs a line break in front, so a row on the very
    // first line is not found.
    const std::string marker = "\r\n  " + std::string(row) + " ";
    const auto start = report.find(marker);
    if (start == std::string_view::npos) {
        return std::string(report);
    }
    auto lineEnd = report.find("\r\n", start + marker.size());
    if (lineEnd == std::string_view::npos) {
        lineEnd = report.size();
    }
    const auto colon = report.find(": ", start + marker.size());
    // A ": " found only on a later line leaves the text unchanged.
    if (colon == std::string_view::npos || colon > lineEnd) {
        return std::string(report);
    }
    std::string out(report.substr(0, colon + 2));
    out += value;
    out += report.substr(lineEnd);
    return out;
}

capture::ClipboardCopy CopyReportWhenAsked(const HandlingState& state, const ReportDetails& details) {
    if (!state.copyRequested) {
        return capture::ClipboardCopy::NotCopied;
    }
    // Prefers the copy that is logged and sent; falls back to the shown report when that copy is
    // empty.
    return capture::CopyTextToClipboard(details.sentText.empty() ? details.reportText : details.sentText);
}

ExceptionDialogModel::ExceptionDialogModel(capture::TrapModuleOptions& options, HandlingState& state,
                                           ReportDetails& details, DialogEvents* events,
                                           std::string settingsPath)
    : m_options(options), m_state(state), m_details(details), m_events(events),
      m_settingsPath(settingsPath.empty() ? DialogSettings::defaultPath() : std::move(settingsPath)) {}

std::string ExceptionDialogModel::text(int number) const {
    return m_options.GetCustomizedExpandedText(number);
}

bool ExceptionDialogModel::dialogFlag(std::uint16_t bit) const {
    return (m_options.DialogOptions() & bit) != 0;
}

bool ExceptionDialogModel::sendMethodConfigured() const {
    return m_options.EMailMethod() != 0 || m_options.WebMethod() != 0;
}

bool ExceptionDialogModel::sendOffered() const {
    // A send method configured, sending not disabled for this exception, and the OfferSend flag
    // must all hold.
    return sendMethodConfigured() && !m_details.sendDisabled && dialogFlag(dialogflag::OfferSend);
}

bool ExceptionDialogModel::screenshotOffered() const {
    // Depends on sendOffered, so the screenshot box never appears without the send box.
    return sendOffered() && (m_options.SendOptions() & sendflag::AttachScreenshot) != 0 &&
           dialogFlag(dialogflag::OfferScreenshot);
}

bool ExceptionDialogModel::copyOffered() const {
    return dialogFlag(dialogflag::ShowCopy);
}

std::string ExceptionDialogModel::supportUrl() const {
    return SupportLinkUrl(m_options.SupportAddress());
}

int ExceptionDialogModel::bottomExtra() const {
    const bool send = sendOffered();
    const bool screenshot = screenshotOffered();
    const bool copy = copyOffered();
    const bool link = !supportUrl().empty();
    // Two rows when the send and screenshot boxes pair up, or the copy box and the link do. For
    // example, send and copy alone give 20.
    if ((send && screenshot) || (copy && link)) {
        return 34;
    }
    return send || screenshot || copy || link ? 20 : 0;
}

bool ExceptionDialogModel::terminateOffered() const {
    // handledCount includes the current exception, so with an offer count of 2 the offer first
    // appears on the third exception.
    return m_options.TerminateAction() != 0 && m_details.handledCount > m_options.TerminateOfferCount();
}

std::string ExceptionDialogModel::terminateButtonText() const {
    // TerminateAction 1 picks text 18; any other action picks 19.
    return text(m_options.TerminateAction() == 1 ? 18 : 19);
}

std::string ExceptionDialogModel::restartBoxText() const {
    return text(m_options.TerminateAction() == 1 ? 28 : 27);
}

bool ExceptionDialogModel::reproduceAsked() const {
    return (m_options.LogOptions() & logflag::AskReproduce) != 0;
}

std::string ExceptionDialogModel::shortSecondButtonText() const {
    // Text 36 only when sending is both offered and requested; otherwise text 17.
    return text(sendOffered() && m_state.sendRequested ? 36 : 17);
}

std::vector<DetailPage> ExceptionDialogModel::pages() const {
    // General and CallStack are always present; the other pages are added in pairs by log flags.
    std::vector<DetailPage> result{DetailPage::General, DetailPage::CallStack};
    if (m_options.LogOptions() & logflag::ModulesAndProcesses) {
        result.push_back(DetailPage::Modules);
        result.push_back(DetailPage::Processes);
    }
    if (m_options.LogOptions() & logflag::AssemblerAndCpu) {
        result.push_back(DetailPage::Assembler);
        result.push_back(DetailPage::Cpu);
    }
    return result;
}

int ExceptionDialogModel::initialPage() const {
    // Values above 5 are clamped before the cast. The result is a position, not a page value: with
    // only AssemblerAndCpu set, Assembler is at position 2. A page left out, e.g. Modules without
    // its flag, gives 0.
    const auto wanted = static_cast<DetailPage>(std::min<int>(m_options.FirstDetailTab(), 5));
    const auto list = pages();
    const auto found = std::find(list.begin(), list.end(), wanted);
    return found == list.end() ? 0 : static_cast<int>(found - list.begin());
}

std::string ExceptionDialogModel::pageTabText(DetailPage page) const {
    // Tab texts and titles are interleaved: the page of value k uses text 5+2k for its tab and
    // 6+2k for its title.
    return text(5 + 2 * static_cast<int>(page));
}

std::string ExceptionDialogModel::pageTitle(DetailPage page) const {
    return text(6 + 2 * static_cast<int>(page));
}

std::vector<std::string> ExceptionDialogModel::columnHeads(DetailPage page) const {
    int first = 0;
    int count = 0;
    switch (page) {
    case DetailPage::CallStack:
        first = 92;
        count = 6;
        break;
    case DetailPage::Modules:
        first = 126;
        count = 7;
        break;
    case DetailPage::Processes:
        first = 133;
        count = 8;
        break;
    // Every page not listed above gets no column heads.
    default:
        break;
    }
    std::vector<std::string> heads;
    for (int i = 0; i < count; ++i) {
        heads.push_back(text(first + i));
    }
    return heads;
}

std::string ExceptionDialogModel::groupHeaderText(const CallStackGroup& group) const {
    if (group.leak) {
        // A plain "Data" block shows the customised leak-data text; any other type is shown as
        // given.
        return text(kMemoryLeak) + ": " + text(kLeakType) + "=" +
               (group.leakType == "Data" ? text(kLeakData) : group.leakType) + "; " + text(kLeakSize) + "=" +
               std::to_string(group.leakSize) + "; " + text(kLeakCount) + "=" +
               std::to_string(group.leakCount);
    }
    // Any role other than Exception or Running gets the calling-thread title.
    const int title = group.role == ThreadRole::Exception ? kExceptionThread
                      : group.role == ThreadRole::Running ? kRunningThread
                                                          : kCallingThread;
    std::string header = text(title) + ": " + text(kThreadId) + "=" + std::to_string(group.threadId) + "; " +
                         text(kThreadPriority) + "=" + group.priority;
    if (!group.className.empty()) {
        header += "; " + text(kThreadClass) + "=" + group.className;
    }
    if (group.mainThread) {
        header += "; [" + text(kMainThread) + "]";
    }
    return header;
}

void ExceptionDialogModel::fillList(DetailPage page, ListViewItems& items) const {
    items.Clear();
    switch (page) {
    case DetailPage::CallStack:
        for (const CallStackGroup& group : m_details.callStack) {
            // Each group opens with a header row of six empty cells and its header text. The third
            // argument is 1 for running plus 2 for caller, e.g. 3 for both.
            items.AddRow(std::vector<std::string>(6), kImageNone,
                         (group.running ? 1 : 0) + (group.caller ? 2 : 0), true, groupHeaderText(group));
            for (const CallStackRow& row : group.rows) {
                // The program's own debug data shows the unit picture, whatever the module's kind.
                items.AddRow({row.cells.begin(), row.cells.end()},
                             row.ownDebugData ? kImageUnit : listImage(row.moduleKind), 0, false);
            }
            // An empty row closes each group as a separator.
            items.AddRow(std::vector<std::string>(6), kImageNone, 0, false);
        }
        break;
    case DetailPage::Modules:
        for (const ModuleRow& row : m_details.modules) {
            items.AddRow({row.cells.begin(), row.cells.end()}, listImage(row.kind), 0, false);
        }
        break;
    case DetailPage::Processes:
        for (const ProcessRow& row : m_details.processes) {
            items.AddRow({row.begin(), row.end()}, kImageNone, 0, false);
        }
        break;
    default:
        break;
    }
}

void ExceptionDialogModel::storeDetailedChoices(bool sendTicked, bool screenshotTicked, bool copyTicked) {
    std::uint16_t flags = m_options.DialogOptions();
    // Only offered boxes update the flags, so a hidden box keeps the choice remembered from
    // earlier in the run.
    if (sendOffered()) {
        flags = sendTicked ? flags | dialogflag::SendTicked : flags & ~dialogflag::SendTicked;
    }
    if (screenshotOffered()) {
        flags =
            screenshotTicked ? flags | dialogflag::ScreenshotTicked : flags & ~dialogflag::ScreenshotTicked;
    }
    // The options are written only when a flag actually changed.
    if (flags != m_options.DialogOptions()) {
        m_options.setDialogOptions(flags);
    }
    // A dialog already cancelled never leads to sending, and the screenshot request needs the send
    // request.
    const bool send = sendOffered() && sendTicked && !m_state.cancelled;
    m_state.sendRequested = send;
    m_state.screenshotRequested = send && screenshotOffered() && screenshotTicked;
    m_state.copyRequested = copyOffered() && copyTicked;
    m_state.dialogType = kDialogNone;
}

void ExceptionDialogModel::cancel() {
    m_state.sendRequested = false;
    m_state.cancelled = true;
    m_state.dialogType = kDialogNone;
}

void ExceptionDialogModel::requestTerminate() {
    m_state.terminateRequested = true;
}

bool ExceptionDialogModel::finishShortDialog(ShortAction action, std::string_view email,
                                             std::string_view reproduce, bool restartTicked,
                                             std::string* message) {
    // The address is trimmed before it is checked. An empty field leaves the sender address, the
    // settings and the report rows as they were.
    const std::string address(trimmed(email));
    if (!address.empty()) {
        if (!IsValidEmail(address)) {
            if (message) {
                *message = text(157);
            }
            return false;
        }
        m_options.setSenderEMail(address);
        m_state.email = address;
        // Row "3.3" is rewritten in both the shown and the sent copy, so each carries the same
        // address.
        m_details.reportText = ReplaceReportRowValue(m_details.reportText, "3.3", address);
        m_details.sentText = ReplaceReportRowValue(m_details.sentText, "3.3", address);
        DialogSettings settings(m_settingsPath);
        settings.setEmail(address);
        settings.save(); // losing the remembered address costs only retyping it
    }
    m_options.setReproduceText(std::string(trimmed(reproduce)));
    // The restart box counts only while terminating is offered. A cancelled handling clears the
    // request, even one the terminate button set earlier.
    m_state.terminateRequested =
        (m_state.terminateRequested || (restartTicked && terminateOffered())) && !m_state.cancelled;
    switch (action) {
    case ShortAction::Send:
        m_state.sendRequested = sendOffered();
        m_state.dialogType = kDialogNone;
        break;
    case ShortAction::DontSend:
        // When sending is not offered, sendRequested is left as it was.
        if (sendOffered()) {
            m_state.sendRequested = false;
        }
        m_state.dialogType = kDialogNone;
        break;
    case ShortAction::ShowDetails:
        // Leaves the send request untouched, so the detailed dialog opens with the current choice.
        m_state.dialogType = kDialogDetailed;
        break;
    }
    return true;
}

void ExceptionDialogModel::storeReproduceText(std::string_view reproduce) {
    m_options.setReproduceText(std::string(trimmed(reproduce)));
}

std::string ExceptionDialogModel::savedEmail() const {
    // Reads the settings file anew on every call.
    return DialogSettings(m_settingsPath).email();
}

} // namespace hj::reports
