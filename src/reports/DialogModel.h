#pragma once

#include "capture/ModuleList.h"
#include "capture/TrapModuleOptions.h"
#include "capture/WindowSystem.h"
#include "reports/DialogSettings.h"
#include "reports/ListViewItems.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// What the exception dialogs show and what the user chose there. The capture side fills
// a HandlingState and a ReportDetails for the exception being handled, gives the options
// in force, and reads the requests back after the dialogs. Plain data: the dialogs of
// reports/ui are views over it, and the rules below are tested without a display.
// Thread safety: the handling thread owns all of it while a dialog runs (one exception
// is handled at a time). Not for fault handlers.

// The dialog of a handling.
enum DialogType : int {
    kDialogNone = 0,
    kDialogMessageBox = 1,
    kDialogShort = 2,
    kDialogDetailed = 3,
};

// Bits of the options' DialogOptions.
namespace dialogflag {
inline constexpr std::uint16_t SendTicked = 1u << 0;
inline constexpr std::uint16_t ScreenshotTicked = 1u << 1;
inline constexpr std::uint16_t ShowCopy = 1u << 2;
inline constexpr std::uint16_t ShowDetailsLink = 1u << 3;
inline constexpr std::uint16_t OpenExpanded = 1u << 4;
inline constexpr std::uint16_t TopMost = 1u << 5;
inline constexpr std::uint16_t OwnCaption = 1u << 6;
inline constexpr std::uint16_t OfferSend = 1u << 7;
inline constexpr std::uint16_t OfferScreenshot = 1u << 8;
inline constexpr std::uint16_t ShowHelp = 1u << 9;
} // namespace dialogflag

// Bits of the options' SendOptions and LogOptions that the dialogs read.
namespace sendflag {
inline constexpr std::uint16_t ShowSendDialog = 1u << 0;
inline constexpr std::uint16_t AttachScreenshot = 1u << 4;
inline constexpr std::uint16_t ForegroundWindowOnly = 1u << 5;
inline constexpr std::uint16_t SendInThread = 1u << 7;
} // namespace sendflag
namespace logflag {
inline constexpr std::uint8_t AskReproduce = 1u << 1;
inline constexpr std::uint8_t ModulesAndProcesses = 1u << 4;
inline constexpr std::uint8_t AssemblerAndCpu = 1u << 5;
} // namespace logflag

// The handling state of one exception (one per process while a dialog or delivery runs).
struct HandlingState {
    int dialogType = kDialogNone; // every dialog sets it to none when it closes
    bool sendRequested = false;
    bool cancelled = false;
    bool screenshotRequested = false;
    bool copyRequested = false;
    bool terminateRequested = false; // terminate or restart, by the options' TerminateAction
    bool painted = false;            // a dialog of this handling reached the screen
    bool dialogFailed = false;       // a dialog could not be shown: no further dialogs
    std::string email;               // the address the user typed
};

// One row of a call stack: address, module, unit, class, procedure, line.
struct CallStackRow {
    std::array<std::string, 6> cells;
    capture::ModuleKind moduleKind = capture::ModuleKind::Unreadable;
    bool ownDebugData = false; // the entry came with the program's own debug data: the unit picture
};

enum class ThreadRole { Exception, Running, Calling };

// One group of the call-stack page: a thread, or a leaked memory block.
struct CallStackGroup {
    bool leak = false;
    // a thread
    ThreadRole role = ThreadRole::Exception;
    std::uint64_t threadId = 0;
    std::string priority;
    std::string className; // empty when not known
    bool mainThread = false;
    bool running = false; // the two flags of the thread's entries; they pick the header colour
    bool caller = false;
    // a leak
    std::string leakType; // "Data" for a plain block
    std::uint64_t leakSize = 0;
    std::uint64_t leakCount = 0;

    std::vector<CallStackRow> rows;
};

// One module: handle, name, description, version, size, modified, path.
struct ModuleRow {
    std::array<std::string, 7> cells;
    capture::ModuleKind kind = capture::ModuleKind::Library;
};
// One process: id, name, description, version, memory, priority, threads, path.
using ProcessRow = std::array<std::string, 8>;

struct ReportDetails {
    std::string exceptionMessage;
    std::string reportText; // shown on the General page
    std::string sentText;   // the copy that is logged and sent
    std::string assemblerText;
    std::string cpuText;
    std::vector<CallStackGroup> callStack;
    std::vector<ModuleRow> modules;
    std::vector<ProcessRow> processes;
    int handledCount = 1;      // exceptions handled in this run, this one included
    bool sendDisabled = false; // sending suppressed for this exception
    bool duplicate = false;    // the log holds this report already
};

// Events of the program that the dialogs raise. The capture side runs them in the
// raising thread; the defaults do nothing.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // The help button; true closes the dialog.
    virtual bool customButtonClick() { return false; }
    // Before the program is terminated or restarted at the user's request: clearing
    // `request` vetoes it and the dialog is shown again.
    virtual void terminateNotification(bool& request) { (void)request; }
};

