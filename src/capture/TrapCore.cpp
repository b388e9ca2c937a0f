/*
 * Implements the general helpers declared in TrapCore.h: version comparison, text splitting and
 * replacement, UTF-16 to UTF-8 conversion, environment lookup with %name% expansion, path and
 * folder handling, settings-file access and guarded steps. Version texts are split by versionParts
 * for comparing but padded by PadVersionPart for display, and the two forms are never mixed. File
 * checks fall back from the given name to the library folder, which is derived from the user's
 * data folder; settings files given without a folder also lie there. GuardedCall reads two
 * process-wide atomic function pointers, set through setInternalErrorHook and
 * setExceptionAddressProvider, and the first of them decides whether a failed step ends in
 * TrapAbort or TrapError.
 */
#include "capture/TrapCore.h"

#include "capture/MemoryProbe.h"
#include "capture/MessageVariables.h"
#include "capture/TrapErrors.h"
#include "files/AsciiText.h"
#include "files/IniProfile.h"
#include "files/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace hj::capture {

namespace {

// Empty text counts as no number, so an empty version part is compared as text. For example "1."
// against "1" compares "" with the filled-in "0", which gives "1." < "1".
bool isDigits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Only blanks and tabs are removed; newlines and other whitespace stay.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// "a.b.c d" -> {"a", "b", "c", "d"}.
std::vector<std::string_view> versionParts(std::string_view version) {
    // Returns views into the caller's text, valid only while `version` is. Only the first blank
    // splits off the tail, so "1.2 beta 3" gives {"1","2","beta 3"}.
    version = trim(version);
    std::vector<std::string_view> parts;
    std::string_view tail;
    const auto blank = version.find(' ');
    if (blank != std::string_view::npos) {
        tail = trim(version.substr(blank + 1));
        version = version.substr(0, blank);
    }
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        // When no dot is left, npos as the length takes the rest of the text; "1..2" yields an
        // empty middle part.
        parts.push_back(trim(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (!tail.empty()) {
        parts.push_back(tail);
    }
    return parts;
}

// Strips leading zeros but keeps one digit, so "007" equals "7" and "0" stays "0". After that, a
// longer text is the larger number, and texts of equal length compare character by character,
// which matches numeric order for digits. No integer conversion takes place, so parts of any
// length cannot overflow.
int compareNumberTexts(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') {
        a.remove_prefix(1);
    }
    while (b.size() > 1 && b.front() == '0') {
        b.remove_prefix(1);
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// $HOME comes first; the password-database entry for the real user id is used only when HOME is
// unset or empty; the result is empty when both give nothing.
std::string homeFolder() {
    std::string home = envValue("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid())) {
            home = pw->pw_dir ? pw->pw_dir : "";
        }
    }
    return home;
}

std::string userName() {
    std::string user = envValue("USER");
    if (user.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid())) {
            user = pw->pw_name ? pw->pw_name : "";
        }
    }
    return user;
}

// Used only with the short formats of CurrentDateText and CurrentTimeText, which fit the 32-byte
// buffer.
std::string localTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

// Process-wide hooks, read with atomic loads so that one thread may set them while GuardedCall
// runs on another; null means unset.
std::atomic<InternalErrorHook> g_internalErrorHook{nullptr};
std::atomic<ExceptionAddressProvider> g_addressProvider{nullptr};

} // namespace

// Padding is textual: "7" becomes "00007", "123456" stays as it is, and a non-numeric part like
// "b" becomes "0000b".
std::string PadVersionPart(std::string_view part) {
    std::string result(part);
    if (result.size() < 5) {
        result.insert(0, 5 - result.size(), '0');
    }
    return result;
}

std::string NormalizeVersionText(std::string_view version) {
    version = trim(version);
    std::string_view tail;
    const auto blank = version.find(' ');
    if (blank != std::string_view::npos) {
        tail = trim(version.substr(blank + 1));
        version = version.substr(0, blank);
    }
    std::string result;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        result += PadVersionPart(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        result += '.';
        start = dot + 1;
    }
    if (!tail.empty()) {
        result += ' ';
        result += PadVersionPart(tail);
    }
    return result;
}

