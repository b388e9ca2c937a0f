#include "records/XlsxReader.h"

#include "dynload/SystemLibrary.h"

#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>
#include <cmath>
#include <unzip.h>
#include <vector>

namespace hj::records {

namespace {

// --- the archive, read from memory through minizip's file functions

// minizip is opened for the first workbook read, not at the program's start.
struct MiniZip {
    decltype(&::unzOpen2_64) open2_64 = nullptr;
    decltype(&::unzClose) close = nullptr;
    decltype(&::unzLocateFile) locateFile = nullptr;
    decltype(&::unzGetCurrentFileInfo64) getCurrentFileInfo64 = nullptr;
    decltype(&::unzOpenCurrentFile) openCurrentFile = nullptr;
    decltype(&::unzReadCurrentFile) readCurrentFile = nullptr;
    decltype(&::unzCloseCurrentFile) closeCurrentFile = nullptr;
};
MiniZip unz;

hj::dynload::SystemLibrary& miniZipLibrary() {
    static hj::dynload::SystemLibrary library("libminizip.so.1", "libminizip1");
    return library;
}

bool loadMiniZip() {
    return miniZipLibrary().open([](hj::dynload::SystemLibrary& l) {
        l.bind(unz.open2_64, "unzOpen2_64");
        l.bind(unz.close, "unzClose");
        l.bind(unz.locateFile, "unzLocateFile");
        l.bind(unz.getCurrentFileInfo64, "unzGetCurrentFileInfo64");
        l.bind(unz.openCurrentFile, "unzOpenCurrentFile");
        l.bind(unz.readCurrentFile, "unzReadCurrentFile");
        l.bind(unz.closeCurrentFile, "unzCloseCurrentFile");
    });
}

struct Memory {
    const char* data;
    qint64 size;
};
struct Cursor {
    qint64 pos = 0;
};

voidpf ZCALLBACK memOpen(voidpf, const void*, int mode) {
    if (mode & ZLIB_FILEFUNC_MODE_WRITE) {
        return nullptr;
    }
    return new Cursor;
}

uLong ZCALLBACK memRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
    const auto* m = static_cast<const Memory*>(opaque);
    auto* c = static_cast<Cursor*>(stream);
    const qint64 n = std::clamp<qint64>(m->size - c->pos, 0, qint64(size));
    if (n > 0) {
        std::memcpy(buf, m->data + c->pos, std::size_t(n));
    }
    c->pos += n;
    return uLong(n);
}

uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<Cursor*>(stream)->pos);
}

long ZCALLBACK memSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    const auto* m = static_cast<const Memory*>(opaque);
    auto* c = static_cast<Cursor*>(stream);
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = c->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = m->size;
        break;
    default:
        break;
    }
    if (offset > ZPOS64_T(m->size) * 2 + 1) {
        return -1;
    }
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > m->size) {
        return -1;
    }
    c->pos = to;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf stream) {
    delete static_cast<Cursor*>(stream);
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf) {
    return 0;
}

QString tooBig(qint64 limit, const QString& part) {
    return QStringLiteral("工作簿解压后超过%1MB（在“%2”部分），不能导入。").arg(limit >> 20).arg(part);
}

QString tooDeep(int limit, const QString& part) {
    return QStringLiteral("工作簿的“%1”部分嵌套超过%2层，文件已损坏或者不是正常的工作簿，不能导入。")
        .arg(part)
        .arg(limit);
}

