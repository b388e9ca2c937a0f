/*
 * Reads a settings file into a list of Line records, one per physical line with its bytes kept,
 * and answers reads and writes against that list. The constructor picks GBK or UTF-8 decoding, and
 * parseLine sorts each line into section header, key or other. Every lookup goes through
 * findSection, sectionEnd and findKey, which take the first case-insensitive match. Writes replace
 * or insert Line records and set m_modified. save() joins every raw field in order, so untouched
 * lines go back byte for byte, and it refuses while the object is invalid or holds text GBK cannot
 * encode.
 */
#include "platform/IniFile.h"

#include "platform/Gbk.h"
#include "platform/StoredText.h"
#include "platform/TextFile.h"

#include <QFileInfo>
#include <limits>

namespace hj::platform {

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Strips a pair only when both ends carry the same quote: "'a'" gives a, "'a\"" stays as it is,
// and a lone quote (size 1) stays too.
QString unquote(const QString& v) {
    if (v.size() >= 2) {
        const QChar first = v.front();
        if ((first == u'"' || first == u'\'') && v.back() == first) {
            return v.mid(1, v.size() - 2);
        }
    }
    return v;
}

// "$1F" and "0x1F" both give 31; the decimal branch checks each character itself, so "12 3" or
// "1,000" fail instead of being read in part.
bool parseInt64(const QString& text, qint64& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u'$')) {
        v = t.mid(1).toLongLong(&ok, 16);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        v = t.mid(2).toLongLong(&ok, 16);
    } else {
        // Plain decimal only: no blanks inside, no locale separators.
        qsizetype i = 0;
        // A sign with nothing after it leaves i equal to the size and is refused just below.
        if (t[0] == u'+' || t[0] == u'-') {
            i = 1;
        }
        if (i == t.size()) {
            return false;
        }
        for (qsizetype j = i; j < t.size(); ++j) {
            if (t[j] < u'0' || t[j] > u'9') {
                return false;
            }
        }
        v = t.toLongLong(&ok, 10);
    }
    if (!ok) {
        return false;
    }
    out = v;
    return true;
}

QString withoutLineBreaks(const QString& text) {
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// Whether a stored line already carries its line end; only the last line of a file can lack one.
bool ended(const QByteArray& raw) {
    return raw.endsWith('\n') || raw.endsWith('\r');
}

// A name as the file can hold it: no line break inside (one would split the line), no
// blanks around. Readers and writers look names up this same way.
QString nameOf(const QString& text) {
    return withoutLineBreaks(text).trimmed();
}

// The text written after "=": a value with blanks around it, or one that is itself in
// quotes, goes in one more pair of quotes, since reading removes the blanks and a pair.
QString storedValue(const QString& v) {
    // Examples: "ab" stays ab; " ab" becomes "\" ab\""; "'x'" becomes "\"'x'\"", which reading
    // unquotes back to 'x'. An empty value stays empty.
    const bool quoted = v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    if (v.isEmpty() || (v.trimmed().size() == v.size() && !quoted)) {
        return v;
    }
    return u'"' + v + u'"';
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path) {
    // A missing file is not an error: the object stays valid and empty, and a later save() creates
    // the file.
    if (!QFileInfo::exists(path)) {
        return;
    }
    QByteArray bytes;
    // An unreadable or oversized file clears m_valid, which makes save() refuse; m_lines stays
    // empty, so every read gives its default.
    if (!TextFile::readBytes(path, bytes, &m_error, hj::files::kSettingsFileBound)) {
        m_valid = false;
        return;
    }
    // The detected encoding decides the parser; an undecided result still parses, but leaves a
    // notice for the clerk.
    const StoredText::Reading reading = StoredText::detect(bytes);
    if (reading.encoding == StoredText::Encoding::Utf8) {
        parseUtf8(bytes);
    } else {
        parse(bytes);
    }
    if (reading.undecided) {
        m_notice = StoredText::undecidedNotice(path);
    }
}

namespace {
// Where the line that begins at `start` ends, its line end included: LF, CR LF or a CR
// alone (old Mac files).
template <typename Text> qsizetype lineEnd(const Text& text, qsizetype start) {
    // Example "a\r\nb" from 0: index 1 is a CR followed by LF, so the scan goes on to the LF at 2
    // and returns 3. In "a\rb" the lone CR at 1 ends the line and 2 is returned. A last line with
    // no end returns n.
    const qsizetype n = text.size();
    qsizetype end = start;
    while (end < n && text[end] != u'\n' &&
           !(text[end] == u'\r' && (end + 1 == n || text[end + 1] != u'\n'))) {
        ++end;
    }
    return end < n ? end + 1 : n;
}

// The length of a line without its line end.
template <typename Text> qsizetype bodyLength(const Text& line) {
    // Strips every trailing CR and LF, so both "x\r\n" and "x\r" give the length 1.
    qsizetype n = line.size();
    while (n > 0 && (line[n - 1] == u'\n' || line[n - 1] == u'\r')) {
        --n;
    }
    return n;
}
} // namespace

void IniFile::parse(const QByteArray& bytes) {
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype end = lineEnd(bytes, start);
        const QByteArray raw = bytes.mid(start, end - start);
        // Only the body is decoded; raw keeps the line end, so save() writes the line back exactly
        // as it was read.
        m_lines.push_back(parseLine(raw, Gbk::decode(raw.constData(), bodyLength(raw))));
        start = end;
    }
}

