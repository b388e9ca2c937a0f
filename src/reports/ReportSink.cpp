/*
 * Writes finished reports into the log file. reportToLog fills in the default log path and builds
 * the text. storeReport then does one of three things: nothing when log saving is off, counting a
 * duplicate when the no-duplicates bit asks for it, or appending. updateStoredReport later swaps a
 * stored entry for newer text. Each path opens, changes and saves the log itself, and passes
 * failures back as text.
 */
#include "reports/ReportSink.h"

#include "capture/TrapCore.h"
#include "reports/ReportLog.h"

namespace hj::reports {

namespace {
constexpr std::uint8_t kNoDuplicates = 1u << 0;
}

StoredReport storeReport(const ReportText& report, const capture::TrapModuleOptions& options,
                         const std::string& logFile) {
    StoredReport result;
    result.report = report;
    result.logFile = logFile;
    // With saving off, the result comes back with stored, duplicate and error all unset.
    if (!options.LogSaveActive()) {
        return result;
    }
    if ((options.LogOptions() & kNoDuplicates) != 0) {
        const DuplicateCheck check = CheckDuplicateReport(logFile, report.text, true);
        if (!check.ok) {
            result.error = check.error;
            return result;
        }
        if (check.duplicate) {
            result.duplicate = true;
            return result;
        }
    }
    LogFile log(logFile, false);
    if (!log.isValid()) {
        result.error = log.errorString();
        return result;
    }
    log.AddReport(report.text, options.LogMaxReports());
    if (!log.Save()) {
        result.error = log.errorString();
        return result;
    }
    result.stored = true;
    return result;
}

bool updateStoredReport(const std::string& logFile, std::string_view stored, std::string_view updated,
                        std::string& error) {
    LogFile log(logFile, false);
    if (!log.isValid()) {
        error = log.errorString();
        return false;
    }
    const std::string before = storedReportText(stored);
    // The search runs from the newest entry back, and both sides are read through
    // storedReportText, so only the last matching report is replaced.
    for (int i = log.GetCount() - 1; i >= 0; --i) {
        if (storedReportText(log.reports()[static_cast<std::size_t>(i)]) == before) {
            log.ReplaceReport(i, updated);
            if (!log.Save()) {
                error = log.errorString();
                return false;
            }
            return true;
        }
    }
    // No match is not an error: nothing is saved and true is returned.
    return true;
}

StoredReport reportToLog(const ReportInput& input, const capture::TrapModuleOptions& options,
                         std::string logFile) {
    if (logFile.empty()) {
        logFile = options.GetLogFileName(capture::GetApplicationExeName());
    }
    return storeReport(buildReportText(input, options), options, logFile);
}

} // namespace hj::reports
