#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hj::files {

// An INI file in UTF-8 with Windows profile semantics, for settings files of layers that
// cannot use Qt (the capture and report layers):
// - section and key names compare without case (ASCII letters); names and values are
//   trimmed; one pair of matching surrounding quotes (" or ') is removed from a value;
// - a missing key is distinct from an empty one; the first section of a name and the
//   first key of a name in it win;
// - lines it does not understand survive a rewrite byte for byte, and so does every line
//   that was not changed; a byte order mark at the start is kept;
// - written lines end in CR LF; LF-only files are read too.
// The file is read when the object is made (a missing file is an empty profile); changes
// stay in memory until save(), which replaces the file atomically. A file that exists
// but cannot be read, or is over the settings files' size bound, makes the object
// invalid: reads give defaults and save() refuses.
// Thread safety: one object per thread. Not for fault handlers (allocates).
class IniProfile {
public:
    explicit IniProfile(std::string path);
    // A profile over bytes already read (no file behind it until save()).
    static IniProfile fromBytes(std::string path, std::string_view bytes);

    const std::string& path() const { return m_path; }
    bool isValid() const { return m_valid; }
    const std::string& errorString() const { return m_error; }
    bool isModified() const { return m_modified; }

    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // Decimal (optionally signed) or hexadecimal ("$1F", "0x1F"); anything else, or a
    // value outside 64 bits, gives the default.
    std::int64_t readInteger(std::string_view section, std::string_view key, std::int64_t defaultValue) const;
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Line breaks inside names and values become blanks, so nothing can split a line.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    void deleteKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    // The file's bytes as they would be saved.
    std::string bytes() const;
    // Writes the file when anything changed; false with errorString() when it could not
    // be written or the object is invalid.
    bool save();

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string raw; // bytes as read, including the line end
        Kind kind = Kind::Other;
        std::string name;
        std::string value;
    };
    IniProfile() = default;
    void parse(std::string_view bytes);
    static Line parseLine(std::string raw);
    int findSection(std::string_view section) const;
    int sectionEnd(int header) const;
    int findKey(std::string_view section, std::string_view key) const;

    std::string m_path;
    std::vector<Line> m_lines;
    bool m_valid = true;
    bool m_modified = false;
    std::string m_error;
};

// One-shot reads and writes in the manner of the system's private-profile calls: the
// file is read (and for a write, saved atomically) on every call.
std::string ReadIniString(const std::string& fileName, std::string_view section, std::string_view key,
                          std::string_view defaultValue = {});
bool WriteIniString(const std::string& fileName, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error = nullptr);

} // namespace hj::files
