/*
 * Decides whether the program answers as a CGI or WinCGI program, and builds and sends its error
 * page. The console flag set through setConsoleApp is read by every detection routine: CGI needs
 * it set and REQUEST_METHOD present, WinCGI needs it clear and a readable profile naming an
 * existing output file. CreateWebErrorPage fills the HTML template, and WriteWebResponse sends it
 * behind a CGI header either to a descriptor or into the WinCGI output file.
 */
#include "reports/WebErrorPage.h"

#include "capture/LastError.h"
#include "capture/TrapConsts.h"
#include "capture/TrapSupport.h"
#include "files/AtomicSave.h"
#include "files/IniProfile.h"
#include "files/RegularFile.h"
#include "reports/TextRoutines.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::reports {

namespace {

// Written only by setConsoleApp; until that call every check treats the program as not a console
// one.
std::atomic<bool> g_console{false};

constexpr std::string_view kPlaceholder = "<%HTML_TAG%>";
// The DialogOptions bit that makes the page show the exception message instead of the customized
// error text.
constexpr std::uint16_t kDetailsOpen = 1u << 4;
constexpr std::string_view kOkButton =
    "<br><input type=button value=\"Ok\" OnClick=\"history.go(-1)\" "
    "style=\"width:75;height:25;z-index:100;font-style:normal;font-size:10pt;text-decoration:none;\">";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case is folded for ASCII letters only; an empty pattern never matches.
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
    // Control runs become single blanks first, so a template of only whitespace, line breaks or
    // nothing counts as blank.
    for (char c : RemoveControlChars(page)) {
        if (c != ' ') {
            return false;
        }
    }
    return true;
}

// The WinCGI answer replaces what the output file holds. The file's name comes from the
// profile, so it is not followed when it is a link, nor written when it is no regular file
// or has another name too (a link to some other file of the user's).
bool writeWinCgiAnswer(const std::string& file, std::string_view header, std::string_view page,
                       std::string& why) {
    if (file.empty()) {
        why = "No output file.";
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO; it is cleared again once fstat has shown a
    // regular file.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(file.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes the create fail if some other file appears under the name between the two
        // opens.
        fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0666);
    }
    if (fd < 0) {
        why = "Cannot open the output file \"" + file + "\" (" + std::strerror(errno) + ").";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        why = "The output file \"" + file + "\" is no regular file of one name.";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool written = ::ftruncate(fd, 0) == 0 && files::writeAll(fd, header) && files::writeAll(fd, page);
    // errno is saved before close, which may change it; when the writes succeeded but close
    // failed, the close's errno is reported.
    const int code = errno;
    if (::close(fd) != 0 || !written) {
        why = "Cannot write in the output file \"" + file + "\" (" + std::strerror(written ? errno : code) +
              ").";
        return false;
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

std::string winCgiOutputFile(const std::vector<std::string>& arguments) {
    constexpr std::size_t kMaxProfileBytes = 102400;
    // A console program is never a WinCGI one, and the profile path is the second command-line
    // argument.
    if (IsConsoleApp() || arguments.size() < 2) {
        return {};
    }
    const std::string& profile = arguments[1];
    if (profile.empty() || profile.find_first_of("*?") != std::string::npos) {
        return {};
    }
    struct stat st {};
    const int fd = files::openRegularFile(profile.c_str(), 0, nullptr, &st);
    if (fd < 0) {
        return {};
    }
    // Read up to one byte past the bound: a profile that grew meanwhile is refused too.
    std::string bytes(std::uint64_t(st.st_size) <= kMaxProfileBytes ? kMaxProfileBytes + 1 : 0, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    // A profile larger than the bound gets a zero-size buffer, so nothing is read and it is
    // refused here like an empty one: a 200000-byte file gives "".
    if (bytes.empty() || bytes.size() > kMaxProfileBytes) {
        return {};
    }
    const files::IniProfile ini = files::IniProfile::fromBytes(profile, bytes);
    if (ini.readString("CGI", "Request Method").empty()) {
        return {};
    }
    // A fourth argument overrides the profile's System/Output File entry; the file must already
    // exist to count.
    std::string output = arguments.size() > 3 ? arguments[3] : std::string();
    if (output.empty()) {
        output = ini.readString("System", "Output File");
    }
    return !output.empty() && ::access(output.c_str(), F_OK) == 0 ? output : std::string();
}

bool IsWinCGIApplication() {
    return !winCgiOutputFile(capture::GetCommandLine()).empty();
}

WebServerForm webServerForm() {
    // CGI is checked first; this routine yields only Cgi, WinCgi or None.
    if (IsCGIApplication()) {
        return WebServerForm::Cgi;
    }
    return IsWinCGIApplication() ? WebServerForm::WinCgi : WebServerForm::None;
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
    // With the details bit clear the message is not shown at all; the page carries the customized
    // ErrorOccurred text instead, HTML-escaped either way.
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
        // The first placeholder, found in any letter case, is rewritten in its exact form so the
        // case-sensitive loop below replaces it; later ones in another case stay as they are.
        page.replace(first, kPlaceholder.size(), kPlaceholder);
    }
    const std::size_t title = findNoCase(page, "<title>");
    const std::size_t titleEnd = findNoCase(page, "</title>");
    // A title is prepended when none exists or when the first <title> comes after the first
    // </title>.
    if (title == std::string::npos || (titleEnd != std::string::npos && title > titleEnd)) {
        page = "<title>" + HtmlEscape(options.GetCustomizedExpandedText(capture::text::ErrorOccurred)) +
               "</title>" + page;
    }
    char id[48];
    // The id is written as eight uppercase hex digits, so 0x1A2B becomes 00001A2B, and is appended
    // after the page's end.
    std::snprintf(id, sizeof id, "<!-- FaultTrap ID: %08X -->", pageId);
    std::size_t at = 0;
    while ((at = page.find(kPlaceholder, at)) != std::string::npos) {
        page.replace(at, kPlaceholder.size(), shown);
        // Skipping past the inserted text keeps any placeholder inside it from being expanded
        // again.
        at += shown.size();
    }
    return page + id;
}

std::uint32_t newWebPageId() {
    std::uint32_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        // When getrandom does not deliver all four bytes, the id falls back to the process id
        // XORed with the current time.
        id = static_cast<std::uint32_t>(::getpid()) ^ static_cast<std::uint32_t>(std::time(nullptr));
    }
    return id;
}

bool WriteWebResponse(WebServerForm form, std::string_view page, int fd, std::string winCgiOutput) {
    using capture::FaultTrapErrorCode;
    // Only Cgi and WinCgi go on; the other forms record a show error and return false.
    switch (form) {
    case WebServerForm::Cgi:
    case WebServerForm::WinCgi:
        break;
    case WebServerForm::Isapi:
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError, "ISAPI: not available.");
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
    if (form == WebServerForm::WinCgi) {
        if (winCgiOutput.empty()) {
            // With no output file given, it is found again from the command line, as
            // IsWinCGIApplication does.
            winCgiOutput = winCgiOutputFile(capture::GetCommandLine());
        }
        std::string why;
        if (!writeWinCgiAnswer(winCgiOutput, header, page, why)) {
            capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError, "WinCGI: " + why);
            return false;
        }
        return true;
    }
    if (!files::writeAll(fd, header) || !files::writeAll(fd, page)) {
        capture::SetLastFaultTrapError(FaultTrapErrorCode::eeShowError,
                                       "CGI: Cannot write in the ouput file.");
        return false;
    }
    return true;
}

} // namespace hj::reports
