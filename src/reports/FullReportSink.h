#pragma once

#include "capture/CentralHandler.h"
#include "reports/ReportSink.h"

#include <mutex>
#include <string>

namespace hj::reports {

// The central handler's report side: every reported exception becomes the full report
// (ReportText.h) of what the handler caught, read out of the process on the exception
// thread, and is stored in the report log (duplicates counted as the options say). A log
// that cannot be written (its folder cannot be made, it cannot be locked or saved) does
// not lose the report: once the handler gives up on it (keepUnstored), it goes to stderr
// with the reason.
// Thread safety: the handler calls it one exception at a time; lastStored() may be read
// from any thread.
class FullReportSink : public capture::ReportSink {
public:
    // `logFile` empty: the program's log file as the options in force name and place it.
    explicit FullReportSink(std::string logFile = {});
    bool writeReport(const capture::ExceptionReport& report) override;
    StoredReport lastStored() const;
    std::string lastReportText() const override { return lastStored().report.text; }
    bool lastReportDuplicate() const override { return lastStored().duplicate; }
    bool storeAgain() override;
    std::string storeError() const override { return lastStored().error; }
    void keepUnstored() override;
    std::string logFileName(const capture::TrapModuleOptions& options) const override;
    // The exception and its stack with the program's name, nothing else read.
    std::string provisionalText(const capture::ExceptionReport& report) const override;

    // The report's input: the exception, the exception thread's named stack and the
    // saved registers from the handler, everything else read from the process.
    static ReportInput inputOf(const capture::ExceptionReport& report,
                               const capture::TrapModuleOptions& options);

private:
    std::string m_logFile;
    mutable std::mutex m_lock;
    StoredReport m_last;
    // The options of the report built last (those of the handling under way).
    const capture::TrapModuleOptions* m_lastOptions = nullptr;
};

// The report's priority text of a thread of this process ("Normal", "Low" ...).
std::string threadPriorityText(pid_t threadId);
// The name the system keeps for a thread of this process (its "comm").
std::string threadName(pid_t threadId);

} // namespace hj::reports