void IniFile::parseUtf8(QByteArrayView bytes) {
    // Every line becomes GBK now, so that the next save writes the whole file as GBK.
    m_utf8 = true;
    // Marking the object modified makes save() rewrite a UTF-8 file even when nothing else
    // changed.
    m_modified = true;
    const QString text = QString::fromUtf8(StoredText::withoutMark(bytes));
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = lineEnd(text, start);
        const QStringView line = QStringView(text).mid(start, end - start);
        const QString body = line.left(bodyLength(line)).toString();
        QByteArray raw;
        QString bad;
        if (!Gbk::encode(body, raw, &bad)) {
            Gbk::addDistinct(m_unencodable, bad);
            raw = body.toUtf8(); // never saved: save() refuses while these are here
        }
        // The line end is only CR and/or LF, so the Latin-1 form is the same as its bytes in GBK.
        raw += line.mid(body.size()).toLatin1();
        m_lines.push_back(parseLine(raw, body));
        start = end;
    }
    if (!m_unencodable.isEmpty()) {
        m_notice = StoredText::unencodableNotice(m_path, m_unencodable);
    }
}

// The body arrives without its line end; raw is stored untouched whatever kind the line turns out
// to be.
IniFile::Line IniFile::parseLine(const QByteArray& raw, const QString& body) {
    Line line;
    line.raw = raw;
    const QString text = body.trimmed();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        line.kind = Kind::Section;
        // "[ Main ] x" gives the name "Main"; an unclosed "[Main" still counts as a header and
        // takes the rest of the line.
        line.name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
        return line;
    }
    if (text.startsWith(u';')) {
        return line;
    }
    const qsizetype eq = text.indexOf(u'=');
    // A key needs at least one character before "=": "=x" stays Other. Only the first "=" splits,
    // so "a=b=c" gives the value "b=c".
    if (eq > 0) {
        line.kind = Kind::Key;
        line.name = text.left(eq).trimmed();
        line.value = unquote(text.mid(eq + 1).trimmed());
    }
    return line;
}

int IniFile::findSection(const QString& section) const {
    // The first header with this name wins; later headers of the same name are reachable only by
    // sections() listing their name once.
    const QString s = nameOf(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, s)) {
            return int(i);
        }
    }
    return -1;
}

int IniFile::sectionEnd(int header) const {
    // Gives the index of the next header, or the line count when none follows; lines before the
    // first header belong to no section.
    int i = header + 1;
    while (i < int(m_lines.size()) && m_lines[std::size_t(i)].kind != Kind::Section) {
        ++i;
    }
    return i;
}

int IniFile::findKey(const QString& section, const QString& key) const {
    const int header = findSection(section);
    if (header < 0) {
        return -1;
    }
    const QString k = nameOf(key);
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& l = m_lines[std::size_t(i)];
        if (l.kind == Kind::Key && sameName(l.name, k)) {
            return i;
        }
    }
    return -1;
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Line& l : m_lines) {
        // Case-insensitive de-duplication keeps the spelling of the first occurrence.
        if (l.kind == Kind::Section && !out.contains(l.name, Qt::CaseInsensitive)) {
            out.append(l.name);
        }
    }
    return out;
}

bool IniFile::hasSection(const QString& section) const {
    return findSection(section) >= 0;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    const int header = findSection(section);
    if (header < 0) {
        return out;
    }
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& l = m_lines[std::size_t(i)];
        if (l.kind == Kind::Key && !out.contains(l.name, Qt::CaseInsensitive)) {
            out.append(l.name);
        }
    }
    return out;
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
    return findKey(section, key) >= 0;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    const int i = findKey(section, key);
    return i < 0 ? defaultValue : m_lines[std::size_t(i)].value;
}

qint64 IniFile::readInt64(const QString& section, const QString& key, qint64 defaultValue) const {
    const int i = findKey(section, key);
    qint64 v = 0;
    if (i < 0 || !parseInt64(m_lines[std::size_t(i)].value, v)) {
        return defaultValue;
    }
    return v;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    // The minimum qint64 serves as the "absent or unreadable" sign; no int can equal it, and a
    // stored "3000000000" falls outside int and also yields the default.
    const qint64 v = readInt64(section, key, qint64(std::numeric_limits<qint64>::min()));
    if (v == std::numeric_limits<qint64>::min() || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max()) {
        return defaultValue;
    }
    return int(v);
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    // "2" reads as true; text that is not a number falls back to the default through readInteger.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::encodeLine(const QString& text, QByteArray& raw) {
    QString bad;
    // Sets m_error and leaves raw unusable on failure; on success the line ends in CR LF.
    if (!Gbk::encode(text, raw, &bad)) {
        m_error = QStringLiteral("无法写入设置文件“%1”：%2").arg(m_path, Gbk::unencodableMessage(bad));
        return false;
    }
    raw += "\r\n";
    return true;
}

