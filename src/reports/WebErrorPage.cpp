#include "reports/WebErrorPage.h"

#include "capture/LastError.h"
#include "capture/TrapConsts.h"
#include "files/AtomicSave.h"
#include "reports/TextRoutines.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace hj::reports {

namespace {

std::atomic<bool> g_console{false};

constexpr std::string_view kPlaceholder = "<%HTML_TAG%>";
constexpr std::uint16_t kDetailsOpen = 1u << 4;
constexpr std::string_view kOkButton =
    "<br><input type=button value=\"Ok\" OnClick=\"history.go(-1)\" "
    "style=\"width:75;height:25;z-index:100;font-style:normal;font-size:10pt;text-decoration:none;\">";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t findNoCase(std::string_view text, std::string_view part, std::size_t from = 0) {
    if (part.empty() || text.size() < part.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = from; i + part.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < part.size() && lower(text[i + k]) == lower(part[k])) {
            ++k;
        }
        if (k == part.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool blankTemplate(std::string_view page) {
    for (char c : RemoveControlChars(page)) {
        if (c != ' ') {
            return false;
        }
    }
    return true;
}

} // namespace

void setConsoleApp(bool console) {
    g_console.store(console);
}

bool IsConsoleApp() {
    return g_console.load();
}

bool IsCGIApplication() {
    return IsConsoleApp() && std::getenv("REQUEST_METHOD") != nullptr;
}

WebServerForm webServerForm() {
    return IsCGIApplication() ? WebServerForm::Cgi : WebServerForm::None;
}

bool IsWebApplication() {
    return webServerForm() != WebServerForm::None;
}

bool CanShowDialogs() {
    return !IsWebApplication() && !IsConsoleApp();
}

bool webPageShowsExceptionText(const capture::TrapModuleOptions& options) {
    return (options.DialogOptions() & kDetailsOpen) != 0;
}

std::string CreateWebErrorPage(const capture::TrapModuleOptions& options, std::string_view message,
                               bool withButton, std::uint32_t pageId) {
    std::string shown =
        HtmlEscape(webPageShowsExceptionText(options)
                       ? message
                       : std::string_view(options.GetCustomizedExpandedText(capture::text::ErrorOccurred)));
    if (withButton) {
        shown += kOkButton;
    }
    std::string page = options.HTMLTemplate();
    if (blankTemplate(page)) {
        page = std::string(capture::kDefaultHtmlTemplate);
    }
    const std::size_t first = findNoCase(page, kPlaceholder);
    if (first != std::string::npos) {
        page.replace(first, kPlaceholder.size(), kPlaceholder);
    }
    const std::size_t title = findNoCase(page, "<title>");
    const std::size_t titleEnd = findNoCase(page, "</title>");
    if (title == std::string::npos || (titleEnd != std::string::npos && title > titleEnd)) {
        page = "<title>" + HtmlEscape(options.GetCustomizedExpandedText(capture::text::ErrorOccurred)) +
               "</title>" + page;
    }
    char id[48];
    std::snprintf(id, sizeof id, "<!-- FaultTrap ID: %08X -->", pageId);
    std::size_t at = 0;
    while ((at = page.find(kPlaceholder, at)) != std::string::npos) {
        page.replace(at, kPlaceholder.size(), shown);
        at += shown.size();
    }
    return page + id;
}

std::uint32_t newWebPageId() {
    std::uint32_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        id = static_cast<std::uint32_t>(::getpid()) ^ static_cast<std::uint32_t>(std::time(nullptr));
    }
    return id;
}

bool WriteWebResponse(WebServerForm form, std::string_view page, int fd) {
    using capture::FaultTrapErrorCode;
    switch (form) {
    case WebServerForm::Cgi:
        break;
    case WebServerForm::Isapi:
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError, "ISAPI: not available.");
        return false;
    case WebServerForm::WinCgi:
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError, "WinCGI: not available.");
        return false;
    case WebServerForm::IntraWeb:
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError, "IntraWeb: not available.");
        return false;
    case WebServerForm::None:
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError, "Web: not a web program.");
        return false;
    }
    // The length of the page as sent: its UTF-8 bytes, not its characters.
    const std::string header = "Status: 200 Error\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Length: " +
                               std::to_string(page.size()) +
                               "\r\n"
                               "Content:\r\n\r\n";
    if (!files::writeAll(fd, header) || !files::writeAll(fd, page)) {
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError,
                                       "CGI: Cannot write in the ouput file.");
        return false;
    }
    return true;
}

} // namespace hj::reports
