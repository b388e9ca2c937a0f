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

StoredReport reportToLog(const ReportInput& input, const capture::TrapModuleOptions& options,
                         std::string logFile) {
    if (logFile.empty()) {
        logFile = options.GetLogFileName(capture::GetApplicationExeName());
    }
    return storeReport(buildReportText(input, options), options, logFile);
}

} // namespace hj::reports
