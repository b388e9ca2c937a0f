/*
 * Works out the file names of one report and the files sent with it, and writes the optional HTML
 * page and XML copy. reportFileNames is the starting point: the others take its result to decorate
 * names from the options' SendOptions bits, build the attachment list or save into the named
 * files. An empty name means the file is not wanted, and its save returns true without writing.
 */
#include "reports/ReportFiles.h"

#include "capture/TrapCore.h"
#include "files/AtomicSave.h"
#include "reports/ReportLog.h"
#include "reports/TextRoutines.h"

#include <cstdio>
#include <unistd.h>

namespace hj::reports {

namespace {

// Bits of SendOptions.
constexpr std::uint16_t kXmlCopy = 1u << 3;
constexpr std::uint16_t kScreenshot = 1u << 4;
constexpr std::uint16_t kLastHtmlPage = 1u << 6;
constexpr std::uint16_t kTimeInNames = 1u << 8;
constexpr std::uint16_t kComputerInNames = 1u << 9;

std::string bareName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Splits at the extension's dot (none: at the end).
std::pair<std::string, std::string> splitExtension(std::string_view name) {
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "dir.d/log" has no extension, while
    // "report.txt" splits into "report" and ".txt".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {std::string(name), {}};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

} // namespace

ReportFileNames reportFileNames(const capture::TrapModuleOptions& options, const std::string& logFile,
                                bool screenshotTaken, bool pageCaptured, capture::ModuleHandle module) {
    ReportFileNames n;
    const std::string temp = GetTempFolder();
    n.logFile = capture::ExpandEnvironmentVars(logFile);
    // Without a temporary folder only the log name is filled, so every optional save is skipped.
    if (temp.empty()) {
        return n;
    }
    const std::string bare = bareName(n.logFile);
    n.reportText = temp + bare;
    // The screenshot is named only when the option is set and one was taken.
    if ((options.SendOptions() & kScreenshot) != 0 && screenshotTaken) {
        n.screenshot = temp + "Screenshot.png";
    }
    if ((options.SendOptions() & kLastHtmlPage) != 0 && pageCaptured) {
        n.lastHtmlPage = temp + "LastHTMLPage.html";
    }
    if ((options.SendOptions() & kXmlCopy) != 0) {
        n.xmlCopy = temp + splitExtension(bare).first + ".xml";
    }
    n.zip = temp + "BugReport.zip";
    char debug[64];
    // The process id as eight hex digits and the module handle as sixteen; process id 0x1234
    // starts the name with "00001234".
    std::snprintf(debug, sizeof debug, "%08X%016llX.bin", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long long>(module));
    n.debugData = temp + debug;
    return n;
}

std::string screenshotFileName(const capture::TrapModuleOptions& options) {
    // Passing true for the screenshot makes the result depend only on the option bit.
    return reportFileNames(options, options.GetLogFileName(), true, false, options.ModuleHandle()).screenshot;
}

std::string DecorateFileName(std::string_view name, const capture::TrapModuleOptions& options,
                             std::time_t exceptionTime, std::string_view computerName) {
    auto [stem, extension] = splitExtension(name);
    if ((options.SendOptions() & kComputerInNames) != 0) {
        // Computer before time: "log.txt" on "PC1" becomes "log__PC1__" then fourteen digits, then
        // ".txt".
        stem += "__" + std::string(computerName);
    }
    if ((options.SendOptions() & kTimeInNames) != 0) {
        std::tm tm{};
        ::localtime_r(&exceptionTime, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &tm);
        stem += std::string("__") + when;
    }
    return stem + extension;
}

std::vector<std::string> FillAttachmentList(const capture::TrapModuleOptions& options,
                                            const ReportFileNames& names, bool withReportFile) {
    std::vector<std::string> list;
    const std::string& attached = options.AttachedFiles();
    std::size_t start = 0;
    // Running to the end inclusive still takes the last item; "a;;b;" gives "a" and "b", as empty
    // items are dropped.
    while (start <= attached.size()) {
        const std::size_t end = attached.find(';', start);
        std::string item = attached.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) {
            list.push_back(std::move(item));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (!(withReportFile && (options.LogTextInMail() || names.reportText.empty()))) {
        list.push_back(names.reportText);
    }
    for (const std::string* name : {&names.screenshot, &names.lastHtmlPage, &names.xmlCopy}) {
        if (!name->empty()) {
            list.push_back(*name);
        }
    }
    // Expansion runs after every entry is collected, so it also reaches the generated names.
    for (auto& item : list) {
        item = capture::ExpandEnvironmentVars(item);
    }
    return list;
}

std::string LoadTextFile(const std::string& fileName) {
    std::string text;
    files::readWholeFile(fileName, text);
    return text;
}

bool SaveLastHTMLPage(const ReportFileNames& names, std::string_view page, std::string* error) {
    return names.lastHtmlPage.empty() || files::saveFileAtomically(names.lastHtmlPage, page, error, 0600);
}

bool SaveXMLLog(const ReportFileNames& names, std::string_view currentReport, std::string_view password,
                std::string* error) {
    if (names.xmlCopy.empty()) {
        return true;
    }
    std::vector<std::string> reports;
    // When the report text file exists, every report in it goes into the XML; otherwise only the
    // current report, converted to its stored form.
    if (!names.reportText.empty() && ::access(names.reportText.c_str(), F_OK) == 0) {
        const LogFile log(names.reportText, true);
        reports = log.reports();
    } else {
        reports.push_back(storedReportText(currentReport));
    }
    return files::saveFileAtomically(names.xmlCopy, reportsToXml(reports, password), error, 0600);
}

} // namespace hj::reports