// --- rules ---

// A plausible mail address: exactly one "@" with something before it; no blanks, control
// characters or characters that break a mail header; a domain of two or more labels of
// letters, digits and "-" (not at a label's ends), the last one at least two characters
// and not all digits. "a@b" is refused.
bool IsValidEmail(std::string_view address);
// The address the support link opens: http, https and mailto addresses as given; an
// address without a scheme is taken as https. Empty (no link) for any other scheme, and
// for blanks or control characters inside.
std::string SupportLinkUrl(std::string_view address);
// Replaces the value of the numbered report row (e.g. "3.3", found as "\r\n  3.3 " up to
// ": " and the line end); the text is unchanged when the row is missing.
std::string ReplaceReportRowValue(std::string_view report, std::string_view row, std::string_view value);

// The copy to the clipboard the user asked for in the detailed dialog: the report as it is
// logged and sent, handed to the desktop's clipboard holder too (capture::CopyTextToClipboard).
// NotCopied when none was asked for or nothing could take it. Not for fault handlers.
capture::ClipboardCopy CopyReportWhenAsked(const HandlingState& state, const ReportDetails& details);

// The dialogs' view of the options, the handling and the report.
class ExceptionDialogModel {
public:
    // All references must outlive the model. An empty settings path: FaultTrap.ini in
    // the capture layer's settings folder.
    ExceptionDialogModel(capture::TrapModuleOptions& options, HandlingState& state, ReportDetails& details,
                         DialogEvents* events = nullptr, std::string settingsPath = {});

    capture::TrapModuleOptions& options() { return m_options; }
    const capture::TrapModuleOptions& options() const { return m_options; }
    HandlingState& state() { return m_state; }
    ReportDetails& details() { return m_details; }
    const ReportDetails& details() const { return m_details; }
    DialogEvents* events() { return m_events; }
    const std::string& settingsPath() const { return m_settingsPath; }

    // Customisable text `number`, variables expanded.
    std::string text(int number) const;
    bool dialogFlag(std::uint16_t bit) const;

    // --- what is offered ---
    bool sendMethodConfigured() const;
    bool sendOffered() const;
    bool screenshotOffered() const;
    bool copyOffered() const;
    std::string supportUrl() const;
    // Extra pixels of the detailed dialog's bottom area: 34 with two rows of boxes, 20 with
    // one, else 0.
    int bottomExtra() const;
    bool terminateOffered() const;
    std::string terminateButtonText() const; // "&Terminate" or "&Restart"
    std::string restartBoxText() const;      // "Terminate application." or "Restart application."
    bool reproduceAsked() const;
    // Text of the short dialog's second button: "&Don't Send" when sending is offered and
    // requested, else "&OK".
    std::string shortSecondButtonText() const;

    // --- detail pages ---
    std::vector<DetailPage> pages() const;
    // Position in pages() of the options' first tab; 0 when that page is not present.
    int initialPage() const;
    std::string pageTabText(DetailPage page) const;
    std::string pageTitle(DetailPage page) const;
    std::vector<std::string> columnHeads(DetailPage page) const;
    // Header text of a call-stack group.
    std::string groupHeaderText(const CallStackGroup& group) const;
    // Fills a list page: headers, rows and separators.
    void fillList(DetailPage page, ListViewItems& items) const;

    // --- choices ---
    // The detailed dialog's boxes as it closes: kept in the dialog flags for the rest of
    // the run and handed to the handling (a cancelled dialog sends nothing).
    void storeDetailedChoices(bool sendTicked, bool screenshotTicked, bool copyTicked);
    // Escape: nothing is sent; the dialog closes.
    void cancel();
    // The detailed dialog's terminate (or restart) button.
    void requestTerminate();

    // How the short dialog is left.
    enum class ShortAction { Send, DontSend, ShowDetails };
    // The short dialog's finishing step. An invalid non-empty e-mail: false with the
    // message "Invalid email." and nothing taken (the dialog stays open). A valid one
    // becomes the options' sender address and the report's e-mail row (in both copies)
    // and is kept in the settings file. Then the reproduce text, the restart box and the
    // action: ShowDetails leaves the dialog type at detailed, so that the detailed
    // dialog follows.
    bool finishShortDialog(ShortAction action, std::string_view email, std::string_view reproduce,
                           bool restartTicked, std::string* message);
    // The reproduce request's answer.
    void storeReproduceText(std::string_view reproduce);
    // The e-mail kept from the last time.
    std::string savedEmail() const;

private:
    capture::TrapModuleOptions& m_options;
    HandlingState& m_state;
    ReportDetails& m_details;
    DialogEvents* m_events;
    std::string m_settingsPath;
};

} // namespace hj::reports
