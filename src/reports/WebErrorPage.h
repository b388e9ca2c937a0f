#pragma once

#include "capture/TrapModuleOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// The error page that a program run by a web server answers instead of showing a
// dialog. Of the web-server forms the library knows, CGI (a console program started with
// REQUEST_METHOD in its environment) and WinCGI (a program with windows started with a
// profile file, which names the file the answer goes to) exist on this system; server
// extensions (ISAPI) and IntraWeb need hosts that do not, and answer "not available".
// Thread safety: reentrant. Not for fault handlers.

enum class WebServerForm { None, Isapi, Cgi, WinCgi, IntraWeb };

// Whether the program is a console program (a tool without windows): set by the program
// at start; false until then.
void setConsoleApp(bool console);
bool IsConsoleApp();
bool IsCGIApplication();

// WinCGI: the file the answer goes to when `arguments` (the program's command line, its
// own name first) make a WinCGI start of a program with windows; empty otherwise. The
// first argument must name a profile (no "*" or "?" in the name; a regular file of at most
// 102,400 bytes, read without waiting on what is none) whose [CGI] "Request Method" is not
// empty; the output file is the third argument or else the profile's [System] "Output
// File", and must exist.
std::string winCgiOutputFile(const std::vector<std::string>& arguments);
bool IsWinCGIApplication();
// The web-server form the program runs in: CGI, WinCGI (from the program's own command
// line) or none.
WebServerForm webServerForm();
bool IsWebApplication();
// Neither a web program nor a console program.
bool CanShowDialogs();

// The exception text goes onto the page only when the options open the details at once
// (DialogOptions bit 4); otherwise the page says no more than the options' text 3
// ("Error occurred"), so a web visitor learns nothing of the program's inside.
bool webPageShowsExceptionText(const capture::TrapModuleOptions& options);

// The page from the options' HTML template: the message (or the plain text above)
// HTML-escaped in place of every "<%HTML_TAG%>" (the first found without regard to
// case), a title when the template has none, an "Ok" button going back with
// `withButton`, and "<!-- FaultTrap ID: XXXXXXXX -->" at the end with `pageId`.
std::string CreateWebErrorPage(const capture::TrapModuleOptions& options, std::string_view message,
                               bool withButton, std::uint32_t pageId);
// A random page id.
std::uint32_t newWebPageId();

// Writes the answer for `form`: the header lines "Status: 200 Error", the content type
// (HTML in UTF-8), the Content-Length in bytes of the UTF-8 page and an empty "Content:",
// a blank line and the page. CGI writes it to `fd` (standard output); WinCGI replaces the
// content of the output file of winCgiOutputFile (`winCgiOutput`, by default the one of
// the program's command line), which must be a regular file with one name, reached
// without a link (a missing one is made). The page itself says that an error occurred;
// the status keeps web servers from putting their own page in its place. ISAPI and
// IntraWeb are not available: the library's last error says so and the result is false;
// so does a failed write.
bool WriteWebResponse(WebServerForm form, std::string_view page, int fd = 1, std::string winCgiOutput = {});

} // namespace hj::reports