class Archive {
public:
    Archive(QByteArrayView bytes, qint64 budget) : m_memory{bytes.data(), bytes.size()}, m_budget(budget) {
        zlib_filefunc64_def io{};
        io.zopen64_file = memOpen;
        io.zread_file = memRead;
        io.zwrite_file = memWrite;
        io.ztell64_file = memTell;
        io.zseek64_file = memSeek;
        io.zclose_file = memClose;
        io.zerror_file = memError;
        io.opaque = &m_memory;
        m_zip = unz.open2_64("workbook", &io);
    }
    ~Archive() {
        if (m_zip) {
            closePart();
            unz.close(m_zip);
        }
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    enum class Part { Read, Missing, Failed };
    // Opens one part for reading (the one open before is closed). On Failed, `error`.
    Part open(const QString& name, QString& error) {
        closePart();
        if (unz.locateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK) {
            return Part::Missing;
        }
        unz_file_info64 info{};
        if (unz.getCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = SheetText::damaged();
            return Part::Failed;
        }
        if (info.flag & 1) {
            error = QStringLiteral("工作簿有密码保护，无法读取。");
            return Part::Failed;
        }
        // A part that says it is too big is refused before anything is inflated.
        if (info.uncompressed_size > ZPOS64_T(std::max<qint64>(m_budget, 0))) {
            error = tooBig(m_limit, name);
            return Part::Failed;
        }
        if (unz.openCurrentFile(m_zip) != UNZ_OK) {
            error = SheetText::damaged();
            return Part::Failed;
        }
        m_part = name;
        m_partOpen = true;
        return Part::Read;
    }

    // The next piece of the open part, inflated, never more than what is left of the
    // budget: the stated size is a hint only. 0 at the end of the part (its checksum
    // checked), -1 on failure with `error`.
    int readSome(char* buffer, int size, QString& error) {
        if (!m_partOpen) {
            return 0;
        }
        const int n = unz.readCurrentFile(m_zip, buffer, unsigned(size));
        if (n < 0) {
            closePart();
            error = SheetText::damaged();
            return -1;
        }
        if (n > m_budget) {
            closePart();
            error = tooBig(m_limit, m_part);
            return -1;
        }
        m_budget -= n;
        if (n == 0) {
            m_partOpen = false;
            if (unz.closeCurrentFile(m_zip) != UNZ_OK) {
                error = SheetText::damaged(); // the checksum does not match
                return -1;
            }
        }
        return n;
    }

    void setLimit(qint64 limit) { m_limit = limit; }

private:
    void closePart() {
        if (m_partOpen) {
            unz.closeCurrentFile(m_zip);
            m_partOpen = false;
        }
    }

    Memory m_memory;
    unzFile m_zip = nullptr;
    qint64 m_budget;
    qint64 m_limit = 0;
    QString m_part;
    bool m_partOpen = false;
};

// --- the XML of one part

// Qt's reader over one part as it is inflated, piece by piece, its nesting kept within a
// limit: the reader keeps a record of every open element, so a few kilobytes of zipped
// "<a><a><a>…" would cost gigabytes and minutes. Past the limit, or when the archive
// refuses the part, the read ends as failed; nothing beyond the piece in hand is inflated
// or decoded. The text and skip helpers read through readNext() so that they are bounded
// too.
class PartXml {
public:
    PartXml(Archive& zip, int maxNesting) : m_zip(zip), m_maxNesting(maxNesting) {}

    void readNext() {
        if (atEnd()) {
            return;
        }
        for (;;) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                m_root = true;
                if (++m_depth > m_maxNesting) {
                    m_tooDeep = true;
                    m_failed = true;
                }
                return;
            case QXmlStreamReader::EndElement:
                --m_depth;
                return;
            case QXmlStreamReader::EndDocument:
                m_finished = true;
                return;
            case QXmlStreamReader::Invalid:
                if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                    m_failed = true;
                    return;
                }
                if (feed()) {
                    continue;
                }
                // The part has ended: whole when its root element was closed.
                if (m_zipError.isEmpty() && m_root && m_depth == 0) {
                    m_finished = true;
                } else {
                    m_failed = true;
                }
                return;
            default:
                return;
            }
        }
    }
    bool atEnd() const { return m_finished || m_failed; }
    bool hasError() const { return m_failed; }
    bool isStartElement() const { return !atEnd() && m_reader.isStartElement(); }
    bool isEndElement() const { return !atEnd() && m_reader.isEndElement(); }
    QStringView name() const { return m_reader.name(); }
    QXmlStreamAttributes attributes() const { return m_reader.attributes(); }

    // Why the part could not be read.
    QString error(const QString& part) const {
        if (m_tooDeep) {
            return tooDeep(m_maxNesting, part);
        }
        return m_zipError.isEmpty() ? SheetText::damaged() : m_zipError;
    }

    // The text of the current element and of the elements inside it, up to its end.
    QString readElementText() {
        QString text;
        const int depth = m_depth;
        while (!atEnd()) {
            readNext();
            if (atEnd()) {
                break;
            }
            if (m_reader.isCharacters()) {
                text += m_reader.text();
            } else if (isEndElement() && m_depth < depth) {
                break;
            }
        }
        return text;
    }
    // Reads past the end of the current element.
    void skipCurrentElement() {
        const int depth = m_depth;
        while (!atEnd()) {
            readNext();
            if (isEndElement() && m_depth < depth) {
                break;
            }
        }
    }

