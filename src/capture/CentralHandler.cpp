#include "capture/CentralHandler.h"

#include "capture/CrashPath.h"
#include "capture/HandlingEvents.h"
#include "capture/LastError.h"
#include "capture/ModuleSnapshot.h"
#include "capture/ObjectCheck.h"
#include "capture/Restart.h"
#include "capture/SourceInfo.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "files/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace hj::capture {

namespace {

std::atomic<TrapModuleOptions*> g_options{nullptr};
std::atomic<ReportSink*> g_sink{nullptr};
std::atomic<ReportFollowUp*> g_followUp{nullptr};
std::atomic<bool> g_endsProcess{true};

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Walks the class and its public bases through the runtime's type information.
void addClassChain(const std::type_info* type, std::vector<std::string>& names) {
    if (type == nullptr || names.size() > 32) {
        return;
    }
    names.push_back(demangle(type->name()));
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(type)) {
        addClassChain(single->__base_type, names);
    } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            addClassChain(multiple->__base_info[i].__base_type, names);
        }
    }
}

const char* sourceText(ExceptionSource source) {
    switch (source) {
    case ExceptionSource::Raise:
        return "raise";
    case ExceptionSource::Rethrow:
        return "rethrow";
    case ExceptionSource::Signal:
        return "signal";
    case ExceptionSource::Terminate:
        return "terminate";
    case ExceptionSource::Manager:
        return "framework handler";
    case ExceptionSource::Hang:
        return "hang";
    case ExceptionSource::Leak:
        return "leak";
    case ExceptionSource::Handled:
        return "handled";
    }
    return "";
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The main module's and the exception module's name, description and version, for the
// message texts: from the module's version note (or its library version); a module that
// has none is described by its file name, and versioned by the program.
void setModuleVariables(MessageVariables& variables, std::uintptr_t address) {
    std::string description;
    std::string programVersion;
    GetApplicationVersionInfo(description, programVersion);
    const std::string main = GetModuleName(mainModuleHandle());
    variables.set("_MainModuleName", main);
    variables.set("_MainModuleDesc", description.empty() ? fileNameOf(GetApplicationExeName()) : description);
    variables.set("_MainModuleVer", programVersion);
    const ModuleHandle module = FindModuleOfAddress(reinterpret_cast<const void*>(address));
    const std::string path = module != 0 ? GetModuleName(module) : std::string();
    std::string version;
    description.clear();
    if (!path.empty()) {
        GetFileVersionInfo(path, description, version);
    }
    variables.set("_ExceptModuleName", path);
    variables.set("_ExceptModuleDesc", description.empty() ? fileNameOf(path) : description);
    variables.set("_ExceptModuleVer", version.empty() && !path.empty() ? programVersion : version);
}

// The exception whose events the handling raises (Events.h), for the handling's time.
class RecordInForce {
public:
    explicit RecordInForce(const ExceptionInfo& info) : m_saved(currentExceptionRecord()) {
        setCurrentExceptionRecord(&info);
    }
    ~RecordInForce() { setCurrentExceptionRecord(m_saved); }
    RecordInForce(const RecordInForce&) = delete;
    RecordInForce& operator=(const RecordInForce&) = delete;

private:
    const ExceptionInfo* m_saved;
};

// Builds the report and stores it in the log: between the program's log-save events
// (which may leave the save out, or have a failed save tried again) when the options keep
// a log. True when the log holds it.
bool storeReport(ReportSink& sink, ExceptionReport& report, const TrapModuleOptions& options) {
    if (!options.LogSaveActive()) {
        return sink.writeReport(report);
    }
    bool built = false;
    const LogSave saved = SaveLogWithEvents([&](std::string& error) {
        const bool stored = built ? sink.storeAgain() : sink.writeReport(report);
        built = true;
        if (!stored) {
            error = sink.storeError();
        }
        return stored;
    });
    if (saved == LogSave::Skipped) {
        report.storeInLog = false;
        sink.writeReport(report); // built all the same: the dialogs and delivery show it
    } else if (saved == LogSave::Failed) {
        sink.keepUnstored();
    }
    return saved == LogSave::Saved;
}

// The module list from the snapshot taken at installation (no loader lock: the faulting
// thread may hold it), else from the loader.
std::vector<LoadedModule> listModules() {
    std::vector<LoadedModule> modules;
    char path[4096];
    for (std::size_t i = 0; i < snapshotModuleCount(); ++i) {
        ModuleHandle handle = 0;
        if (snapshotModuleAt(i, handle, path, sizeof path)) {
            modules.push_back({handle, path});
        }
    }
    return modules.empty() ? enumerateModules() : modules;
}

} // namespace