// The shorter part list is extended with "0", so "1.2" equals "1.2.0" and is less than "1.2.1".
// For "1.10" against "1.9", both second parts are digits and "10" is longer than "9", so the
// result is 1.
int CompareVersionTexts(std::string_view a, std::string_view b) {
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    const std::size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view x = i < pa.size() ? pa[i] : std::string_view("0");
        const std::string_view y = i < pb.size() ? pb[i] : std::string_view("0");
        int c;
        // A mixed pair such as "10" and "b" falls back to plain byte comparison, in which digits
        // sort before letters.
        if (isDigits(x) && isDigits(y)) {
            c = compareNumberTexts(x, y);
        } else {
            const int t = x.compare(y);
            c = t < 0 ? -1 : (t > 0 ? 1 : 0);
        }
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

// A blank or empty version on either side never counts as newer, even though CompareVersionTexts
// alone would treat it as all zeros.
bool IsNewerVersion(std::string_view oldVersion, std::string_view newVersion) {
    if (trim(oldVersion).empty() || trim(newVersion).empty()) {
        return false;
    }
    return CompareVersionTexts(newVersion, oldVersion) > 0;
}

// The loop runs one step past the end so that the final item is emitted at i == size. With "," as
// delimiter and no flags, "a,,b," gives {"a","b"}; with addEmpty it gives {"a","","b",""}; with
// only keepDelimiters it gives {"a",",",",","b",","}.
std::vector<std::string> SplitString(std::string_view text, std::string_view delimiters, bool keepDelimiters,
                                     bool addEmpty) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && delimiters.find(text[i]) == std::string_view::npos) {
            continue;
        }
        if (i > start || addEmpty) {
            if (!(atEnd && i == start && !addEmpty)) {
                items.emplace_back(text.substr(start, i - start));
            }
        }
        if (!atEnd && keepDelimiters) {
            items.emplace_back(1, text[i]);
        }
        start = i + 1;
    }
    return items;
}

// Runs of delimiters are skipped, and each item is trimmed afterwards. An item that trims to empty
// is kept unless it ends the text: with ";" as delimiter, "a; ;b" gives {"a","","b"} and "a; "
// gives {"a"}.
std::vector<std::string> SplitWords(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.find(text[i]) != std::string_view::npos) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < text.size() && delimiters.find(text[i]) == std::string_view::npos) {
            ++i;
        }
        const std::string_view item = trim(text.substr(start, i - start));
        if (!item.empty() || i < text.size()) {
            items.emplace_back(item);
        }
    }
    return items;
}

// An empty `from` would match at every position, so the text is returned unchanged. Searching
// resumes after the replaced text and never rescans the inserted value, so replacing "a" with "aa"
// in "aa" gives "aaaa".
std::string ReplaceText(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return std::string(text);
    }
    std::string result;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(from, start);
        if (at == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, at - start));
        result.append(to);
        start = at + from.size();
    }
}

