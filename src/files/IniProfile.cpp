/*
 * Keeps a settings file as a list of lines, each holding its raw bytes plus its parsed kind, name
 * and value. The raw bytes are read through a bounded whole-file read. Lookups fold ASCII case and
 * use the first section of a name and the first key of a name within it, so later duplicates are
 * shadowed. Writes edit a line's raw text in place or insert new lines, and set the modified flag.
 * save() writes the concatenated raw lines atomically, and only when the profile is valid and
 * modified, so lines it never touched keep their exact bytes.
 */
#include "files/IniProfile.h"

#include "files/AsciiText.h"
#include "files/AtomicSave.h"
#include "files/RegularFile.h"

#include <charconv>

namespace hj::files {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Removes one pair of quotes only when both ends carry the same mark: 'x' gives x, while 'x" stays
// as it is.
std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// Each CR, LF or CR LF becomes one blank, so "a\r\nb" gives "a b".
std::string withoutLineBreaks(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // CR LF gives one blank
        }
        s += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return s;
}

bool endsWithLineBreak(const std::string& s) {
    return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

// A name as the file can hold it: no line break inside (one would split the line), no
// blanks around. Readers and writers look names up this same way.
std::string nameOf(std::string_view text) {
    return std::string(trim(withoutLineBreaks(text)));
}

// The text written after "=": a value with blanks around it, or one that is itself in
// quotes, goes in one more pair of quotes, since reading removes the blanks and a pair.
std::string storedValue(const std::string& v) {
    // Example: " x" is written as " x" inside double quotes; reading trims the outer blanks, then
    // unquote() drops the pair and gives " x" back. An empty value is written as nothing.
    const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    if (v.empty() || (trim(v).size() == v.size() && !quoted)) {
        return v;
    }
    return "\"" + v + "\"";
}

} // namespace

// A missing file is no error: the profile starts empty and valid. Any other read failure keeps its
// message and clears m_valid, so save() will not replace a file it could not read.
IniProfile::IniProfile(std::string path) : m_path(std::move(path)) {
    std::string bytes;
    bool missing = false;
    if (!readWholeFile(m_path, bytes, &m_error, &missing, kSettingsFileBound)) {
        if (missing) {
            m_error.clear();
        } else {
            m_valid = false;
        }
        return;
    }
    parse(bytes);
}

IniProfile IniProfile::fromBytes(std::string path, std::string_view bytes) {
    IniProfile p;
    p.m_path = std::move(path);
    p.parse(bytes);
    return p;
}

// Each line keeps its terminator in raw, so bytes() reproduces the input exactly; "a\rb\r\nc"
// gives the lines "a\r", "b\r\n" and "c".
void IniProfile::parse(std::string_view bytes) {
    // Lines end in LF, CR LF or a CR alone (old Mac files).
    std::size_t start = 0;
    const std::size_t n = bytes.size();
    while (start < n) {
        std::size_t end = start;
        while (end < n && bytes[end] != '\n' &&
               !(bytes[end] == '\r' && (end + 1 == n || bytes[end + 1] != '\n'))) {
            ++end;
        }
        end = end < n ? end + 1 : n;
        m_lines.push_back(parseLine(std::string(bytes.substr(start, end - start))));
        start = end;
    }
}

IniProfile::Line IniProfile::parseLine(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view text = trim(line.raw);
    // These three bytes are skipped at the start of any line, not only the first, before the line
    // is judged.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text = trim(text.substr(3));
    }
    // The name is the trimmed text between '[' and the first ']', or the rest of the line when
    // there is no ']': "[ a ] x" gives "a".
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        line.kind = Kind::Section;
        line.name =
            std::string(trim(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1)));
        return line;
    }
    // Lines that start with ';' and lines without a name before '=' are kept only as raw text.
    if (!text.empty() && text.front() == ';') {
        return line;
    }
    const auto eq = text.find('=');
    // eq > 0 rejects a line that starts with '=', since it has no name; the value is trimmed
    // before one pair of quotes is removed.
    if (eq != std::string_view::npos && eq > 0) {
        line.kind = Kind::Key;
        line.name = std::string(trim(text.substr(0, eq)));
        line.value = unquote(trim(text.substr(eq + 1)));
    }
    return line;
}