// --- decisions ---

bool FilterMatchesException(const TrapExceptionFilter& filter, const std::vector<std::string>& classNames,
                            bool handled) {
    if (filter.Active == 0) {
        return false;
    }
    switch (filter.HandledState) {
    case 0:
        break;
    case 1:
        if (!handled) {
            return false;
        }
        break;
    case 2:
        if (handled) {
            return false;
        }
        break;
    default:
        return false;
    }
    return std::any_of(classNames.begin(), classNames.end(),
                       [&](const std::string& name) { return equalNoCase(name, filter.ClassName); });
}

int FindExceptionFilter(const TrapExceptionsFilters& filters, const std::vector<std::string>& classNames,
                        bool handled) {
    for (int i = 0; i < filters.count(); ++i) {
        if (FilterMatchesException(filters.at(i), classNames, handled)) {
            return i;
        }
    }
    return -1;
}

HandlingDecision decideHandling(const TrapModuleOptions& options, const std::vector<std::string>& classNames,
                                bool handled, std::uint8_t handledKind) {
    HandlingDecision decision;
    decision.dialogType = options.DialogType();
    if (handledKind == kHandledLastChance || !options.FiltersActive()) {
        return decision;
    }
    const int index = FindExceptionFilter(options.Filters(), classNames, handled);
    if (index < 0) {
        return decision;
    }
    const TrapExceptionFilter& filter = options.Filters().at(index);
    decision.action = filter.Action;
    decision.handling = filter.Handling;
    if (filter.DialogType != 1) {
        decision.dialogType = filter.DialogType == 0 ? 0 : static_cast<std::uint8_t>(filter.DialogType - 1);
    }
    if (!filter.Text.empty()) {
        decision.message = messageVariables().expand(filter.Text);
    }
    return decision;
}

ErrorRateRule::ErrorRateRule(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] { return std::chrono::system_clock::now(); };
    }
}

bool ErrorRateRule::record(int count, int minutes) {
    if (count <= 0) {
        return false;
    }
    m_times.push_back(m_clock());
    while (m_times.size() > static_cast<std::size_t>(count)) {
        m_times.pop_front();
    }
    return m_times.size() == static_cast<std::size_t>(count) &&
           m_times.back() - m_times.front() <= std::chrono::minutes(minutes);
}

// --- the handler ---

void setHandlerOptions(TrapModuleOptions* options) {
    g_options.store(options);
}

const TrapModuleOptions* handlerOptions() {
    return g_options.load();
}

void setReportSink(ReportSink* sink) {
    g_sink.store(sink);
}

ReportSink* reportSink() {
    return g_sink.load();
}

void setReportFollowUp(ReportFollowUp* followUp) {
    g_followUp.store(followUp);
}

ReportFollowUp* reportFollowUp() {
    return g_followUp.load();
}

ErrorRateRule& errorRateRule() {
    static ErrorRateRule* rule = new ErrorRateRule;
    return *rule;
}

void setHandlerEndsProcess(bool ends) {
    g_endsProcess.store(ends);
}

std::vector<std::string> exceptionClassNames(const ExceptionInfo& info) {
    std::vector<std::string> names;
    if (info.type != nullptr) {
        addClassChain(info.type, names);
    } else if (info.className[0] != '\0') {
        names.emplace_back(info.className);
    }
    return names;
}