// `needed` counts every character whatever the buffer size. Writing stops at the first character
// that does not fit together with the zero, so a multi-byte character is never cut. For example,
// destSize 4 with source "é€" (2 and 3 bytes) writes 2 bytes and returns 2, since 2+3+1 > 4.
std::size_t WideToUtf8(char* dest, std::size_t destSize, const char16_t* source, std::size_t count) {
    std::size_t needed = 0;
    std::size_t written = 0;
    bool full = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t cp = source[i];
        // A high surrogate followed by a low one forms one code point: 0xD83D,0xDE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && source[i + 1] >= 0xDC00 &&
            source[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (source[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        char bytes[4];
        std::size_t n;
        if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        needed += n;
        // Once `full` is set, all later characters are skipped even if a shorter one would fit, so
        // the output stays a prefix of the full conversion.
        if (dest != nullptr && !full) {
            if (written + n + 1 > destSize) {
                full = true;
            } else {
                std::memcpy(dest + written, bytes, n);
                written += n;
            }
        }
    }
    // The size query counts the terminating zero, while the write path returns the byte count
    // without it.
    if (dest == nullptr) {
        return needed + 1;
    }
    // A zero-size buffer receives nothing, not even the zero.
    if (destSize > 0) {
        dest[written] = '\0';
    }
    return written;
}

// to_chars without a format gives the shortest text that reads back to the same double,
// independent of the C locale.
std::string FloatToStrDot(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// from_chars does not accept a leading plus, so it is dropped here first. The whole trimmed text
// must be consumed: for "1.5x" the parse stops at "x" and may already have stored 1.5, yet the
// call returns false.
bool StrToFloatDot(std::string_view text, double& value) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

std::string RemoveVSHost(std::string_view fileName) {
    return ReplaceText(fileName, ".vshost", "");
}

std::string GetEnvironmentVar(std::string_view name) {
    if (name.empty()) {
        return {};
    }
    std::string value;
    // The report's message variables (_ExceptMsg ...) live in the layer's own table.
    if (messageVariables().find(name, value)) {
        return value;
    }
    const std::string key(name);
    value = envValue(key.c_str());
    // The case-insensitive scan runs only when the exact name gives nothing, so "path" finds PATH.
    // The scan stops at the first matching entry that has a value.
    if (value.empty()) {
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string_view::npos && files::equalsNoCase(entry.substr(0, eq), name)) {
                value = std::string(entry.substr(eq + 1));
                if (!value.empty()) {
                    break;
                }
            }
        }
    }
    // The computed fallbacks below apply only when no variable gave a non-empty value, so an
    // environment variable named DATE overrides the current date.
    if (!value.empty()) {
        return value;
    }
    if (files::equalsNoCase(name, "date")) {
        return CurrentDateText();
    }
    if (files::equalsNoCase(name, "time")) {
        return CurrentTimeText();
    }
    if (files::equalsNoCase(name, "cd")) {
        // Empty when the working folder cannot be read or its path does not fit in 4096 bytes.
        char buffer[4096];
        return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    }
    if (files::equalsNoCase(name, "computername")) {
        return GetComputerName();
    }
    if (files::equalsNoCase(name, "username")) {
        return userName();
    }
    if (files::equalsNoCase(name, "temp") || files::equalsNoCase(name, "tmp")) {
        // $TMPDIR, or "/tmp" when it is unset or empty.
        const std::string tmp = envValue("TMPDIR");
        return tmp.empty() ? std::string("/tmp") : tmp;
    }
    if (files::equalsNoCase(name, "appdata")) {
        return GetAppDataFolder();
    }
    if (files::equalsNoCase(name, "userprofile") || files::equalsNoCase(name, "homepath")) {
        return homeFolder();
    }
    return {};
}

// An unknown name expands to nothing, so "%NOPE%" becomes "". A text like "100%" or "%%" stays as
// it is.
std::string ExpandEnvironmentVars(std::string_view text) {
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            result += text[i++];
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isNameChar(text[j])) {
            ++j;
        }
        // A name needs at least one name character and a closing "%". Otherwise only the "%" is
        // copied and scanning resumes at the next character, so "%a%b%" gives the value of a
        // followed by "b%".
        if (j < text.size() && text[j] == '%' && j > i + 1) {
            result += GetEnvironmentVar(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            result += '%';
            ++i;
        }
    }
    return result;
}

// The buffer starts zeroed and gethostname gets one byte less than its size, so the result stays
// terminated even when the name is truncated without a zero.
std::string GetComputerName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return {};
    }
    return buffer;
}

// Every read goes through safeRead or safeReadValue; when either returns false, the function
// returns the original address.
const void* ResolveImportThunk(const void* address) {
    const auto* code = static_cast<const unsigned char*>(address);
    std::size_t at = 0;
    unsigned char bytes[6];
    // endbr64 (F3 0F 1E FA) and a bnd prefix (F2) may stand before the jump
    if (safeRead(code, bytes, 4) && bytes[0] == 0xF3 && bytes[1] == 0x0F && bytes[2] == 0x1E &&
        bytes[3] == 0xFA) {
        at = 4;
    }
    if (safeRead(code + at, bytes, 1) && bytes[0] == 0xF2) {
        ++at;
    }
    if (!safeRead(code + at, bytes, 6) || bytes[0] != 0xFF || bytes[1] != 0x25) {
        return address;
    }
    // The 32-bit displacement is counted from the end of the 6-byte jump. A jump at 0x1000 without
    // prefixes and displacement 0x2FFA names the cell at 0x1006 + 0x2FFA = 0x4000.
    std::int32_t displacement;
    std::memcpy(&displacement, bytes + 2, 4);
    const auto next = reinterpret_cast<std::uintptr_t>(code + at + 6);
    const auto cell = reinterpret_cast<const void*>(next + static_cast<std::intptr_t>(displacement));
    const void* target = nullptr;
    // A null value in the cell counts as no target, so the thunk's own address is returned.
    if (!safeReadValue(cell, target) || target == nullptr) {
        return address;
    }
    return target;
}