void IniFile::ensureLastLineEnded() {
    // Without this, a header pushed after an unterminated last line would be joined to that line
    // on save.
    if (!m_lines.empty() && !ended(m_lines.back().raw)) {
        m_lines.back().raw += "\r\n";
    }
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString s = nameOf(section);
    const QString k = nameOf(key);
    // Line breaks are replaced before quoting, so the check for outer blanks sees the final text.
    const QString v = storedValue(withoutLineBreaks(value));

    Line keyLine;
    keyLine.kind = Kind::Key;
    keyLine.name = k;
    keyLine.value = unquote(v.trimmed());
    // Encoding happens before any lookup or change, so a value GBK cannot hold leaves m_lines as
    // it was.
    if (!encodeLine(k + u'=' + v, keyLine.raw)) {
        return false;
    }

    const int existing = findKey(s, k);
    if (existing >= 0) {
        Line& l = m_lines[std::size_t(existing)];
        // A line with the same value but no line end (the file's last line) is still rewritten, so
        // that it gains a CR LF.
        if (ended(l.raw) && l.value == keyLine.value) {
            // Same value: leave the bytes as they are.
            return true;
        }
        keyLine.name = l.name; // keep the spelling the file uses
        QByteArray raw;
        if (!encodeLine(l.name + u'=' + v, raw)) {
            return false;
        }
        keyLine.raw = raw;
        l = keyLine;
        m_modified = true;
        return true;
    }

    const int header = findSection(s);
    // An absent section is added at the end of the file, its header followed directly by the key.
    if (header < 0) {
        Line headerLine;
        headerLine.kind = Kind::Section;
        headerLine.name = s;
        if (!encodeLine(u'[' + s + u']', headerLine.raw)) {
            return false;
        }
        ensureLastLineEnded();
        m_lines.push_back(headerLine);
        m_lines.push_back(keyLine);
        m_modified = true;
        return true;
    }

    // After the last non-blank line of the section, as Windows does.
    int insertAt = sectionEnd(header);
    while (insertAt - 1 > header && m_lines[std::size_t(insertAt - 1)].kind == Kind::Other &&
           m_lines[std::size_t(insertAt - 1)].raw.trimmed().isEmpty()) {
        --insertAt;
    }
    // This only happens when the line before the insertion point is the file's last line and lacks
    // an end.
    if (insertAt > 0 && !ended(m_lines[std::size_t(insertAt - 1)].raw)) {
        m_lines[std::size_t(insertAt - 1)].raw += "\r\n";
    }
    m_lines.insert(m_lines.begin() + insertAt, keyLine);
    m_modified = true;
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, qint64 value) {
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    // Every line of that name in the first section goes, so no shadowed duplicate
    // comes to light afterwards.
    const int header = findSection(section);
    if (header < 0) {
        return;
    }
    const QString k = nameOf(key);
    int end = sectionEnd(header);
    // end shrinks with each erase, so the loop never runs into the next section.
    for (int i = header + 1; i < end;) {
        const Line& l = m_lines[std::size_t(i)];
        if (l.kind == Kind::Key && sameName(l.name, k)) {
            m_lines.erase(m_lines.begin() + i);
            --end;
            m_modified = true;
        } else {
            ++i;
        }
    }
}

void IniFile::eraseSection(const QString& section) {
    // Repeats until no header of that name remains, so duplicate sections go too; each erase takes
    // the header and everything up to the next header.
    for (int header = findSection(section); header >= 0; header = findSection(section)) {
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + sectionEnd(header));
        m_modified = true;
    }
}

bool IniFile::save() {
    // The order matters: an invalid object never writes, UTF-8 text GBK cannot hold refuses with
    // the notice as the error, and only then does an unchanged file return early.
    if (!m_valid) {
        return false;
    }
    if (!m_unencodable.isEmpty()) {
        m_error = m_notice;
        return false;
    }
    if (!m_modified) {
        return true;
    }
    QByteArray bytes;
    // m_lines holds every line's bytes, line ends included, so joining them gives the whole file.
    for (const Line& l : m_lines) {
        bytes += l.raw;
    }
    if (!TextFile::saveBytes(m_path, bytes, &m_error)) {
        return false;
    }
    // Cleared only after a successful write, so a failed save can be tried again.
    m_modified = false;
    return true;
}

} // namespace hj::platform
