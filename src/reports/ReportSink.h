#pragma once

#include "capture/TrapModuleOptions.h"
#include "reports/ReportText.h"

#include <string>

namespace hj::reports {

// The report side of the central handler: the full report of a frozen exception, stored
// in the log as the options say. The capture side hands over what it caught (the
// exception, the threads' stacks, the saved registers); everything else is read here.
// Runs on the handling thread. Not for fault handlers.

struct StoredReport {
    ReportText report;
    bool stored = false;    // appended to the log
    bool duplicate = false; // the log held it already: its count was raised instead
    std::string logFile;
    std::string error; // why the log could not be read or written
};

// With LogSaveActive: when LogOptions bit 0 (no duplicates) is set and the log holds a
// report of the same exception ID, module and type, that report's count is raised and
// nothing is appended; otherwise the report is appended, keeping LogMaxReports.
StoredReport storeReport(const ReportText& report, const capture::TrapModuleOptions& options,
                         const std::string& logFile);

// Brings a stored report up to date in the log: the last report of `logFile` that reads as
// `stored` becomes `updated`, and the log is saved whole (atomically, under its lock).
// True when it was replaced, and when the log no longer holds that report (nothing then
// changes); false with why when the log cannot be read or saved.
bool updateStoredReport(const std::string& logFile, std::string_view stored, std::string_view updated,
                        std::string& error);

// Builds the report from the input and stores it in `logFile` (empty: the program's log
// file as the options name and place it).
StoredReport reportToLog(const ReportInput& input, const capture::TrapModuleOptions& options,
                         std::string logFile = {});

} // namespace hj::reports