private:
    // Hands the reader the next piece of the part; false when there is none.
    bool feed() {
        char buffer[65536];
        const int n = m_zip.readSome(buffer, int(sizeof buffer), m_zipError);
        if (n <= 0) {
            return false;
        }
        m_reader.addData(QByteArray(buffer, n));
        return true;
    }

    Archive& m_zip;
    QXmlStreamReader m_reader;
    QString m_zipError;
    int m_maxNesting;
    int m_depth = 0;
    bool m_root = false;
    bool m_tooDeep = false;
    bool m_finished = false;
    bool m_failed = false;
};

// --- package parts

// A part name from a relationship's target, seen from the part in `folder` ("xl/").
QString resolve(const QString& folder, const QString& target) {
    QString path = target.startsWith(u'/') ? target.mid(1) : folder + target;
    QStringList out;
    for (const QString& piece : path.split(u'/')) {
        if (piece == QLatin1String("..")) {
            if (!out.isEmpty()) {
                out.removeLast();
            }
        } else if (!piece.isEmpty() && piece != QLatin1String(".")) {
            out.append(piece);
        }
    }
    return out.join(u'/');
}

QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relsOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship {
    QString id;
    QString type; // the last piece of the type, e.g. "worksheet"
    QString target;
};

bool parseRelationships(PartXml& r, const QString& folder, std::vector<Relationship>& out) {
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            const auto a = r.attributes();
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) {
                continue;
            }
            const QString type = a.value(QLatin1String("Type")).toString();
            out.push_back({a.value(QLatin1String("Id")).toString(), type.mid(type.lastIndexOf(u'/') + 1),
                           resolve(folder, a.value(QLatin1String("Target")).toString())});
        }
    }
    return !r.hasError();
}

QString decodeEscapes(const QString& text) {
    // _xHHHH_ stands for a character XML cannot carry (a control character).
    if (!text.contains(QLatin1String("_x"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The text of a string item (<si> or <is>): its <t> pieces, without phonetic runs.
QString readStringItem(PartXml& r) {
    const QString end = r.name().toString();
    QString text;
    int phonetic = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (r.name() == QLatin1String("t") && phonetic == 0) {
                text += r.readElementText();
            }
        } else if (r.isEndElement()) {
            if (r.name() == QLatin1String("rPh")) {
                --phonetic;
            } else if (r.name() == end) {
                break;
            }
        }
    }
    return decodeEscapes(text);
}

bool parseSharedStrings(PartXml& r, QStringList& out) {
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("si")) {
            out.append(readStringItem(r));
        }
    }
    return !r.hasError();
}

enum class NumberKind : quint8 { Plain, Moment, Time };

NumberKind builtinKind(int id) {
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58)) {
        return NumberKind::Moment;
    }
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47)) {
        return NumberKind::Time;
    }
    return NumberKind::Plain;
}

