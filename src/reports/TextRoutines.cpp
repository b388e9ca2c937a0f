/*
 * Implements the report's text helpers: one small UTF-8 decoder feeds the cleaning, width, padding
 * and RTF routines, while HTML escaping goes through ReplaceText in a fixed order. The system
 * facts read os-release, uname and the password database, with os-release values unquoted and
 * unescaped in one place. The temporary folder is made once per process under a call_once guard
 * and removed by an atexit handler.
 */
#include "reports/TextRoutines.h"

#include "capture/TrapCore.h"
#include "files/AtomicSave.h"
#include "reports/TextLines.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace hj::reports {

namespace {

// Decodes one UTF-8 character at `i`; invalid bytes give U+FFFD and one byte.
char32_t nextChar(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; any other lead byte, or a sequence running past the end, is invalid.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // 0x7F >> len keeps the lead byte's payload bits: for C3 A9 the mask is 0x1F, giving 3, then
    // (3 << 6) | 0x29 = 0xE9.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (t & 0x3F);
    }
    i += len;
    return c;
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::string g_tempFolder;

void removeTempFolder() {
    std::error_code ignored;
    if (!g_tempFolder.empty()) {
        std::filesystem::remove_all(g_tempFolder, ignored);
    }
}

// Finds the first line of the form KEY=value; the '=' must follow the key at once, so asking for
// VERSION skips a VERSION_ID line.
std::string osReleaseValue(std::string_view text, std::string_view key) {
    for (const std::string_view line : splitLines(text)) {
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            std::string_view value = line.substr(key.size() + 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
                value.remove_suffix(1);
            }
            // Matching single or double outer quotes are dropped, then each backslash makes the
            // next character literal, so a value "A \"B\"" reads as A "B".
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            std::string out;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i; // shell-style escapes: the next character stands for itself
                }
                out += value[i];
            }
            return out;
        }
    }
    return {};
}

} // namespace

std::string IfThenText(bool condition, std::string_view a, std::string_view b) {
    return std::string(condition ? a : b);
}

std::string GetTempFolder() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* base = std::getenv("TMPDIR");
        // TMPDIR counts only when it is absolute; a trailing slash is dropped unless the path is
        // the root itself, then mkdtemp fills in the six X's.
        std::string pattern = base != nullptr && base[0] == '/' ? base : "/tmp";
        if (pattern.size() > 1 && pattern.back() == '/') {
            pattern.pop_back();
        }
        pattern += "/hengjian-reports-XXXXXX";
        // When mkdtemp fails the once-flag is still spent, so every later call returns an empty
        // text without trying again.
        if (::mkdtemp(pattern.data()) != nullptr) {
            ::chmod(pattern.c_str(), 0700);
            g_tempFolder = pattern;
            std::atexit(removeTempFolder);
        }
    });
    return g_tempFolder.empty() ? std::string() : g_tempFolder + "/";
}

std::string boundedUserText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    // Three extra bytes leave room for the UTF-8 ellipsis, which may push the result up to
    // maxBytes + 3 bytes.
    out.reserve(std::min(text.size(), maxBytes) + 3);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = nextChar(text, i);
        std::string_view piece = text.substr(start, i - start);
        if (c == 0xFFFD && piece != "\xEF\xBF\xBD") {
            piece = "\xEF\xBF\xBD";
        } else if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) {
            piece = " ";
        }
        // Cutting works by whole pieces, so a character is never split: with maxBytes 4, "abcdé"
        // gives "abcd…".
        if (out.size() + piece.size() > maxBytes) {
            out += "…";
            break;
        }
        out += piece;
    }
    return out;
}

std::string RemoveControlChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (char c : text) {
        // The unsigned cast keeps UTF-8 bytes above 127 as text; tabs, CR and LF all fall in the
        // collapsed range.
        if (static_cast<unsigned char>(c) < 32) {
            if (!inRun) {
                out += ' ';
            }
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        width += isWide(nextChar(text, i)) ? 2 : 1;
    }
    return width;
}