// Returns the index of the first header whose name matches, or -1; the argument is normalised by
// nameOf() just as stored names were.
int IniProfile::findSection(std::string_view section) const {
    const std::string s = nameOf(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && equalsNoCase(m_lines[i].name, s)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Returns the index of the next header, or the line count; lines before the first header belong to
// no section.
int IniProfile::sectionEnd(int header) const {
    int i = header + 1;
    while (i < static_cast<int>(m_lines.size()) &&
           m_lines[static_cast<std::size_t>(i)].kind != Kind::Section) {
        ++i;
    }
    return i;
}

int IniProfile::findKey(std::string_view section, std::string_view key) const {
    const int header = findSection(section);
    if (header < 0) {
        return -1;
    }
    const std::string k = nameOf(key);
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& l = m_lines[static_cast<std::size_t>(i)];
        if (l.kind == Kind::Key && equalsNoCase(l.name, k)) {
            return i;
        }
    }
    return -1;
}

std::vector<std::string> IniProfile::sections() const {
    std::vector<std::string> out;
    for (const Line& l : m_lines) {
        // A name is listed only at the header findSection() would return, so "[A]" followed later
        // by "[a]" gives the single entry "A".
        if (l.kind == Kind::Section && findSection(l.name) == static_cast<int>(&l - m_lines.data())) {
            out.push_back(l.name);
        }
    }
    return out;
}

std::vector<std::string> IniProfile::keys(std::string_view section) const {
    std::vector<std::string> out;
    const int header = findSection(section);
    if (header < 0) {
        return out;
    }
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& l = m_lines[static_cast<std::size_t>(i)];
        // Keeps only the first of case-folded duplicates, the one value() would read.
        if (l.kind == Kind::Key && findKey(section, l.name) == i) {
            out.push_back(l.name);
        }
    }
    return out;
}

bool IniProfile::hasKey(std::string_view section, std::string_view key) const {
    return findKey(section, key) >= 0;
}

std::optional<std::string> IniProfile::value(std::string_view section, std::string_view key) const {
    const int i = findKey(section, key);
    if (i < 0) {
        return std::nullopt;
    }
    return m_lines[static_cast<std::size_t>(i)].value;
}

std::string IniProfile::readString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    auto v = value(section, key);
    return v ? *v : std::string(defaultValue);
}

std::int64_t IniProfile::readInteger(std::string_view section, std::string_view key,
                                     std::int64_t defaultValue) const {
    const auto v = value(section, key);
    if (!v) {
        return defaultValue;
    }
    // Accepts "$ff", "0xff" or a decimal with one sign. Anything else, including trailing text, a
    // sign after a prefix, a bare "0x" or an overflow, gives defaultValue. Hex is cast without a
    // sign, so sixteen f digits give -1.
    std::string_view t = trim(*v);
    int base = 10;
    bool negative = false;
    if (!t.empty() && t.front() == '$') {
        t.remove_prefix(1);
        base = 16;
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
        base = 16;
    } else if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t.front() == '-' || t.front() == '+') {
        return defaultValue;
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    if (ec != std::errc() || end != t.data() + t.size()) {
        return defaultValue;
    }
    if (base == 16) {
        return static_cast<std::int64_t>(magnitude);
    }
    if (negative) {
        // -9223372036854775808 is allowed and maps to INT64_MIN directly, because negating it as
        // an int64 would overflow.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) {
            return defaultValue;
        }
        return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                      : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude > static_cast<std::uint64_t>(INT64_MAX) ? defaultValue
                                                             : static_cast<std::int64_t>(magnitude);
}

