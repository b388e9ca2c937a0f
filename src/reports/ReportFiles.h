#pragma once

#include "capture/ModuleList.h"
#include "capture/TrapModuleOptions.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// The files of one report: the log and what goes with a report when it is sent. All but
// the log lie in the process's private temporary folder (GetTempFolder).
// Thread safety: reentrant. Not for fault handlers.
struct ReportFileNames {
    std::string logFile;      // the options' log file, %variables% expanded
    std::string reportText;   // the report text: the log file's bare name
    std::string screenshot;   // "Screenshot.png" (SendOptions bit 4, when one was taken)
    std::string lastHtmlPage; // "LastHTMLPage.html" (SendOptions bit 6, when one was captured)
    std::string xmlCopy;      // the log's bare name with ".xml" (SendOptions bit 3)
    std::string zip;          // "BugReport.zip"
    std::string debugData;    // process id and module handle in hex, ".bin"
};

// `logFile` as the options give it (TrapModuleOptions::GetLogFileName).
ReportFileNames reportFileNames(const capture::TrapModuleOptions& options, const std::string& logFile,
                                bool screenshotTaken, bool pageCaptured, capture::ModuleHandle module);

// Where this process saves the screenshot of a report before it is sent; empty when the
// options send none.
std::string screenshotFileName(const capture::TrapModuleOptions& options);

// The name under which a file is sent: with SendOptions bit 9, "__" and the computer's
// name before the extension; then with bit 8, "__" and the exception time
// "yyyymmddhhnnss" (local time).
std::string DecorateFileName(std::string_view name, const capture::TrapModuleOptions& options,
                             std::time_t exceptionTime, std::string_view computerName);

// The attachments: the options' AttachedFiles (";"-separated), the report text file
// (unless withReportFile is set and the log text goes into the mail, or its name is
// empty), the screenshot, the last HTML page and the XML copy when named; every entry
// with its %variables% expanded.
std::vector<std::string> FillAttachmentList(const capture::TrapModuleOptions& options,
                                            const ReportFileNames& names, bool withReportFile);

// The whole text of a file; empty when it cannot be read.
std::string LoadTextFile(const std::string& fileName);
// Writes the page as the last HTML page when that file is named.
bool SaveLastHTMLPage(const ReportFileNames& names, std::string_view page, std::string* error = nullptr);
// Writes the XML copy when it is named: of the report text file when that exists, else
// of `currentReport` alone.
bool SaveXMLLog(const ReportFileNames& names, std::string_view currentReport, std::string_view password,
                std::string* error = nullptr);

} // namespace hj::reports