NumberKind codeKind(const QString& code) {
    // The first section, without quoted text, escaped characters and bracketed parts
    // other than elapsed times ([h], [mm], [ss]).
    QString plain;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            if (!inside.isEmpty() && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's')) {
                plain += inside;
            }
            if (close < 0) {
                break;
            }
            i = close;
        } else if (c == u';') {
            break;
        } else {
            plain += c.toLower();
        }
    }
    const bool date = plain.contains(u'y') || plain.contains(u'd') || plain.contains(u'e');
    const bool time = plain.contains(u'h') || plain.contains(u's');
    if (plain.contains(QLatin1String("general"))) {
        return NumberKind::Plain;
    }
    if (date) {
        return NumberKind::Moment;
    }
    if (time) {
        return NumberKind::Time;
    }
    return plain.contains(u'm') ? NumberKind::Moment : NumberKind::Plain;
}

bool parseStyles(PartXml& r, std::vector<NumberKind>& kinds) {
    QHash<int, QString> codes;
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto a = r.attributes();
            if (r.name() == QLatin1String("numFmt")) {
                codes.insert(a.value(QLatin1String("numFmtId")).toInt(),
                             a.value(QLatin1String("formatCode")).toString());
            } else if (r.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && r.name() == QLatin1String("xf")) {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                const auto code = codes.constFind(id);
                kinds.push_back(code != codes.cend() ? codeKind(*code) : builtinKind(id));
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return !r.hasError();
}

// "BC12" → column 54 (from 0), row 11 (from 0); false when it is no cell reference.
bool parseReference(QStringView ref, int& column, int& row) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 0x80) {
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > 1 << 20) {
            return false;
        }
        ++i;
    }
    if (i == 0 || i == ref.size()) {
        return false;
    }
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (!ok || r < 1 || r > (qint64(1) << 31) - 1) {
        return false;
    }
    column = int(col - 1);
    row = int(r - 1);
    return true;
}

// A serial number of a workbook as days from 1899-12-30.
double toDays(double serial, bool date1904) {
    if (date1904) {
        return serial + 1462;
    }
    // The workbook's own count takes 1900 for a leap year: its dates before March 1900
    // lie one day later.
    return serial >= 1 && serial < 61 ? serial + 1 : serial;
}

QString columnName(int column) {
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        name.prepend(QChar(u'A' + (c - 1) % 26));
    }
    return name;
}

class SheetParser {
public:
    SheetParser(const QStringList& strings, const std::vector<NumberKind>& kinds, bool date1904,
                const SheetLimits& limits)
        : m_strings(strings), m_kinds(kinds), m_date1904(date1904), m_limits(limits) {}

    SheetRead parse(PartXml& r, const QString& part) {
        int row = -1;
        int column = -1;
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) {
                continue;
            }
            if (r.name() == QLatin1String("row")) {
                bool ok = false;
                const qint64 n = r.attributes().value(QLatin1String("r")).toLongLong(&ok);
                row = ok && n >= 1 && n <= (qint64(1) << 31) - 1 ? int(n - 1) : row + 1;
                column = -1;
            } else if (r.name() == QLatin1String("c")) {
                const auto a = r.attributes();
                const QStringView ref = a.value(QLatin1String("r"));
                int refRow = row;
                if (ref.isEmpty() || !parseReference(ref, column, refRow)) {
                    ++column;
                } else {
                    row = refRow;
                }
                if (row < 0) {
                    row = 0;
                }
                if (!readCell(r, row, column, a.value(QLatin1String("t")).toString(),
                              a.value(QLatin1String("s")).toInt())) {
                    return std::move(m_result);
                }
            }
        }
        if (r.hasError()) {
            return SheetRead::failure(r.error(part));
        }
        m_result.ok = true;
        return std::move(m_result);
    }