bool IniProfile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any nonzero integer is true; a word such as "yes" is no integer and gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniProfile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string s = nameOf(section);
    const std::string k = nameOf(key);
    const std::string v = storedValue(withoutLineBreaks(value));
    // stored is what parseLine() would give back for v, so the cached value matches a reread of
    // the file.
    const std::string stored = unquote(trim(v));

    const int existing = findKey(s, k);
    if (existing >= 0) {
        Line& l = m_lines[static_cast<std::size_t>(existing)];
        // A line without a break (the file's last line) is rewritten even when its value is
        // unchanged, so that it gains CR LF before anything is appended. A rewrite keeps the
        // name's spelling from the file and touches only the first of any duplicates.
        if (endsWithLineBreak(l.raw) && l.value == stored) {
            return; // same value: the bytes stay as they are
        }
        l.raw = l.name + "=" + v + "\r\n";
        l.value = stored;
        m_modified = true;
        return;
    }
    Line keyLine;
    keyLine.kind = Kind::Key;
    keyLine.name = k;
    keyLine.value = stored;
    keyLine.raw = k + "=" + v + "\r\n";

    const int header = findSection(s);
    if (header < 0) {
        // The last line gets a break first, so the new header starts a line of its own.
        if (!m_lines.empty() && !endsWithLineBreak(m_lines.back().raw)) {
            m_lines.back().raw += "\r\n";
        }
        Line headerLine;
        headerLine.kind = Kind::Section;
        headerLine.name = s;
        headerLine.raw = "[" + s + "]\r\n";
        m_lines.push_back(std::move(headerLine));
        m_lines.push_back(std::move(keyLine));
        m_modified = true;
        return;
    }
    // After the last non-blank line of the section, as the system's profile calls do.
    int insertAt = sectionEnd(header);
    // Backs up over trailing blank lines so that a blank separator stays before the next header.
    // Example: header 0, key 1, blank 2, header 3 gives insertAt 2. The loop never goes above the
    // header, so insertAt - 1 is always a valid index.
    while (insertAt - 1 > header && m_lines[static_cast<std::size_t>(insertAt - 1)].kind == Kind::Other &&
           trim(m_lines[static_cast<std::size_t>(insertAt - 1)].raw).empty()) {
        --insertAt;
    }
    Line& before = m_lines[static_cast<std::size_t>(insertAt - 1)];
    if (!endsWithLineBreak(before.raw)) {
        before.raw += "\r\n";
    }
    m_lines.insert(m_lines.begin() + insertAt, std::move(keyLine));
    m_modified = true;
}

void IniProfile::writeInteger(std::string_view section, std::string_view key, std::int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniProfile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniProfile::deleteKey(std::string_view section, std::string_view key) {
    // Every line of that name in the first section goes, so no shadowed duplicate comes
    // to light afterwards.
    const int header = findSection(section);
    if (header < 0) {
        return;
    }
    const std::string k = nameOf(key);
    // end shrinks with each erase, so the loop still stops at the same next header.
    int end = sectionEnd(header);
    for (int i = header + 1; i < end;) {
        const Line& l = m_lines[static_cast<std::size_t>(i)];
        if (l.kind == Kind::Key && equalsNoCase(l.name, k)) {
            m_lines.erase(m_lines.begin() + i);
            --end;
            m_modified = true;
        } else {
            ++i;
        }
    }
}

void IniProfile::eraseSection(std::string_view section) {
    // Searches again after each erase because indices shift; every section of that name goes,
    // duplicates included, each with its lines up to the next header.
    for (int header = findSection(section); header >= 0; header = findSection(section)) {
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + sectionEnd(header));
        m_modified = true;
    }
}

std::string IniProfile::bytes() const {
    std::string out;
    for (const Line& l : m_lines) {
        out += l.raw;
    }
    return out;
}

bool IniProfile::save() {
    // The modified flag stays set when the write fails, so a later save() tries again; an
    // unmodified profile returns true without touching the disk.
    if (!m_valid) {
        return false;
    }
    if (!m_modified) {
        return true;
    }
    if (!saveFileAtomically(m_path, bytes(), &m_error)) {
        return false;
    }
    m_modified = false;
    return true;
}

std::string ReadIniString(const std::string& fileName, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    // Reads and parses the whole file on every call; any read failure gives defaultValue.
    return IniProfile(fileName).readString(section, key, defaultValue);
}

bool WriteIniString(const std::string& fileName, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error) {
    IniProfile profile(fileName);
    profile.writeString(section, key, value);
    // The validity check keeps an unreadable existing file from being replaced by a file holding
    // only this one key.
    const bool ok = profile.isValid() && profile.save();
    if (!ok && error) {
        *error = profile.errorString();
    }
    return ok;
}

} // namespace hj::files