CentralHandlerResult RunCentralHandler(const ExceptionInfo& info) {
    CentralHandlerResult result;
    // The silent abort never makes a report; its own handling goes on.
    if (info.type != nullptr && IsTypeNamed(*info.type, "hj::capture::TrapAbort")) {
        markReportStored(); // none is wanted
        result.outcome = Outcome::LetProgramHandle;
        return result;
    }
    static TrapModuleOptions* defaults = new TrapModuleOptions;
    TrapModuleOptions* const moduleOptions = g_options.load();
    const TrapModuleOptions& options = moduleOptions != nullptr ? *moduleOptions : *defaults;
    if (!options.Active()) {
        markReportStored();
        result.outcome = Outcome::LetProgramHandle;
        return result;
    }
    const RecordInForce record(info);
    MessageVariables& variables = messageVariables();
    // Before the filters: their messages may name the modules.
    setModuleVariables(variables, info.address);
    const std::vector<std::string> classNames = exceptionClassNames(info);
    const HandlingDecision decision = decideHandling(options, classNames, info.handled, info.handledKind);
    setGatheredDialogType(decision.dialogType); // what a handling cut short still shows
    if (decision.handling == 1) {
        markReportStored();
        result.outcome = Outcome::LetProgramHandle;
        return result;
    }
    if (decision.handling == 0) {
        markReportStored();
        return result;
    }
    // The program hears of it first: a handler that clears the flag takes it over, and
    // nothing is reported.
    TrapEventArgs notify;
    notify.flag = true;
    RaiseHandlingEvent(info.handled || info.source == ExceptionSource::Handled
                           ? TrapEvent::HandledExceptionNotify
                           : TrapEvent::ExceptionNotify,
                       notify);
    if (!notify.flag) {
        markReportStored();
        result.outcome = Outcome::LetProgramHandle;
        return result;
    }

    // Fixed order: what happened, the call stack, modules and threads, the report, the
    // terminate-after-errors rule, the filter's action.
    ExceptionReport report;
    report.info = &info;
    report.when = std::time(nullptr);
    report.className = classNames.empty() ? std::string("exception") : classNames.front();
    report.message = decision.message.empty() ? std::string(info.message) : decision.message;
    report.options = &options;
    report.moduleOptions = moduleOptions;
    report.dialogType = decision.dialogType;
    report.inRaisingThread = currentThreadId() == info.threadId;
    ReportSink* const sink = g_sink.load();
    // What is gathered is kept for the log step by step, in case the handling cannot finish.
    // A step that fails leaves the form before it (at the least the stack as module + offset
    // and the modules, kept by the dispatch).
    const auto keepGathered = [&] {
        if (sink != nullptr) {
            try {
                setGatheredReport(sink->provisionalText(report));
            } catch (const std::bad_alloc&) {
            }
        }
    };
    if (sink != nullptr) {
        setGatheredLogFile(sink->logFileName(options));
    }
    keepGathered();
    // A module's names are read when a stack first needs them, within bounds (a reader may
    // be what failed). A fatal fault's whole handling is bounded: half of it at most goes
    // to reading names. A program that lives on waits longer, and an instrumented build,
    // which reads debug information several times slower, longer still.
    const auto readNamesBy = std::chrono::steady_clock::now() +
                             (info.fatal ? fatalHandlingLimit() / 2
                                         : std::max(std::chrono::milliseconds(10000), fatalHandlingLimit()));
    // Reading names takes longest: it begins at once for the fault's own stack, while the
    // lists are gathered (with the other threads running on: reading every process takes
    // a while).
    if (info.stack != nullptr) {
        DebugInfoRegistry::instance().loadModulesOf(info.stack->addresses, info.stack->count,
                                                    std::chrono::steady_clock::now());
    }
    report.modules = listModules();
    report.threads = ThreadRegistry::instance().snapshot();
    // The stacks that started the threads are named too (the report's calling threads).
    std::vector<std::uintptr_t> creators;
    for (const ThreadInfo& thread : report.threads) {
        creators.insert(creators.end(), thread.creatorStack.begin(), thread.creatorStack.end());
    }
    DebugInfoRegistry::instance().loadModulesOf(creators.data(), creators.size(),
                                                std::chrono::steady_clock::now());
    if ((options.LogOptions() & 0x10) != 0) {
        // An optional part: one that cannot be read is left out, with a note, and costs
        // the report nothing else.
        try {
            report.processes = BuildProcessesList();
        } catch (const std::exception& e) {
            report.processes.clear();
            report.leftOut.push_back(std::string("the process list (") + e.what() + ")");
        }
    }
    report.exceptionModule = FindModuleOfAddress(reinterpret_cast<const void*>(info.address));
    report.exports = readModuleExports(report.exceptionModule);
    if (info.stack != nullptr) {
        StackRequest request;
        request.threadId = info.threadId;
        request.running = true;
        request.readNamesBy = readNamesBy;
        report.stack = symbolizeStack(*info.stack, request);
        keepGathered();
    }
    // A leak report lists the leaks' allocation stacks in place of the threads'.
    const bool leak = info.source == ExceptionSource::Leak;
    for (std::size_t i = 0; leak && info.leaks != nullptr && i < info.leakGroups; ++i) {
        const LeakStack& group = info.leaks[i];
        if (group.stack == nullptr) {
            continue;
        }
        StackRequest request;
        request.threadId = info.threadId;
        request.wanted = GetCallStackThreadKinds(options.CallStackOptions());
        request.readNamesBy = readNamesBy;
        report.leakStacks.emplace_back(group, symbolizeStack(*group.stack, request));
    }
    DebugInfoRegistry::instance().loadModulesOf(creators.data(), creators.size(), readNamesBy);
    // Other threads: bit 2 of the call-stack options the main thread's, bit 3 the others'.
    const std::uint8_t threadOptions = options.CallStackOptions() & 0x0C;
    if (threadOptions != 0 && info.handledKind != kHandledLastChance && !leak) {
        for (auto& [thread, addresses] : ThreadRegistry::instance().captureStacks(info.threadId)) {
            if ((thread.main && (threadOptions & 0x04) == 0) ||
                (!thread.main && (threadOptions & 0x08) == 0)) {
                continue;
            }
            auto raw = std::make_unique<RawStack>();
            raw->firstIsExact = true;
            for (std::uintptr_t address : addresses) {
                raw->push(address);
            }
            StackRequest request;
            request.threadId = thread.threadId;
            request.wanted = GetCallStackThreadKinds(options.CallStackOptions());
            request.readNamesBy = readNamesBy;
            report.threadStacks.emplace_back(thread, symbolizeStack(*raw, request));
        }
    }

    variables.set("_ExceptMsg", report.message);
    variables.set("_LineBreak", "\r\n");

    // The program's own data for the report.
    TrapEventArgs custom;
    if (RaiseHandlingEvent(TrapEvent::CustomDataRequest, custom)) {
        report.customData = std::move(custom.list);
    }

    bool duplicate = false;
    if (sink != nullptr) {
        ClearLastFaultTrapError();
        result.reported = storeReport(*sink, report, options);
        markReportStored();
        std::string text = sink->lastReportText();
        variables.set("_BugReport", text.empty() ? MinimalReportSink::reportText(report) : std::move(text));
        duplicate = sink->lastReportDuplicate();
    }

    if (ReportFollowUp* followUp = g_followUp.load(); followUp != nullptr && sink != nullptr) {
        // The dialogs and the delivery decide, the filter's action included.
        result.terminate =
            followUp->followUp(report, variables.get("_BugReport"), duplicate, decision.action);
    } else {
        if (options.TerminateKind() != 0 && !IsInsideIDE() &&
            errorRateRule().record(options.TerminateErrorCount(), options.TerminateMinutes())) {
            result.terminate = options.TerminateKind();
        }
        if (result.terminate == 0 && decision.action != 0) {
            result.terminate = decision.action;
        }
    }
    if (leak) {
        result.terminate = 0; // reported as the program ends anyway
    }
    if (result.terminate != 0 && g_endsProcess.load()) {
        // A fatal fault ends in the raising thread with its own status unless restarted.
        if (!info.fatal || result.terminate == 2) {
            TerminateApplication(result.terminate == 2);
        }
    }
    (void)sourceText;
    return result;
}

