#include "reports/FullReportSink.h"

#include "capture/ModuleSnapshot.h"
#include "capture/SourceInfo.h"
#include "capture/SystemInfo.h"
#include "capture/TrapCore.h"
#include "files/AtomicSave.h"
#include "reports/LiveReport.h"
#include "reports/ReportLog.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace hj::reports {

std::string threadPriorityText(pid_t threadId) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    const int policy = ::sched_getscheduler(threadId);
    if ((nice == -1 && errno != 0) || policy < 0) {
        return {};
    }
    return capture::PriorityClassToText(capture::priorityClassOf(policy, nice));
}

std::string threadName(pid_t threadId) {
    std::string name;
    files::readWholeFile("/proc/self/task/" + std::to_string(threadId) + "/comm", name);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

namespace {

bool isWantedKind(capture::KindSet wanted, capture::LocationKind kind) {
    return (wanted & (1u << static_cast<unsigned>(kind))) != 0;
}

ExceptionFacts exceptionFactsOf(const capture::ExceptionReport& report) {
    const capture::ExceptionInfo* info = report.info;
    ExceptionFacts exception;
    exception.time = report.when;
    exception.address = info != nullptr ? info->address : 0;
    exception.typeName = report.className;
    exception.message = report.message;
    return exception;
}

// The entries of a stack. Every frame stays; names of kinds the options do not ask for are
// left off (the frame then shows its module and offset). Code of the faulting module that no
// debug information names: the export that holds it names it (a return address by the call
// just before it).
std::vector<ReportStackEntry> entriesOf(const capture::StackList& stack,
                                        const capture::ExceptionReport& report, capture::KindSet wanted) {
    const auto nameByExport = [&](const capture::StackEntry& e, ReportLocation& location) {
        if (location.kind > capture::LocationKind::Module || e.module != report.exceptionModule ||
            report.exceptionModule == 0 || !isWantedKind(wanted, capture::LocationKind::Procedure)) {
            return;
        }
        const std::uintptr_t at = e.caller ? e.address : e.address - 1;
        if (const capture::TrapFunctionInfo* f = capture::findExport(report.exports, at)) {
            location.kind = capture::LocationKind::Procedure;
            location.procedure = f->Name;
        }
    };
    std::vector<ReportStackEntry> entries;
    for (const capture::StackEntry& e : stack.entries()) {
        if (e.stale) {
            continue;
        }
        ReportStackEntry entry;
        entry.address = e.address;
        entry.repeats = e.repeats;
        entry.repeatRows = e.repeatRows;
        entry.location.module = e.moduleName;
        entry.location.moduleBase = e.module;
        entry.location.kind = e.kind;
        if (isWantedKind(wanted, e.kind)) {
            entry.location.unit = e.unitName;
            entry.location.className = e.className;
            entry.location.procedure = e.procedureName;
            entry.location.line = e.line;
            entry.location.lineOffset = e.lineOffset;
        } else if (e.kind > capture::LocationKind::Module) {
            entry.location.kind = capture::LocationKind::Module;
        }
        nameByExport(e, entry.location);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The Note row of a report whose names the address space could not hold: "Reduced: ...".
void noteNamesShortOfRoom(ExceptionFacts& exception) {
    const std::vector<std::string> modules = capture::DebugInfoRegistry::instance().modulesShortOfRoom();
    if (modules.empty()) {
        return;
    }
    std::string note = "Reduced: too little address space was left to read the names of ";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        note += (i > 0 ? ", " : "") + modules[i];
    }
    exception.note += (exception.note.empty() ? "" : " ") + note + ".";
}

} // namespace

FullReportSink::FullReportSink(std::string logFile) : m_logFile(std::move(logFile)) {}

std::string FullReportSink::logFileName(const capture::TrapModuleOptions& options) const {
    if (!options.LogSaveActive()) {
        return {};
    }
    return m_logFile.empty() ? options.GetLogFileName(capture::GetApplicationExeName()) : m_logFile;
}

std::string FullReportSink::provisionalText(const capture::ExceptionReport& report) const {
    static const capture::TrapModuleOptions defaults;
    const capture::TrapModuleOptions& options = report.options != nullptr ? *report.options : defaults;
    const capture::ExceptionInfo* info = report.info;
    ReportInput in;
    in.application = gatherApplicationFacts();
    in.exception = exceptionFactsOf(report);
    in.exception.note = "The report could not be completed.";
    noteNamesShortOfRoom(in.exception);
    char path[4096];
    capture::ModuleHandle module = 0;
    // The module list as the crash path keeps it: the loader's list may be locked.
    if (capture::snapshotModuleOf(reinterpret_cast<const void*>(in.exception.address), module, path,
                                  sizeof path)) {
        in.exception.moduleName = fileNameOf(path);
    }
    ReportThread thread;
    thread.role = ThreadRole::Exception;
    if (info != nullptr) {
        thread.threadId = static_cast<std::uint64_t>(info->threadId);
        thread.mainThread = info->mainThread;
    }
    if (!report.stack.entries().empty()) {
        thread.entries =
            entriesOf(report.stack, report, capture::GetCallStackThreadKinds(options.CallStackOptions()));
    } else if (info != nullptr && info->stack != nullptr) {
        // Not named yet: the addresses and their modules.
        for (std::size_t i = 0; i < info->stack->count; ++i) {
            ReportStackEntry entry;
            entry.address = info->stack->addresses[i];
            if (capture::snapshotModuleOf(reinterpret_cast<const void*>(entry.address), module, path,
                                          sizeof path)) {
                entry.location.kind = capture::LocationKind::Module;
                entry.location.module = fileNameOf(path);
                entry.location.moduleBase = module;
            }
            thread.entries.push_back(std::move(entry));
        }
    }
    in.threads.push_back(std::move(thread));
    if (info != nullptr) {
        in.registers = registersOf(info->registers);
    }
    // The modules as the crash path keeps them, with their build ids: a frame nothing named
    // shows its module and offset, and can be named afterwards.
    for (std::size_t i = 0; i < capture::snapshotModuleCount(); ++i) {
        capture::ModuleFileInfo m;
        char buildId[80];
        if (capture::snapshotModuleAt(i, m.handle, path, sizeof path)) {
            m.path = path;
            if (capture::snapshotModuleBuildId(i, buildId, sizeof buildId)) {
                m.buildId = buildId;
            }
            in.modules.push_back(std::move(m));
        }
    }
    // Only the rows and parts that hold what was gathered: the program and the exception
    // (rows 1.x and 2.x), the call stack, the modules and the registers.
    capture::TrapModuleOptions shown;
    shown.Assign(options);
    shown.setReportFields(options.ReportFields() & 0xFFFFu);
    shown.setLogOptions(static_cast<std::uint8_t>(options.LogOptions() | (1u << 4)));
    return storedReportText(buildReportText(in, shown).text);
}

ReportInput FullReportSink::inputOf(const capture::ExceptionReport& report,
                                    const capture::TrapModuleOptions& options) {
    const capture::ExceptionInfo* info = report.info;
    ExceptionFacts exception = exceptionFactsOf(report);
    noteNamesShortOfRoom(exception);

    // The exception thread first, then the others; each followed by the stack of the thread
    // that created it. Every frame stays; names of kinds the options do not ask for are left
    // off (the frame then shows its module and offset).
    const capture::KindSet wanted = capture::GetCallStackThreadKinds(options.CallStackOptions());
    std::vector<ReportThread> threads;
    const auto addThread = [&](ThreadRole role, pid_t id, const capture::StackList& stack,
                               const capture::ThreadInfo* known) {
        ReportThread t;
        t.role = role;
        t.threadId = static_cast<std::uint64_t>(id);
        t.name = threadName(id);
        t.priority = threadPriorityText(id);
        t.mainThread =
            known != nullptr ? known->main : info != nullptr && info->threadId == id && info->mainThread;
        t.entries = entriesOf(stack, report, wanted);
        threads.push_back(std::move(t));
        if (known == nullptr || known->creatorStack.empty()) {
            return;
        }
        ReportThread creator;
        creator.role = ThreadRole::Calling;
        creator.threadId = static_cast<std::uint64_t>(known->creatorId);
        // The creator may have ended since; then only its id is known.
        creator.name = known->creatorId != 0 ? threadName(known->creatorId) : std::string();
        if (creator.name.empty()) {
            creator.name = "-";
        } else {
            creator.priority = threadPriorityText(known->creatorId);
            creator.mainThread = known->creatorId == ::getpid();
        }
        // Return addresses, named as the exception thread's are (inlined calls included).
        auto raw = std::make_unique<capture::RawStack>();
        for (std::uintptr_t address : known->creatorStack) {
            raw->push(address);
        }
        capture::StackRequest request;
        request.threadId = known->creatorId;
        creator.entries = entriesOf(capture::symbolizeStack(*raw, request), report, wanted);
        threads.push_back(std::move(creator));
    };
    const auto threadInfoOf = [&](pid_t id) -> const capture::ThreadInfo* {
        const auto found = std::find_if(report.threads.begin(), report.threads.end(),
                                        [&](const capture::ThreadInfo& i) { return i.threadId == id; });
        return found != report.threads.end() ? &*found : nullptr;
    };
    const pid_t exceptionThread = info != nullptr ? info->threadId : 0;
    // A leak report lists its groups of leaks, each with its allocation stack, in place of
    // the exception thread.
    for (const auto& [group, stack] : report.leakStacks) {
        ReportThread t;
        t.role = threads.empty() ? ThreadRole::Exception : ThreadRole::Running;
        t.threadId = static_cast<std::uint64_t>(exceptionThread);
        t.leak = true;
        t.leakSize = group.totalSize;
        t.leakCount = group.count;
        t.entries = entriesOf(stack, report, wanted);
        threads.push_back(std::move(t));
    }
    if (report.leakStacks.empty()) {
        addThread(ThreadRole::Exception, exceptionThread, report.stack, threadInfoOf(exceptionThread));
    }
    for (const auto& [thread, stack] : report.threadStacks) {
        if (thread.threadId != exceptionThread) {
            addThread(ThreadRole::Running, thread.threadId, stack, &thread);
        }
    }

    // The registers saved where it was raised; the exception address and stack pointer
    // stand in where the capture side saved none.
    SavedRegisters registers;
    if (info != nullptr) {
        registers = registersOf(info->registers);
        if (!registers.rip && info->address != 0) {
            registers.rip = info->address;
        }
        if (!registers.rsp && info->stackPointer != 0) {
            registers.rsp = info->stackPointer;
        }
    }
    // The handler's list, also when it was left out (it is not read a second time).
    const bool processesRead = !report.processes.empty() || !report.leftOut.empty();
    return liveReportInput(std::move(exception), std::move(threads), registers, options.LogOptions(),
                           processesRead ? &report.processes : nullptr, report.leftOut);
}

bool FullReportSink::writeReport(const capture::ExceptionReport& report) {
    static const capture::TrapModuleOptions defaults;
    const capture::TrapModuleOptions& options = report.options != nullptr ? *report.options : defaults;
    ReportInput input = inputOf(report, options);
    input.customData = report.customData;
    StoredReport stored;
    if (report.storeInLog) {
        stored = reportToLog(input, options, m_logFile);
    } else {
        stored.report = buildReportText(input, options);
        stored.logFile =
            m_logFile.empty() ? options.GetLogFileName(capture::GetApplicationExeName()) : m_logFile;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_last = stored;
        m_lastOptions = &options;
    }
    return stored.stored || stored.duplicate;
}

bool FullReportSink::storeAgain() {
    StoredReport last = lastStored();
    const capture::TrapModuleOptions* options = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        options = m_lastOptions;
    }
    if (options == nullptr || last.report.text.empty()) {
        return false;
    }
    StoredReport stored = storeReport(last.report, *options, last.logFile);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_last = stored;
    }
    return stored.stored || stored.duplicate;
}

void FullReportSink::keepUnstored() {
    const StoredReport stored = lastStored();
    if (!stored.stored && !stored.duplicate && !stored.error.empty()) {
        // The log cannot take it: the report is not lost, it goes to stderr with the reason.
        files::writeAll(2, "报告无法写入日志 " + stored.logFile + "：" + stored.error + "。报告如下：\n" +
                               stored.report.text + "\n");
    }
}

StoredReport FullReportSink::lastStored() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last;
}

} // namespace hj::reports
