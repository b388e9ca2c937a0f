#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hj::reports {

// Small text routines of the report side: escaping for HTML and RTF, padding, the
// duration texts of the report, and the system facts of its "Operating System" and
// "User" groups. Texts are UTF-8.
// Thread safety: reentrant. Not for fault handlers (they allocate).

// `a` when the condition holds, else `b`.
std::string IfThenText(bool condition, std::string_view a, std::string_view b = {});

// The process's private temporary folder, with a trailing "/": made on first use under
// $TMPDIR (else /tmp) with mode 0700 and a name nobody can guess, removed with its
// content when the program ends normally. Report files (the report text, the XML copy,
// the zip, the debug data) are written there, never to a shared, predictable path.
// Empty when it cannot be made.
std::string GetTempFolder();

// Each run of characters below code 32 becomes one blank.
std::string RemoveControlChars(std::string_view text);

// A text from outside the report (what the clerk typed, what the program's event gave) as
// a report keeps it: every byte that starts no UTF-8 character as U+FFFD, tabs and other
// control characters as blanks (line breaks stay), and cut after `maxBytes` bytes at a
// character's end, marked "…".
std::string boundedUserText(std::string_view text, std::size_t maxBytes);

// Columns the text takes in a fixed-pitch font: wide (East Asian) characters take two.
std::size_t displayWidth(std::string_view text);
// The text followed by blanks up to `width` columns (unchanged when it is wider).
std::string PadRight(std::string_view text, std::size_t width);

// The word with "s" appended when `value` is 2 or more.
std::string PluralText(std::string_view word, std::int64_t value);
// A time span as "%d day(s), %d hour(s), %d minute(s), %d second(s)": days, hours and
// minutes only when above 0, seconds always ("1 day, 12 hours, 0 seconds").
std::string DurationText(std::int64_t seconds);

// "\" to "\\", "{" to "\{", "}" to "\}", CR LF to "\par" CR LF; characters outside ASCII
// as RTF Unicode escapes ("\u20013?"), so the text survives any code page.
std::string RtfEscape(std::string_view text);
// "&" to "&amp;" first, then the double quote to "&quot;", "'" to "&#039;", "<" to
// "&lt;", ">" to "&gt;", two blanks to "&nbsp;&nbsp;", CR LF to "<br>" CR LF.
std::string HtmlEscape(std::string_view text);

// --- system facts ---

// The system's name from os-release ("PRETTY_NAME", else "NAME" and "VERSION"), e.g.
// "Debian GNU/Linux 12 (bookworm)"; "Linux" when the file gives none. `osRelease` is the
// file's content (osReleaseText reads /etc/os-release, else /usr/lib/os-release).
std::string osNameFrom(std::string_view osRelease);
std::string osReleaseText();
std::string GetOsName();
// The kernel's release ("6.1.0-18-amd64"), the build text of the report.
std::string GetOsBuildText();
// The owner of the account: the full name of the GECOS field (its part before the first
// ","); empty when it holds none.
std::string ownerFromGecos(std::string_view gecos);
std::string GetRegisteredOwner();
// The logon name and the computer's name.
std::string GetUserName();
std::string GetComputerName();

} // namespace hj::reports
