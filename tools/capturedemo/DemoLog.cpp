/*
 * Keeps the folder of the demo's report log and appends report texts to capturedemo.elf in it,
 * with each failure reason written to stderr. The folder comes from setDemoLogFolder; until it is
 * set, the log falls back to the executable's folder.
 */
#include "DemoLog.h"

#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"
#include "reports/ReportLog.h"

#include <cstdio>
#include <cstring>

namespace hj::capturedemo {

namespace {
// Plain storage: the log is written from the last destructor, after std::string
// globals are gone.
char g_folder[1024];
} // namespace

void setDemoLogFolder(const std::string& folder) {
    // The folder is stored as an absolute path in the fixed buffer, and snprintf cuts one longer
    // than 1023 characters.
    std::snprintf(g_folder, sizeof g_folder, "%s", capture::AbsolutePath(folder).c_str());
}

std::string demoLogFileName() {
    std::string folder = g_folder;
    // With no folder set, the executable's folder is used: for /opt/x/capturedemo that is /opt/x.
    if (folder.empty()) {
        folder = capture::GetApplicationExeName();
        folder = folder.substr(0, folder.rfind('/'));
    }
    capture::ForceFolders(folder);
    return capture::IncludeTrailingPathDelimiter(folder) + "capturedemo.elf";
}

bool appendToDemoLog(const std::string& reportText) {
    reports::LogFile log(demoLogFileName(), false);
    if (!log.isValid()) {
        std::fprintf(stderr, "capturedemo: %s\n", log.errorString().c_str());
        return false;
    }
    log.AddReport(reportText, 32);
    if (!log.Save()) {
        std::fprintf(stderr, "capturedemo: %s\n", log.errorString().c_str());
        return false;
    }
    return true;
}

} // namespace hj::capturedemo
