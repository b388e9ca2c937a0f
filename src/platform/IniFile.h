#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace hj::platform {

// An INI file in GBK with Windows profile semantics:
// - section and key names compare case-insensitively; names and values are trimmed;
// - one pair of matching surrounding quotes (" or ') is removed from a value;
// - a missing key (default returned) is distinct from an empty one;
// - the first section of a name and the first key of a name in it win;
// - lines the class does not understand (comments, stray text) survive a rewrite
//   byte for byte, and so does every line that was not changed.
// The file is read when the object is made; changes stay in memory until save(), which
// replaces the file atomically. A file that exists but cannot be read (or is over the
// settings files' size bound) makes the object invalid: reads give defaults and save()
// refuses, so nothing on disk changes. A file an editor left in UTF-8 (StoredText) is read
// as UTF-8 and goes back whole as GBK at the next save(); when GBK cannot hold all of its
// text, save() refuses and says which characters, so nothing of it is lost.
// Thread safety: one object per thread; not for use in fault handlers.
class IniFile {
public:
    explicit IniFile(const QString& path);

    const QString& path() const { return m_path; }
    bool isValid() const { return m_valid; }
    // Message of the last failure (load, write or save), in the program's words.
    const QString& errorString() const { return m_error; }
    bool isModified() const { return m_modified; }
    // The file was read as UTF-8 (it is written back as GBK).
    bool readAsUtf8() const { return m_utf8; }
    // What the clerk should be told about how the file was read (UTF-8 text that GBK
    // cannot hold, or an encoding that could not be told), else empty.
    const QString& readingNotice() const { return m_notice; }

    QStringList sections() const;
    bool hasSection(const QString& section) const;
    // Key names of a section in file order (first occurrence of each).
    QStringList keys(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal (optionally signed) or hexadecimal ("$1F", "0x1F"); anything else, or a
    // value outside 32 bits, gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    qint64 readInt64(const QString& section, const QString& key, qint64 defaultValue) const;
    // Read as an integer: non-zero is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Line breaks inside a value become blanks, so a value can never split its line.
    // Returns false (changing nothing) when the text holds characters GBK cannot hold.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, qint64 value);
    bool writeBool(const QString& section, const QString& key, bool value);

    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Writes the file when anything changed. Returns false with errorString() set when
    // the file could not be written or the object is invalid.
    bool save();

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray raw; // bytes as read, including the line end
        Kind kind = Kind::Other;
        QString name;  // section name or key name, trimmed
        QString value; // key value, trimmed and unquoted
    };

    void parse(const QByteArray& bytes);
    void parseUtf8(QByteArrayView bytes);
    static Line parseLine(const QByteArray& raw, const QString& body);
    // Index of the section's header line, -1 when absent.
    int findSection(const QString& section) const;
    // Index of the key's line, -1 when absent.
    int findKey(const QString& section, const QString& key) const;
    // One past the last line that belongs to the section starting at `header`.
    int sectionEnd(int header) const;
    bool encodeLine(const QString& text, QByteArray& raw);
    void ensureLastLineEnded();

    QString m_path;
    std::vector<Line> m_lines;
    bool m_valid = true;
    bool m_modified = false;
    bool m_utf8 = false;
    QString m_unencodable; // characters of a UTF-8 file that GBK cannot hold
    QString m_notice;
    QString m_error;
};

} // namespace hj::platform