// tm_gmtoff is in seconds east of UTC and keeps its sign: -18000 seconds gives -300 minutes.
int GetTimeZoneMinutes(std::time_t at) {
    std::tm tm{};
    ::localtime_r(&at, &tm);
    return static_cast<int>(tm.tm_gmtoff / 60);
}

// Integer division truncates toward zero, so -9:30 (-570 minutes) gives -9.
int GetTimeZoneHours() {
    return GetTimeZoneMinutes(std::time(nullptr)) / 60;
}

std::string CurrentDateText() {
    return localTimeText("%Y-%m-%d");
}

std::string CurrentTimeText() {
    return localTimeText("%H:%M:%S");
}

// stat follows symbolic links, so for a link this is the target's time. Any stat failure, not only
// a missing file, gives 0.
std::int64_t GetFileDateTime(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_mtime);
}

std::string IncludeTrailingPathDelimiter(std::string_view folder) {
    std::string result(folder);
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    return result;
}

// A lone "/" is kept, so the root never becomes empty; "a//" becomes "a".
std::string ExcludeTrailingPathDelimiter(std::string_view folder) {
    std::string result(folder);
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

bool DirectoryExists(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parents are created first by recursing on the part before the last slash; `slash > 0` stops the
// recursion at the root. For "/x/y", "/x" is made first and then "/x/y". A failing mkdir still
// counts as success when the folder exists afterwards, for example after a concurrent creation.
bool ForceFolders(const std::string& folder, unsigned mode) {
    const std::string dir = ExcludeTrailingPathDelimiter(folder);
    // A short name is a folder like any other here; only the root needs no making.
    if (dir.empty() || dir == "/" || DirectoryExists(dir)) {
        return true;
    }
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !ForceFolders(dir.substr(0, slash), mode)) {
        return false;
    }
    return ::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0 || DirectoryExists(dir);
}

// The function-local static is initialised once, thread-safely, on the first call; it falls back
// to "/" when getcwd fails.
const std::string& StartFolder() {
    static const std::string folder = [] {
        char buffer[4096];
        return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
    }();
    return folder;
}

// Only leading "./" pieces are removed; "../" and inner dots stay, so "./a/../b" with start folder
// /srv gives "/srv/a/../b".
std::string AbsolutePath(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return std::string(path);
    }
    std::string_view rest = path;
    while (rest.starts_with("./")) {
        rest.remove_prefix(2);
    }
    if (rest.empty() || rest == ".") {
        return StartFolder();
    }
    return IncludeTrailingPathDelimiter(StartFolder()) + std::string(rest);
}

// Existence is checked before opening, so only a file created by this test is unlinked again.
// O_CREAT without O_TRUNC leaves an existing file's contents untouched.
bool CanWriteFile(const std::string& fileName) {
    const bool existed = ::access(fileName.c_str(), F_OK) == 0;
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    if (!existed) {
        ::unlink(fileName.c_str());
    }
    return true;
}