// --- the minimal sink ---

MinimalReportSink::MinimalReportSink(std::string folder) : m_folder(std::move(folder)) {}

std::string MinimalReportSink::logPath() const {
    std::string name = GetModuleName(mainModuleHandle());
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (name.empty()) {
        name = "program";
    }
    return IncludeTrailingPathDelimiter(m_folder) + name + ".log";
}

std::string MinimalReportSink::reportText(const ExceptionReport& report) {
    const ExceptionInfo& info = *report.info;
    std::string text;
    char stamp[32];
    std::tm local{};
    localtime_r(&report.when, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    text += "Exception report ";
    text += stamp;
    text += "\n";
    text += "Exception: " + report.className + "\n";
    text += "Message: " + report.message + "\n";
    text += "Address: " + formatAddress(info.address) + "\n";
    text += std::string("Source: ") + sourceText(info.source) + (info.handled ? " (handled)" : "") +
            (info.fatal ? " (fatal)" : "") + "\n";
    text += "Thread: " + std::to_string(info.threadId) + (info.mainThread ? " (main)" : "") + "\n";
    text += "Call stack:\n";
    text += formatStackText(report.stack);
    for (const auto& [thread, stack] : report.threadStacks) {
        text += "Call stack of thread " + std::to_string(thread.threadId) + (thread.main ? " (main)" : "") +
                ":\n";
        text += formatStackText(stack);
    }
    text += "Modules:\n";
    for (const LoadedModule& module : report.modules) {
        text += formatAddress(module.handle) + "  " + module.path + "\n";
    }
    text += "Threads:\n";
    for (const ThreadInfo& thread : report.threads) {
        text += std::to_string(thread.threadId) + (thread.main ? " (main)" : "") + "\n";
    }
    text += "\n";
    return text;
}

bool MinimalReportSink::writeReport(const ExceptionReport& report) {
    ForceFolders(m_folder, TrapModuleOptions::kLogFolderMode);
    const std::string text = reportText(report);
    const int fd = files::openRegularFileForAppend(logPath().c_str(), 0600);
    if (fd < 0) {
        return false;
    }
    // One write: a crash never leaves half a report behind another.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

} // namespace hj::capture