private:
    bool readCell(PartXml& r, int row, int column, const QString& type, int style) {
        QString value;
        QString inlineText;
        bool hasValue = false;
        bool hasInline = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == QLatin1String("v")) {
                    value = r.readElementText();
                    hasValue = true;
                } else if (r.name() == QLatin1String("is")) {
                    inlineText = readStringItem(r);
                    hasInline = true;
                } else {
                    r.skipCurrentElement();
                }
            } else if (r.isEndElement() && r.name() == QLatin1String("c")) {
                break;
            }
        }
        if (r.hasError()) {
            return true; // the caller reports why the part ends here
        }
        SheetCell cell;
        if (type == QLatin1String("s")) {
            if (!hasValue) {
                return true;
            }
            bool ok = false;
            const qint64 index = value.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= m_strings.size()) {
                m_result.error =
                    QStringLiteral("工作表%1%2单元格引用的共享字符串不存在（第%3项），文件已损坏。")
                        .arg(columnName(column))
                        .arg(qint64(row) + 1)
                        .arg(value.trimmed());
                return false;
            }
            cell.text = m_strings.at(qsizetype(index));
        } else if (type == QLatin1String("inlineStr")) {
            cell.text = hasInline ? inlineText : decodeEscapes(value);
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            cell.text = decodeEscapes(value);
        } else if (type == QLatin1String("b")) {
            if (!hasValue) {
                return true;
            }
            cell.text =
                value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("d")) {
            const QDateTime at = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
            if (!at.isValid()) {
                cell.text = value;
            } else {
                cell.kind = SheetCell::Kind::Moment;
                cell.value = double(QDate(1899, 12, 30).daysTo(at.date())) +
                             double(at.time().msecsSinceStartOfDay()) / 86400000.0;
                cell.text = SheetText::moment(cell.value);
            }
        } else {
            if (!hasValue || value.trimmed().isEmpty()) {
                return true;
            }
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok) {
                cell.text = value;
            } else {
                const NumberKind kind = style >= 0 && std::size_t(style) < m_kinds.size()
                                            ? m_kinds[std::size_t(style)]
                                            : NumberKind::Plain;
                if (kind == NumberKind::Plain) {
                    cell.kind = SheetCell::Kind::Number;
                    cell.value = number;
                    cell.text = SheetText::number(number);
                } else {
                    cell.kind = SheetCell::Kind::Moment;
                    cell.value = toDays(number, m_date1904);
                    cell.text = kind == NumberKind::Time ? SheetText::timeOfDay(cell.value)
                                                         : SheetText::moment(cell.value);
                }
            }
        }
        if (cell.text.isEmpty()) {
            return true;
        }
        if (row >= m_limits.maxRows) {
            m_result.error = SheetText::tooManyRows(m_limits.maxRows);
            return false;
        }
        if (column >= m_limits.maxColumns) {
            return true;
        }
        auto& rows = m_result.sheet.rows;
        if (rows.size() <= row) {
            rows.resize(row + 1);
        }
        SheetText::put(rows[row], column, std::move(cell));
        return true;
    }

    const QStringList& m_strings;
    const std::vector<NumberKind>& m_kinds;
    bool m_date1904;
    const SheetLimits& m_limits;
    SheetRead m_result;
};

} // namespace

bool looksLikeZip(QByteArrayView bytes) {
    return bytes.size() >= 4 && bytes.first(4) == QByteArrayView("PK\x03\x04", 4);
}

