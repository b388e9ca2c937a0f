#pragma once

#include "capture/CallStack.h"
#include "capture/Dispatcher.h"
#include "capture/MessageVariables.h"
#include "capture/ModuleList.h"
#include "capture/SystemInfo.h"
#include "capture/ThreadRegistry.h"
#include "capture/TrapModuleOptions.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// The central handler: decides from the options and the filters what to do with a
// dispatched exception (ignore, let the program handle it, report; then terminate or
// restart), and drives the report side through a ReportSink in a fixed order: the message
// variables of the modules, the filter, the program's exception-notify event (a handler
// that clears its flag takes the exception over: nothing is reported), the call stack,
// modules and threads, the custom-data event, the report built and stored in the log
// (between the log-save events, HandlingEvents.h), then the follow-up (dialogs and
// delivery) or the terminate-after-errors rule and the filter's action.
// The program's events run in the raising thread (HandlingEvents.h).
// Runs on the exception thread (Dispatcher.h); allocates.

// Everything the report side gets of one exception.
struct ExceptionReport {
    const ExceptionInfo* info = nullptr;
    std::time_t when = 0;
    std::string className;
    std::string message; // the filter's message when it gave one
    StackList stack;
    std::vector<LoadedModule> modules;
    std::vector<ThreadInfo> threads;
    // The processes of the machine (only when the report lists them: LogOptions bit 4).
    std::vector<TrapProcessInfo> processes;
    // Optional parts that could not be read and are left out ("the process list (why)").
    std::vector<std::string> leftOut;
    // The module holding the exception address and the functions it exports.
    ModuleHandle exceptionModule = 0;
    std::vector<TrapFunctionInfo> exports;
    // The other threads' call stacks (when the call-stack options ask for them).
    std::vector<std::pair<ThreadInfo, StackList>> threadStacks;
    // A leak report: each group of leaks with its named allocation stack.
    std::vector<std::pair<LeakStack, StackList>> leakStacks;
    const TrapModuleOptions* options = nullptr;
    // The module's own options, which what the clerk chooses in the dialogs (the dialog
    // flags written back, the sender's address) changes for the rest of the run; nullptr:
    // nothing is kept.
    TrapModuleOptions* moduleOptions = nullptr;
    // What the program's custom-data event gave ("name=value" lines): the report's
    // "Custom Information" section when the report fields allow custom data.
    std::vector<std::string> customData;
    // False when the program's event before the log save asked that the report not be
    // stored: writeReport builds it only.
    bool storeInLog = true;
    std::uint8_t dialogType = 0;
    bool inRaisingThread = false; // the handling runs in the thread that raised it
};

// The report side. The report-text builder replaces the minimal sink.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    // False when the report could not be stored.
    virtual bool writeReport(const ExceptionReport& report) = 0;
    // The text of the report writeReport made last (the %_BugReport% variable and what
    // the dialogs, the reporter program and delivery get); empty: the minimal text.
    virtual std::string lastReportText() const { return {}; }
    // The log held that report already (its count was raised instead).
    virtual bool lastReportDuplicate() const { return false; }
    // Stores the report writeReport built last once more (the program asked for another
    // try after a failed save); false when it still cannot be stored.
    virtual bool storeAgain() { return false; }
    // Why the last store failed ("" when it did not, or nobody knows).
    virtual std::string storeError() const { return {}; }
    // The report could not be stored, finally: it is kept where it is not lost (stderr).
    virtual void keepUnstored() {}
    // The report log writeReport stores into under `options` ("" when it keeps none).
    virtual std::string logFileName(const TrapModuleOptions& options) const {
        (void)options;
        return {};
    }
    // The report as far as `report` holds it (the exception, its stack once named), in the
    // log's stored form, made without reading anything more of the process: what the log
    // gets when the handling cannot finish (CrashPath.h). Empty: none.
    virtual std::string provisionalText(const ExceptionReport& report) const {
        (void)report;
        return {};
    }
};

