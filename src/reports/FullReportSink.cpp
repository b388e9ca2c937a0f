#include "reports/FullReportSink.h"

#include "capture/SystemInfo.h"
#include "files/AtomicSave.h"
#include "reports/LiveReport.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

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

FullReportSink::FullReportSink(std::string logFile) : m_logFile(std::move(logFile)) {}

ReportInput FullReportSink::inputOf(const capture::ExceptionReport& report,
                                    const capture::TrapModuleOptions& options) {
    const capture::ExceptionInfo* info = report.info;
    ExceptionFacts exception;
    exception.time = report.when;
    exception.address = info != nullptr ? info->address : 0;
    exception.typeName = report.className;
    exception.message = report.message;

    // The stack in groups of one thread each, the exception thread first; only the kinds
    // of entries the options ask for.
    const capture::KindSet wanted = capture::GetCallStackThreadKinds(options.CallStackOptions());
    std::vector<ReportThread> threads;
    for (const capture::StackEntry& e : report.stack.entries()) {
        if ((wanted & (1u << static_cast<unsigned>(e.kind))) == 0) {
            continue;
        }
        if (threads.empty() || threads.back().threadId != static_cast<std::uint64_t>(e.threadId)) {
            ReportThread t;
            t.role = threads.empty() ? ThreadRole::Exception : ThreadRole::Running;
            t.threadId = static_cast<std::uint64_t>(e.threadId);
            t.name = threadName(e.threadId);
            t.priority = threadPriorityText(e.threadId);
            const auto known =
                std::find_if(report.threads.begin(), report.threads.end(),
                             [&](const capture::ThreadInfo& i) { return i.threadId == e.threadId; });
            t.mainThread = known != report.threads.end()
                               ? known->main
                               : info != nullptr && info->threadId == e.threadId && info->mainThread;
            threads.push_back(std::move(t));
        }
        ReportStackEntry entry;
        entry.address = e.address;
        entry.location.kind = e.kind;
        entry.location.module = e.moduleName;
        entry.location.unit = e.unitName;
        entry.location.className = e.className;
        entry.location.procedure = e.procedureName;
        entry.location.line = e.line;
        entry.location.lineOffset = e.lineOffset;
        threads.back().entries.push_back(std::move(entry));
    }

    // The handler keeps the instruction and stack pointers; the other registers are not
    // saved with the exception.
    SavedRegisters registers;
    if (info != nullptr && info->address != 0) {
        registers.rip = info->address;
    }
    if (info != nullptr && info->stackPointer != 0) {
        registers.rsp = info->stackPointer;
    }
    return liveReportInput(std::move(exception), std::move(threads), registers, options.LogOptions());
}

bool FullReportSink::writeReport(const capture::ExceptionReport& report) {
    static const capture::TrapModuleOptions defaults;
    const capture::TrapModuleOptions& options = report.options != nullptr ? *report.options : defaults;
    const StoredReport stored = reportToLog(inputOf(report, options), options, m_logFile);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_last = stored;
    }
    return stored.stored || stored.duplicate;
}

StoredReport FullReportSink::lastStored() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last;
}

} // namespace hj::reports