SheetRead readXlsx(QByteArrayView bytes, const SheetLimits& limits) {
    if (!looksLikeZip(bytes)) {
        return SheetRead::failure(QStringLiteral("这个文件不是Excel工作簿。"));
    }
    if (!loadMiniZip()) {
        return SheetRead::failure(QStringLiteral("无法读取.xlsx文件：") +
                                  QString::fromStdString(miniZipLibrary().errorText()));
    }
    Archive zip(bytes, limits.maxUnzipped);
    zip.setLimit(limits.maxUnzipped);
    if (!zip.isOpen()) {
        return SheetRead::failure(SheetText::damaged());
    }
    const QString noSheet = QStringLiteral("工作簿中没有找到第一个工作表。");
    QString error;

    // The workbook part: named by the package's relationships, else where it usually lies.
    QString workbook = QStringLiteral("xl/workbook.xml");
    const QString packageRels = QStringLiteral("_rels/.rels");
    switch (zip.open(packageRels, error)) {
    case Archive::Part::Failed:
        return SheetRead::failure(error);
    case Archive::Part::Read: {
        std::vector<Relationship> rels;
        PartXml r(zip, limits.maxNesting);
        if (!parseRelationships(r, QString(), rels)) {
            return SheetRead::failure(r.error(packageRels));
        }
        for (const Relationship& rel : rels) {
            if (rel.type == QLatin1String("officeDocument")) {
                workbook = rel.target;
                break;
            }
        }
        break;
    }
    case Archive::Part::Missing:
        break;
    }
    switch (zip.open(workbook, error)) {
    case Archive::Part::Failed:
        return SheetRead::failure(error);
    case Archive::Part::Missing:
        return SheetRead::failure(SheetText::damaged());
    case Archive::Part::Read:
        break;
    }
    QStringList sheetIds;
    bool date1904 = false;
    {
        PartXml r(zip, limits.maxNesting);
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) {
                continue;
            }
            const auto a = r.attributes();
            if (r.name() == QLatin1String("workbookPr")) {
                const QStringView d = a.value(QLatin1String("date1904"));
                date1904 = d == QLatin1String("1") || d == QLatin1String("true");
            } else if (r.name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute& attr : a) {
                    if (attr.name() == QLatin1String("id")) {
                        sheetIds.append(attr.value().toString());
                    }
                }
            }
        }
        if (r.hasError()) {
            return SheetRead::failure(r.error(workbook));
        }
    }
    std::vector<Relationship> rels;
    switch (zip.open(relsOf(workbook), error)) {
    case Archive::Part::Failed:
        return SheetRead::failure(error);
    case Archive::Part::Missing:
        return SheetRead::failure(noSheet);
    case Archive::Part::Read: {
        PartXml r(zip, limits.maxNesting);
        if (!parseRelationships(r, folderOf(workbook), rels)) {
            return SheetRead::failure(r.error(relsOf(workbook)));
        }
        break;
    }
    }
    QString sheetPart;
    QString stringsPart;
    QString stylesPart;
    for (const Relationship& rel : rels) {
        if (rel.type == QLatin1String("sharedStrings")) {
            stringsPart = rel.target;
        } else if (rel.type == QLatin1String("styles")) {
            stylesPart = rel.target;
        }
    }
    // Sheet 1 is the first worksheet in the workbook's order (chart sheets do not count).
    for (const QString& id : sheetIds) {
        for (const Relationship& rel : rels) {
            if (rel.id == id && rel.type == QLatin1String("worksheet")) {
                sheetPart = rel.target;
                break;
            }
        }
        if (!sheetPart.isEmpty()) {
            break;
        }
    }
    if (sheetPart.isEmpty()) {
        return SheetRead::failure(noSheet);
    }

    QStringList strings;
    if (!stringsPart.isEmpty()) {
        switch (zip.open(stringsPart, error)) {
        case Archive::Part::Failed:
            return SheetRead::failure(error);
        case Archive::Part::Missing:
            break; // cells that name a shared string are refused below
        case Archive::Part::Read: {
            PartXml r(zip, limits.maxNesting);
            if (!parseSharedStrings(r, strings)) {
                return SheetRead::failure(r.error(stringsPart));
            }
            break;
        }
        }
    }
    std::vector<NumberKind> kinds;
    if (!stylesPart.isEmpty()) {
        switch (zip.open(stylesPart, error)) {
        case Archive::Part::Failed:
            return SheetRead::failure(error);
        case Archive::Part::Missing:
            break;
        case Archive::Part::Read: {
            PartXml r(zip, limits.maxNesting);
            if (!parseStyles(r, kinds)) {
                return SheetRead::failure(r.error(stylesPart));
            }
            break;
        }
        }
    }
    switch (zip.open(sheetPart, error)) {
    case Archive::Part::Failed:
        return SheetRead::failure(error);
    case Archive::Part::Missing:
        return SheetRead::failure(noSheet);
    case Archive::Part::Read:
        break;
    }
    PartXml sheet(zip, limits.maxNesting);
    return SheetParser(strings, kinds, date1904, limits).parse(sheet, sheetPart);
}

} // namespace hj::records