// A negative descriptor from files::openRegularFile counts as not readable; the descriptor is
// opened only for this test and is closed at once.
bool CanReadFile(const std::string& fileName) {
    const int fd = files::openRegularFile(fileName.c_str());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool CheckWritableFile(std::string& fileName, bool useProgramSubfolder, bool readOnly) {
    const std::string expanded = ExpandEnvironmentVars(fileName);
    if (readOnly ? CanReadFile(expanded) : CanWriteFile(expanded)) {
        fileName = expanded;
        return true;
    }
    std::string folder = GetLibraryFolder();
    if (!ForceFolders(folder)) {
        return false;
    }
    if (useProgramSubfolder) {
        std::string program = GetApplicationExeName();
        // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
        program = program.substr(program.rfind('/') + 1);
        const auto dot = program.rfind('.');
        // `dot > 0` leaves a name that starts with a dot, such as ".app", unchanged instead of
        // emptying it.
        if (dot != std::string::npos && dot > 0) {
            program.resize(dot);
        }
        folder = IncludeTrailingPathDelimiter(folder) + program;
        if (!ForceFolders(folder)) {
            return false;
        }
    }
    // Only the last path component of the expanded name is kept: when "/var/log/app.log" fails,
    // the candidate is <library folder>[/<program>]/app.log.
    const std::string candidate =
        IncludeTrailingPathDelimiter(folder) + expanded.substr(expanded.rfind('/') + 1);
    if (readOnly ? CanReadFile(candidate) : CanWriteFile(candidate)) {
        fileName = candidate;
        return true;
    }
    return false;
}

std::string GetAppDataFolder() {
    // XDG_DATA_HOME counts only as an absolute path; a relative value is ignored. Without a home
    // folder, "/" is returned.
    std::string data = envValue("XDG_DATA_HOME");
    if (!data.empty() && data.front() == '/') {
        return ExcludeTrailingPathDelimiter(data);
    }
    const std::string home = homeFolder();
    return home.empty() ? std::string("/") : ExcludeTrailingPathDelimiter(home) + "/.local/share";
}

std::string GetLibraryFolder() {
    return IncludeTrailingPathDelimiter(GetAppDataFolder()) + "FaultTrap";
}

std::string settingsFilePath(const std::string& fileName) {
    // Any slash means the caller gave a path of its own, relative or absolute, and it is used
    // unchanged.
    if (fileName.find('/') != std::string::npos) {
        return fileName;
    }
    return IncludeTrailingPathDelimiter(GetLibraryFolder()) + fileName;
}

std::string ReadIniString(const std::string& fileName, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    return files::ReadIniString(settingsFilePath(fileName), section, key, defaultValue);
}

bool WriteIniString(const std::string& fileName, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error) {
    const std::string path = settingsFilePath(fileName);
    // Only a bare name needs the library folder created here; a name with a folder is written
    // where given, without creating its folders.
    if (fileName.find('/') == std::string::npos && !ForceFolders(GetLibraryFolder())) {
        if (error) {
            *error = "无法创建设置文件夹 " + GetLibraryFolder();
        }
        return false;
    }
    return files::WriteIniString(path, section, key, value, error);
}

std::string GetUserName() {
    return userName();
}

bool IsInsideIDE() {
    return false;
}

void setInternalErrorHook(InternalErrorHook hook) {
    // Storing null clears the hook, so GuardedCall then throws TrapError instead.
    g_internalErrorHook.store(hook);
}

void setExceptionAddressProvider(ExceptionAddressProvider provider) {
    g_addressProvider.store(provider);
}

std::uintptr_t lastExceptionAddress() {
    const ExceptionAddressProvider provider = g_addressProvider.load();
    return provider ? provider() : 0;
}

void GuardedCall(const std::function<void()>& proc, std::string_view stepName) {
    try {
        proc();
    } catch (const TrapAbort&) {
        throw;
    } catch (...) {
        std::string message = "General internal error.";
        // Rethrowing inside a nested try lets a catch-all inspect the exception's type. Only a
        // std::exception supplies a message; any other exception keeps the default text.
        try {
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        if (const InternalErrorHook hook = g_internalErrorHook.load()) {
            const std::uintptr_t address = lastExceptionAddress();
            char hex[17];
            // 16 hex digits plus the terminating zero fill the 17-byte buffer exactly; the address
            // is zero-padded, so 0x401000 gives "0000000000401000".
            std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(address));
            hook(std::string(stepName) + " (Address: " + hex + ")");
            // The hook has already reported the failure, so only TrapAbort is thrown, and
            // enclosing GuardedCall levels pass it on unchanged.
            throw TrapAbort();
        }
        throw TrapError("Critical error at: \"" + std::string(stepName) + "\"\r\nError: \"" + message +
                        "\".");
    }
}

} // namespace hj::capture
