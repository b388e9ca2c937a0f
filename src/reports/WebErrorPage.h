#pragma once

#include "capture/TrapModuleOptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hj::reports {

// The error page that a program run by a web server answers instead of showing a
// dialog. Of the web-server forms the library knows, only CGI exists on this system (a
// console program started with REQUEST_METHOD in its environment); server extensions,
// WinCGI and IntraWeb answer "not available".
// Thread safety: reentrant. Not for fault handlers.

enum class WebServerForm { None, Isapi, Cgi, WinCgi, IntraWeb };

// Whether the program is a console program (a tool without windows): set by the program
// at start; false until then.
void setConsoleApp(bool console);
bool IsConsoleApp();
bool IsCGIApplication();
// The web-server form the program runs in (CGI or none here).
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

// Writes the answer for `form`: for CGI, the header lines "Status: 200 Error", the
// content type (HTML in UTF-8), the Content-Length in bytes of the UTF-8 page and an
// empty "Content:", a blank line and the page, to `fd` (standard output). The page
// itself says that an error occurred; the status keeps web servers from putting their
// own page in its place. Other forms are not available: the library's last error says
// so and the result is false; so does a failed write.
bool WriteWebResponse(WebServerForm form, std::string_view page, int fd = 1);

} // namespace hj::reports