std::string PadRight(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t used = displayWidth(text);
    // Widths count columns, not bytes: "中a" uses 3 columns, so a width of 5 adds two blanks; a
    // wider text is returned unchanged.
    if (used < width) {
        out.append(width - used, ' ');
    }
    return out;
}

std::string PluralText(std::string_view word, std::int64_t value) {
    return std::string(word) + (value >= 2 ? "s" : "");
}

std::string DurationText(std::int64_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    // For 129600 seconds this gives 1 day, 36 % 24 = 12 hours and 0 minutes, then 0 seconds: "1
    // day, 12 hours, 0 seconds".
    const std::int64_t parts[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60};
    const char* const words[] = {"day", "hour", "minute"};
    std::string out;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] > 0) {
            out += std::to_string(parts[i]) + " " + PluralText(words[i], parts[i]) + ", ";
        }
    }
    return out + std::to_string(seconds % 60) + " " + PluralText("second", seconds % 60);
}

std::string RtfEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
            ++i;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\\par\r\n";
            i += 2;
        } else if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            ++i;
        } else {
            char32_t cp = nextChar(text, i);
            // RTF counts in UTF-16 units, written as signed 16-bit numbers.
            const auto unit = [&](unsigned u) {
                // Units above 0x7FFF come out negative; the "?" after each is the character shown
                // by readers that skip the Unicode escape.
                out += "\\u" + std::to_string(static_cast<std::int16_t>(u)) + "?";
            };
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
    }
    return out;
}

std::string HtmlEscape(std::string_view text) {
    // The ampersand must be replaced first, or the entities added by the later steps would be
    // escaped again.
    std::string s = capture::ReplaceText(std::string(text), "&", "&amp;");
    s = capture::ReplaceText(s, "\"", "&quot;");
    s = capture::ReplaceText(s, "'", "&#039;");
    s = capture::ReplaceText(s, "<", "&lt;");
    s = capture::ReplaceText(s, ">", "&gt;");
    s = capture::ReplaceText(s, "  ", "&nbsp;&nbsp;");
    return capture::ReplaceText(s, "\r\n", "<br>\r\n");
}

std::string osNameFrom(std::string_view osRelease) {
    std::string name = osReleaseValue(osRelease, "PRETTY_NAME");
    if (name.empty()) {
        name = osReleaseValue(osRelease, "NAME");
        const std::string version = osReleaseValue(osRelease, "VERSION");
        if (!name.empty() && !version.empty()) {
            name += " " + version;
        }
    }
    // PRETTY_NAME wins; otherwise NAME and VERSION are joined only when both exist, and NAME alone
    // is used when VERSION is missing.
    return name.empty() ? "Linux" : name;
}

std::string osReleaseText() {
    std::string text;
    if (!files::readWholeFile("/etc/os-release", text)) {
        files::readWholeFile("/usr/lib/os-release", text);
    }
    return text;
}

std::string GetOsName() {
    return osNameFrom(osReleaseText());
}

std::string GetOsBuildText() {
    utsname u{};
    return ::uname(&u) == 0 ? u.release : "";
}

std::string ownerFromGecos(std::string_view gecos) {
    const auto comma = gecos.find(',');
    std::string_view name = gecos.substr(0, comma);
    while (!name.empty() && name.front() == ' ') {
        name.remove_prefix(1);
    }
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return std::string(name);
}

std::string GetRegisteredOwner() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[16384];
    // Any failure, including a buffer too small for the entry or an account with no entry, gives
    // an empty owner.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        entry.pw_gecos == nullptr) {
        return {};
    }
    return ownerFromGecos(entry.pw_gecos);
}

std::string GetUserName() {
    return capture::GetUserName();
}

std::string GetComputerName() {
    return capture::GetComputerName();
}

} // namespace hj::reports