// What follows a stored report: the dialogs and the delivery. The program installs it
// (it knows its windows); without one the handling ends with the stored report and the
// handler's own terminate-after-errors rule. Called on the handling thread, one exception
// at a time, after writeReport, with the report's text (as %_BugReport% holds it) and
// whether the log held it already. `filterAction` is the matching filter's action (0 none,
// 1 terminate, 2 restart). Returns what the handler is to carry out: 0 nothing (going on,
// or a delivery that ends the program itself), 1 terminate, 2 restart. The follow-up
// keeps the terminate-after-errors rule itself.
class ReportFollowUp {
public:
    virtual ~ReportFollowUp() = default;
    virtual std::uint8_t followUp(const ExceptionReport& report, const std::string& text, bool duplicate,
                                  std::uint8_t filterAction) = 0;
};

// Writes the exception, its named stack (function, file:line) and the module list as
// plain text to "<folder>/<program>.log", appending.
class MinimalReportSink : public ReportSink {
public:
    explicit MinimalReportSink(std::string folder);
    bool writeReport(const ExceptionReport& report) override;
    std::string logPath() const;
    static std::string reportText(const ExceptionReport& report);

private:
    std::string m_folder;
};

// --- decisions ---

// The filter applies: active, the handled-state condition holds (0 always, 1 handled
// only, 2 unhandled only) and `classNames` (the class first, then its ancestors) holds
// the filter's class name (compared without case).
bool FilterMatchesException(const TrapExceptionFilter& filter, const std::vector<std::string>& classNames,
                            bool handled);
// Index of the first applying filter, -1 when none.
int FindExceptionFilter(const TrapExceptionsFilters& filters, const std::vector<std::string>& classNames,
                        bool handled);

struct HandlingDecision {
    std::uint8_t handling = 2; // 0 ignore, 1 let the program handle it, 2 report
    std::uint8_t action = 0;   // 0 none, 1 terminate, 2 restart
    std::uint8_t dialogType = 0;
    std::string message; // filter message, expanded; empty for none
};
HandlingDecision decideHandling(const TrapModuleOptions& options, const std::vector<std::string>& classNames,
                                bool handled, std::uint8_t handledKind);

// The terminate-after-errors rule: N errors within M minutes. Times come from a clock
// that tests replace.
class ErrorRateRule {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit ErrorRateRule(Clock clock = {});
    // Records an error now; true when the last N errors lie within M minutes.
    bool record(int count, int minutes);
    void reset() { m_times.clear(); }

private:
    Clock m_clock;
    std::deque<std::chrono::system_clock::time_point> m_times;
};

// --- the handler ---

struct CentralHandlerResult {
    Outcome outcome = Outcome::Handled;
    std::uint8_t terminate = 0; // 0 go on, 1 terminate, 2 restart
    bool reported = false;
};

// The options in force (the program's, loaded at installation); not owned. The dialogs'
// choices change them for the rest of the run (ExceptionReport::moduleOptions).
void setHandlerOptions(TrapModuleOptions* options);
const TrapModuleOptions* handlerOptions();
// The report side; not owned. nullptr: reports are dropped.
void setReportSink(ReportSink* sink);
ReportSink* reportSink();
// The dialogs and delivery; not owned. nullptr: none.
void setReportFollowUp(ReportFollowUp* followUp);
ReportFollowUp* reportFollowUp();
// The rule's clock, for tests.
ErrorRateRule& errorRateRule();
// Whether the handler itself carries out a terminate or restart decision (on by
// default; tests turn it off and read the result).
void setHandlerEndsProcess(bool ends);

// Runs the handling of `info` on the calling (exception) thread.
CentralHandlerResult RunCentralHandler(const ExceptionInfo& info);

// The class and its ancestors of an exception (the thrown type's names, or the signal's
// pseudo-class such as "SIGSEGV").
std::vector<std::string> exceptionClassNames(const ExceptionInfo& info);

} // namespace hj::capture
