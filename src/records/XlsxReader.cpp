#include "records/XlsxReader.h"

#include "dynload/SystemLibrary.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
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

// Four bytes of the archive shown to minizip in place of what the file holds there.
struct Patch {
    qint64 at;
    quint32 value;
};

// The workbook's bytes: in memory, or a file read piece by piece (never held whole).
struct Input {
    const char* data;
    qint64 size;
    QFile* file;
    std::vector<Patch> patches; // by place
    SheetProgress* progress = nullptr;
    QString name; // of the file, for the messages that name it
};

// Up to `n` bytes from `pos`, as the file holds them.
QByteArray readAt(const Input& in, qint64 pos, qint64 n) {
    n = std::clamp<qint64>(in.size - pos, 0, n);
    if (pos < 0 || n == 0) {
        return {};
    }
    if (!in.file) {
        return QByteArray(in.data + pos, n);
    }
    if (!in.file->seek(pos)) {
        return {};
    }
    return in.file->read(n);
}

quint16 le16(const char* p) {
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}
quint32 le32(const char* p) {
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}
quint64 le64(const char* p) {
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

// The end of central directory record: the last one whose comment reaches exactly to the
// end of the file, else (bytes after the archive) the last one at all, as unzip takes it.
// minizip looks for it only within 65,535 bytes of the end, short of the 65,557 that a
// record with the longest comment the format allows takes; it is therefore shown the file
// up to this record, with no comment. -1 when there is none.
qint64 endRecordAt(const Input& in) {
    constexpr qint64 kRecord = 22;
    const qint64 tailSize = std::min<qint64>(in.size, kRecord + 0xFFFF);
    const QByteArray tail = readAt(in, in.size - tailSize, tailSize);
    if (tail.size() != tailSize) {
        return -1;
    }
    qint64 last = -1;
    for (qsizetype at = tail.size() - kRecord; at >= 0; --at) {
        if (!QByteArrayView(tail).sliced(at).startsWith("PK\x05\x06")) {
            continue;
        }
        if (at + kRecord + le16(tail.constData() + at + 20) == tail.size()) {
            return in.size - tailSize + at;
        }
        if (last < 0) {
            last = in.size - tailSize + at;
        }
    }
    return last;
}

// minizip reads an entry's sizes and place from the 32-bit fields of the central directory
// even where they are all ones and the real values lie in the ZIP64 extra field, as writers
// may put them however small the workbook: a valid workbook would be refused as too big.
// Such fields are shown to it with the real values, when they fit in 32 bits (bigger ones
// stay all ones: over every limit anyway). The central directory is the one the end record
// at `endAt` names; an archive that is not sound is left as it is, for minizip to refuse.
std::vector<Patch> zip64Patches(const Input& in, qint64 endAt) {
    const qint64 lead = std::min<qint64>(endAt, 20);
    const QByteArray tail = readAt(in, endAt - lead, lead + 22);
    if (tail.size() != lead + 22) {
        return {};
    }
    const char* const end = tail.constData() + lead;
    qint64 centralAt = le32(end + 16);
    qint64 centralSize = le32(end + 12);
    qint64 recordAt = endAt;
    if (lead == 20 && tail.startsWith("PK\x06\x07")) {
        const quint64 at = le64(tail.constData() + 8);
        const QByteArray record = at < quint64(in.size) ? readAt(in, qint64(at), 56) : QByteArray();
        if (record.size() == 56 && record.startsWith("PK\x06\x06")) {
            recordAt = qint64(at);
            centralSize = qint64(std::min<quint64>(le64(record.constData() + 40), quint64(in.size)));
            centralAt = qint64(std::min<quint64>(le64(record.constData() + 48), quint64(in.size)));
        }
    }
    // Bytes before the archive (a self-extracting stub) move every place it names.
    const qint64 before = recordAt - (centralAt + centralSize);
    if (before < 0) {
        return {};
    }
    const QByteArray central = readAt(in, centralAt + before, centralSize);
    std::vector<Patch> patches;
    qsizetype p = 0;
    while (p + 46 <= central.size() && QByteArrayView(central).sliced(p).startsWith("PK\x01\x02")) {
        const char* e = central.constData() + p;
        const qsizetype nameSize = le16(e + 28);
        const qsizetype extraSize = le16(e + 30);
        const qsizetype next = p + 46 + nameSize + extraSize + le16(e + 32);
        if (next > central.size()) {
            break;
        }
        // The 32-bit fields that are all ones, in the order the ZIP64 field holds them.
        const int fields[] = {24, 20, 42}; // uncompressed size, compressed size, place
        const char* x = e + 46 + nameSize;
        for (qsizetype at = 0; at + 4 <= extraSize;) {
            const quint16 id = le16(x + at);
            const qsizetype size = le16(x + at + 2);
            if (at + 4 + size > extraSize) {
                break;
            }
            if (id == 0x0001) {
                qsizetype value = at + 4;
                for (const int field : fields) {
                    if (le32(e + field) != 0xFFFFFFFF) {
                        continue;
                    }
                    if (value + 8 > at + 4 + size) {
                        break;
                    }
                    const quint64 real = le64(x + value);
                    value += 8;
                    if (real < 0xFFFFFFFF) {
                        patches.push_back({centralAt + before + p + field, quint32(real)});
                    }
                }
                break;
            }
            at += 4 + size;
        }
        p = next;
    }
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.at < b.at; });
    return patches;
}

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
    const auto* m = static_cast<const Input*>(opaque);
    auto* c = static_cast<Cursor*>(stream);
    qint64 n = std::clamp<qint64>(m->size - c->pos, 0, qint64(size));
    if (n > 0) {
        if (m->file) {
            if (m->file->pos() != c->pos && !m->file->seek(c->pos)) {
                return 0;
            }
            n = std::max<qint64>(m->file->read(static_cast<char*>(buf), n), 0);
        } else {
            std::memcpy(buf, m->data + c->pos, std::size_t(n));
        }
    }
    auto* out = static_cast<char*>(buf);
    const auto first = std::lower_bound(m->patches.cbegin(), m->patches.cend(), c->pos - 3,
                                        [](const Patch& p, qint64 at) { return p.at < at; });
    for (auto it = first; it != m->patches.cend() && it->at < c->pos + n; ++it) {
        for (int k = 0; k < 4; ++k) {
            const qint64 at = it->at + k - c->pos;
            if (at >= 0 && at < n) {
                out[at] = char(it->value >> (8 * k));
            }
        }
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
    const auto* m = static_cast<const Input*>(opaque);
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

// The compression methods a workbook may name besides stored and deflated, by their number.
QString unknownMethod(const QString& file, const QString& part, uLong method) {
    static const std::pair<uLong, const char*> kNames[] = {
        {1, "Shrink"},     {6, "Implode"}, {9, "Deflate64"}, {12, "bzip2"},   {14, "LZMA"},
        {93, "Zstandard"}, {95, "XZ"},     {98, "PPMd"},     {99, "AES加密"},
    };
    QString what = QString::number(method);
    for (const auto& [number, name] : kNames) {
        if (number == method) {
            what += QStringLiteral("（%1）").arg(QString::fromUtf8(name));
        }
    }
    const QString book = file.isEmpty() ? QStringLiteral("工作簿") : QStringLiteral("工作簿“%1”").arg(file);
    return QStringLiteral("%1的“%2”部分用了本程序不能读取的压缩方式%3，无法读取。\n"
                          "请在Excel中打开后另存为.xlsx文件再导入。")
        .arg(book, part, what);
}

class Archive {
public:
    Archive(Input input, qint64 budget) : m_input(std::move(input)), m_budget(budget), m_limit(budget) {
        const qint64 endAt = endRecordAt(m_input);
        if (endAt >= 0) {
            m_input.patches = zip64Patches(m_input, endAt);
            m_input.size = endAt + 22;
            const QByteArray record = readAt(m_input, endAt, 22);
            if (record.size() == 22 && le16(record.constData() + 20) != 0) {
                // The comment's length (the upper half of the directory's place kept).
                m_input.patches.push_back({endAt + 18, le16(record.constData() + 18)});
            }
        }
        zlib_filefunc64_def io{};
        io.zopen64_file = memOpen;
        io.zread_file = memRead;
        io.zwrite_file = memWrite;
        io.ztell64_file = memTell;
        io.zseek64_file = memSeek;
        io.zclose_file = memClose;
        io.zerror_file = memError;
        io.opaque = &m_input;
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
    // Opens one part for reading (the one open before is closed). On Failed, `error`. The
    // progress of a read is that of its `measured` part (the sheet).
    Part open(const QString& name, QString& error, bool measured = false) {
        closePart();
        if (unz.locateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK) {
            return Part::Missing;
        }
        unz_file_info64 info{};
        if (unz.getCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = SheetText::damaged();
            return Part::Failed;
        }
        // minizip reads only these two, and would read a bzip2 part as if it were stored.
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
            error = unknownMethod(m_input.name, name, info.compression_method);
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
        m_measured = measured;
        m_partSize = qint64(std::min<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(m_limit)));
        m_partRead = 0;
        return Part::Read;
    }

    // The next piece of the open part, inflated, never more than what is left of the
    // budget: the stated size is a hint only. 0 at the end of the part (its checksum
    // checked), -1 on failure with `error`.
    int readSome(char* buffer, int size, QString& error) {
        if (!m_partOpen) {
            return 0;
        }
        SheetProgress* const progress = m_input.progress;
        if (progress && progress->isCancelled()) {
            closePart();
            error = SheetProgress::cancelledText();
            return -1;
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
        m_partRead += n;
        if (progress && m_measured) {
            progress->step(m_partRead, m_partSize);
        }
        if (n == 0) {
            m_partOpen = false;
            if (unz.closeCurrentFile(m_zip) != UNZ_OK) {
                error = SheetText::damaged(); // the checksum does not match
                return -1;
            }
        }
        return n;
    }

private:
    void closePart() {
        if (m_partOpen) {
            unz.closeCurrentFile(m_zip);
            m_partOpen = false;
        }
    }

    Input m_input;
    unzFile m_zip = nullptr;
    qint64 m_budget;
    qint64 m_limit;
    QString m_part;
    bool m_partOpen = false;
    bool m_measured = false;
    qint64 m_partSize = 0; // as the archive states it
    qint64 m_partRead = 0;
};

// --- the XML of one part

// A small pull parser over one part as it is inflated, piece by piece. It knows what the
// parts of a workbook use: elements, attributes, text, CDATA, comments, processing
// instructions, the five named entities and character references. A document type
// definition (and with it every entity trick) is refused, so is nesting deeper than the
// limit and any single tag or text longer than kMaxToken (a cell holds at most 32767
// characters); blanks between elements are passed over however many there are. Names are
// given without their prefix. Nothing beyond the piece in hand is inflated.
class PartXml {
public:
    enum Token { None, StartElement, EndElement, Characters, EndDocument, Failed };
    static constexpr qsizetype kMaxToken = qsizetype(1) << 20;

    PartXml(Archive& zip, int maxNesting) : m_zip(zip), m_maxNesting(maxNesting) {}

    Token readNext() {
        if (atEnd()) {
            return m_token;
        }
        if (m_pendingEnd) {
            // The end of an empty element <a/>: it counted as open until now.
            m_pendingEnd = false;
            if (--m_depth == 0) {
                m_rootClosed = true;
            }
            return m_token = EndElement;
        }
        m_token = scan();
        return m_token;
    }
    bool atEnd() const { return m_token == EndDocument || m_token == Failed; }
    bool hasError() const { return m_token == Failed; }
    bool isStartElement() const { return m_token == StartElement; }
    bool isEndElement() const { return m_token == EndElement; }
    bool isCharacters() const { return m_token == Characters; }
    // Valid until the next readNext().
    QByteArrayView name() const { return m_name; }
    int depth() const { return m_depth; }

    // The raw (still escaped) value of the current start tag's attribute; empty when absent.
    QByteArrayView rawAttribute(QByteArrayView local) const {
        for (const auto& a : m_attributes) {
            if (a.first == local) {
                return a.second;
            }
        }
        return {};
    }
    QString attribute(QByteArrayView local) {
        QByteArray out;
        decode(rawAttribute(local), out, true);
        return QString::fromUtf8(out);
    }
    const std::vector<std::pair<QByteArrayView, QByteArrayView>>& attributes() const { return m_attributes; }

    // Appends the current text (Characters) to `out` as UTF-8.
    void appendText(QByteArray& out) {
        if (m_cdata) {
            out.append(m_text);
        } else {
            decode(m_text, out, false);
        }
    }
    // The text of the current element and of the elements inside it, up to its end, as
    // UTF-8; false when the part ends or fails first, or the text grows past `limit` bytes.
    bool readElementText(QByteArray& out, qsizetype limit) {
        const int depth = m_depth;
        while (readNext() != Failed && m_token != EndDocument) {
            if (m_token == Characters) {
                appendText(out);
                if (out.size() > limit) {
                    return false;
                }
            } else if (m_token == EndElement && m_depth < depth) {
                return true;
            }
        }
        return false;
    }
    // Reads past the end of the current element.
    void skipCurrentElement() {
        const int depth = m_depth;
        while (readNext() != Failed && m_token != EndDocument) {
            if (m_token == EndElement && m_depth < depth) {
                return;
            }
        }
    }

    // Decodes escaped text or an attribute value into UTF-8; an unknown entity fails the part.
    void decode(QByteArrayView raw, QByteArray& out, bool attribute) {
        const char* p = raw.data();
        const char* const end = p + raw.size();
        while (p < end) {
            const char* special = p;
            while (special < end && *special != '&' && *special != '\r' &&
                   !(attribute && (*special == '\n' || *special == '\t'))) {
                ++special;
            }
            out.append(p, special - p);
            if (special == end) {
                break;
            }
            p = special;
            if (*p == '\r') {
                // Line ends read as one line feed.
                out.append(attribute ? ' ' : '\n');
                p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
                continue;
            }
            if (*p != '&') {
                out.append(' ');
                ++p;
                continue;
            }
            const char* semi =
                static_cast<const char*>(std::memchr(p, ';', std::size_t(std::min<qsizetype>(end - p, 12))));
            if (!semi) {
                fail();
                return;
            }
            const QByteArrayView entity(p + 1, semi - p - 1);
            p = semi + 1;
            if (entity == "lt") {
                out.append('<');
            } else if (entity == "gt") {
                out.append('>');
            } else if (entity == "amp") {
                out.append('&');
            } else if (entity == "quot") {
                out.append('"');
            } else if (entity == "apos") {
                out.append('\'');
            } else if (entity.size() >= 2 && entity[0] == '#') {
                bool ok = false;
                const uint code = entity[1] == 'x' ? QByteArrayView(entity.sliced(2)).toUInt(&ok, 16)
                                                   : QByteArrayView(entity.sliced(1)).toUInt(&ok, 10);
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                    fail();
                    return;
                }
                const char32_t c = code;
                out.append(QString::fromUcs4(&c, 1).toUtf8());
            } else {
                fail();
                return;
            }
        }
    }

    // Why the part could not be read.
    QString error(const QString& part) const {
        switch (m_why) {
        case Why::Deep:
            return tooDeep(m_maxNesting, part);
        case Why::Long:
            return QStringLiteral("工作簿的“%1”部分有超过%2MB的单项内容（一个单元格最多32767个字符），"
                                  "文件已损坏或者不是正常的工作簿，不能导入。")
                .arg(part)
                .arg(kMaxToken >> 20);
        case Why::Dtd:
            return QStringLiteral("工作簿的“%1”部分带有文档类型定义（DTD），不是正常的工作簿，不能导入。")
                .arg(part);
        case Why::Zip:
            return m_zipError;
        case Why::Damaged:
            break;
        }
        return SheetText::damaged();
    }

private:
    enum class Why { Damaged, Deep, Long, Dtd, Zip };

    Token fail(Why why = Why::Damaged) {
        if (m_token != Failed) {
            m_why = why;
        }
        m_token = Failed;
        return Failed;
    }

    // Inflates the next piece after what is in hand from m_pos on (the bytes before m_pos
    // are let go); false when nothing more comes.
    bool fill() {
        if (m_partEnded) {
            return false;
        }
        if (m_pos > 0) {
            const qsizetype kept = m_buffer.size() - m_pos;
            std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, std::size_t(kept));
            m_buffer.resize(kept);
            m_pos = 0;
        }
        const qsizetype had = m_buffer.size();
        m_buffer.resize(had + kPiece);
        const int n = m_zip.readSome(m_buffer.data() + had, int(kPiece), m_zipError);
        m_buffer.resize(had + std::max(n, 0));
        if (n < 0) {
            m_partEnded = true;
            m_zipFailed = true;
            return false;
        }
        if (n == 0) {
            m_partEnded = true;
            return false;
        }
        return true;
    }

    // Finds `what` from `from` (an offset from m_pos), inflating more as needed; the offset
    // of its first byte, or -1 (the token grew too long, or the part ended).
    qsizetype findMore(QByteArrayView what, qsizetype from) {
        for (;;) {
            const qsizetype at = QByteArrayView(m_buffer).sliced(m_pos).indexOf(what, from);
            if (at >= 0) {
                return at;
            }
            from = std::max<qsizetype>(0, m_buffer.size() - m_pos - what.size() + 1);
            if (m_buffer.size() - m_pos > kMaxToken) {
                fail(Why::Long);
                return -1;
            }
            if (!fill()) {
                partEnded();
                return -1;
            }
        }
    }

    void partEnded() {
        if (m_zipFailed) {
            fail(Why::Zip);
        } else {
            fail();
        }
    }

    static bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    static QByteArrayView localName(QByteArrayView qualified) {
        const qsizetype colon = qualified.lastIndexOf(':');
        return colon < 0 ? qualified : qualified.sliced(colon + 1);
    }

    Token scan() {
        m_attributes.clear();
        m_cdata = false;
        for (;;) {
            if (m_pos >= m_buffer.size() && !fill()) {
                if (m_zipFailed) {
                    return fail(Why::Zip);
                }
                // The part has ended: whole when its root element was closed.
                return m_rootClosed && m_depth == 0 ? EndDocument : fail();
            }
            if (m_buffer[m_pos] != '<') {
                const Token t = scanText();
                if (t == None) {
                    continue;
                }
                return t;
            }
            const Token t = scanMarkup();
            if (t == None) {
                continue;
            }
            return t;
        }
    }

    // Text up to the next '<'. Blanks are passed over piece by piece; outside the root
    // element all text is.
    Token scanText() {
        qsizetype from = 0;
        bool blank = true;
        for (;;) {
            const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_pos);
            const qsizetype lt = rest.indexOf('<', from);
            const qsizetype stop = lt < 0 ? rest.size() : lt;
            for (qsizetype i = from; blank && i < stop; ++i) {
                blank = isBlank(rest[i]);
            }
            if (lt >= 0) {
                if (blank || m_depth == 0) {
                    m_pos += lt;
                    return None;
                }
                m_text = rest.first(lt);
                m_pos += lt;
                return Characters;
            }
            if (blank) {
                m_pos = m_buffer.size(); // nothing to keep
                from = 0;
            } else if (rest.size() > kMaxToken) {
                return fail(Why::Long);
            } else {
                from = rest.size();
            }
            if (!fill()) {
                if (m_zipFailed) {
                    return fail(Why::Zip);
                }
                if (m_depth == 0 && m_rootClosed) {
                    m_pos = m_buffer.size();
                    return None; // scan() ends the document
                }
                return fail();
            }
        }
    }

    Token scanMarkup() {
        // Enough bytes to tell the kind of markup.
        while (m_buffer.size() - m_pos < 9 && fill()) {
        }
        const QByteArrayView head = QByteArrayView(m_buffer).sliced(m_pos);
        if (head.startsWith("<?")) {
            const qsizetype end = findMore("?>", 2);
            if (end < 0) {
                return Failed;
            }
            m_pos += end + 2;
            return None;
        }
        if (head.startsWith("<!--")) {
            const qsizetype end = findMore("-->", 4);
            if (end < 0) {
                return Failed;
            }
            m_pos += end + 3;
            return None;
        }
        if (head.startsWith("<![CDATA[")) {
            const qsizetype end = findMore("]]>", 9);
            if (end < 0) {
                return Failed;
            }
            m_text = QByteArrayView(m_buffer).sliced(m_pos + 9, end - 9);
            m_pos += end + 3;
            if (m_depth == 0) {
                return fail();
            }
            m_cdata = true;
            return Characters;
        }
        if (head.startsWith("<!")) {
            return fail(Why::Dtd);
        }
        // A tag: up to the '>' outside quoted attribute values.
        qsizetype end = 1;
        char quote = 0;
        for (;;) {
            const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_pos);
            for (; end < rest.size(); ++end) {
                const char c = rest[end];
                if (quote) {
                    if (c == quote) {
                        quote = 0;
                    }
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                } else if (c == '<') {
                    return fail();
                }
            }
            if (end < rest.size()) {
                break;
            }
            if (rest.size() > kMaxToken) {
                return fail(Why::Long);
            }
            if (!fill()) {
                partEnded();
                return Failed;
            }
        }
        const QByteArrayView tag = QByteArrayView(m_buffer).sliced(m_pos + 1, end - 1);
        m_pos += end + 1;
        if (tag.startsWith('/')) {
            QByteArrayView name = tag.sliced(1);
            while (!name.isEmpty() && isBlank(name.back())) {
                name.chop(1);
            }
            if (m_open.empty() ||
                QByteArrayView(m_open.back().data(), qsizetype(m_open.back().size())) != name) {
                return fail();
            }
            m_open.pop_back();
            --m_depth;
            if (m_depth == 0) {
                m_rootClosed = true;
            }
            m_name = localName(name);
            return EndElement;
        }
        if (m_rootClosed) {
            return fail(); // a second root
        }
        const bool empty = tag.endsWith('/');
        const QByteArrayView body = empty ? tag.chopped(1) : tag;
        qsizetype i = 0;
        while (i < body.size() && !isBlank(body[i])) {
            ++i;
        }
        const QByteArrayView name = body.first(i);
        if (name.isEmpty()) {
            return fail();
        }
        // Attributes: name = "value" or 'value'.
        while (i < body.size()) {
            while (i < body.size() && isBlank(body[i])) {
                ++i;
            }
            if (i == body.size()) {
                break;
            }
            const qsizetype nameStart = i;
            while (i < body.size() && body[i] != '=' && !isBlank(body[i])) {
                ++i;
            }
            const QByteArrayView attr = body.sliced(nameStart, i - nameStart);
            while (i < body.size() && isBlank(body[i])) {
                ++i;
            }
            if (attr.isEmpty() || i == body.size() || body[i] != '=') {
                return fail();
            }
            ++i;
            while (i < body.size() && isBlank(body[i])) {
                ++i;
            }
            if (i == body.size() || (body[i] != '"' && body[i] != '\'')) {
                return fail();
            }
            const char q = body[i++];
            const qsizetype valueStart = i;
            while (i < body.size() && body[i] != q) {
                ++i;
            }
            if (i == body.size()) {
                return fail();
            }
            m_attributes.emplace_back(localName(attr), body.sliced(valueStart, i - valueStart));
            ++i;
        }
        if (++m_depth > m_maxNesting) {
            return fail(Why::Deep);
        }
        m_name = localName(name);
        if (empty) {
            m_pendingEnd = true;
        } else {
            m_open.emplace_back(name.data(), name.size());
        }
        return StartElement;
    }

    static constexpr qsizetype kPiece = 65536;

    Archive& m_zip;
    QString m_zipError;
    int m_maxNesting;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_partEnded = false;
    bool m_zipFailed = false;

    Token m_token = None;
    Why m_why = Why::Damaged;
    int m_depth = 0;
    bool m_rootClosed = false;
    bool m_pendingEnd = false;
    bool m_cdata = false;
    QByteArrayView m_name;
    QByteArrayView m_text;
    std::vector<std::pair<QByteArrayView, QByteArrayView>> m_attributes;
    std::vector<std::string> m_open; // the qualified names of the open elements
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

// The relationships a part may list: two for each sheet a workbook may have, and more.
constexpr int kMaxRelationships = 1 << 17;

// The relationships of a package part; false with `error` (naming `part`) when the part
// cannot be read or lists more than kMaxRelationships.
bool parseRelationships(PartXml& r, const QString& folder, std::vector<Relationship>& out,
                        const QString& part, QString& error) {
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == "Relationship") {
            if (r.rawAttribute("TargetMode") == "External") {
                continue;
            }
            if (out.size() >= std::size_t(kMaxRelationships)) {
                error = QStringLiteral(
                            "工作簿的“%1”部分列出的关系超过%2项，文件已损坏或者不是正常的工作簿，不能导入。")
                            .arg(part)
                            .arg(kMaxRelationships);
                return false;
            }
            const QString type = r.attribute("Type");
            out.push_back({r.attribute("Id"), type.mid(type.lastIndexOf(u'/') + 1),
                           resolve(folder, r.attribute("Target"))});
        }
    }
    if (r.hasError()) {
        error = r.error(part);
        return false;
    }
    return true;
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

// UTF-8 bytes that cannot be fewer UTF-16 units than a cell may hold.
qsizetype utf8Limit(int maxChars) {
    return qsizetype(maxChars) * 3;
}

// The text of a string item (<si> or <is>) as UTF-8: its <t> pieces, without phonetic
// runs. False when the part fails or the text is longer than `limit` bytes (`tooLong`).
bool readStringItem(PartXml& r, QByteArray& text, qsizetype limit, bool& tooLong) {
    const int depth = r.depth();
    int phonetic = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == "rPh") {
                ++phonetic;
            } else if (r.name() == "t" && phonetic == 0) {
                if (!r.readElementText(text, limit)) {
                    tooLong = !r.hasError();
                    return false;
                }
            }
        } else if (r.isEndElement()) {
            if (r.depth() < depth) {
                return true;
            }
            if (r.name() == "rPh") {
                --phonetic;
            }
        }
    }
    return false;
}

// The shared strings of a workbook as one buffer of UTF-8 texts and where each ends. The
// texts asked for last are kept decoded, and so is every long one once asked for, so that
// the cells naming one string share one copy of it (a sheet may name one long string in
// every cell): each is decoded once, whatever the cells naming it.
class SharedStrings {
public:
    qsizetype size() const { return qsizetype(m_ends.size()); }
    bool isEmpty(qsizetype i) const {
        return m_ends[std::size_t(i)] == (i == 0 ? 0 : m_ends[std::size_t(i - 1)]);
    }
    QString at(qsizetype i) const {
        Recent& recent = m_recent[std::size_t(i) % m_recent.size()];
        if (recent.index == i) {
            return recent.text;
        }
        const qsizetype begin = i == 0 ? 0 : qsizetype(m_ends[std::size_t(i - 1)]);
        const qsizetype end = qsizetype(m_ends[std::size_t(i)]);
        const bool isLong = end - begin >= kLongBytes;
        const auto kept = isLong ? m_long.constFind(i) : m_long.cend();
        recent.text = kept != m_long.cend()
                          ? *kept
                          : decodeEscapes(QString::fromUtf8(m_text.constData() + begin, end - begin));
        recent.index = i;
        if (isLong && kept == m_long.cend()) {
            m_long.insert(i, recent.text);
        }
        return recent.text;
    }

    // False with `error` when the part is refused.
    bool parse(PartXml& r, const QString& part, const SheetLimits& limits, QString& error) {
        QByteArray item;
        qint64 characters = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == "si") {
                item.clear();
                bool tooLong = false;
                if (!readStringItem(r, item, utf8Limit(limits.maxCellText), tooLong)) {
                    if (tooLong) {
                        error = QStringLiteral("工作簿的共享字符串第%1项超过%2个字符，不能导入。")
                                    .arg(size() + 1)
                                    .arg(limits.maxCellText);
                        return false;
                    }
                    break;
                }
                characters += utf16Length(item) + 2; // and its end, as much as two characters
                if (characters > limits.maxText) {
                    error =
                        QStringLiteral("工作簿的共享字符串合计超过%1个字符，不能导入。").arg(limits.maxText);
                    return false;
                }
                m_text.append(item);
                m_ends.push_back(quint32(m_text.size()));
            }
        }
        if (r.hasError()) {
            error = r.error(part);
            return false;
        }
        m_text.squeeze();
        m_ends.shrink_to_fit();
        return true;
    }

private:
    // UTF-16 units of UTF-8 text: one per character, two for those past U+FFFF.
    static qint64 utf16Length(QByteArrayView utf8) {
        qint64 n = 0;
        for (const char c : utf8) {
            const auto b = static_cast<unsigned char>(c);
            n += (b & 0xC0) != 0x80 ? 1 : 0;
            n += b >= 0xF0 ? 1 : 0;
        }
        return n;
    }

    struct Recent {
        qsizetype index = -1;
        QString text;
    };

    // Texts of this many bytes are kept once decoded; shorter ones cost little to decode again.
    static constexpr qsizetype kLongBytes = 256;

    QByteArray m_text;
    std::vector<quint32> m_ends; // the parts' inflating limit keeps the buffer below 4 GB
    mutable std::array<Recent, 256> m_recent;
    mutable QHash<qsizetype, QString> m_long;
};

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

int toInt(QByteArrayView raw) {
    return raw.trimmed().toInt();
}

bool parseStyles(PartXml& r, std::vector<NumberKind>& kinds) {
    // Each written format is read once, however many styles name it (a format code may be
    // a megabyte long, and millions of styles may name it).
    QHash<int, NumberKind> codes;
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == "numFmt") {
                codes.insert(toInt(r.rawAttribute("numFmtId")), codeKind(r.attribute("formatCode")));
            } else if (r.name() == "cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && r.name() == "xf") {
                const int id = toInt(r.rawAttribute("numFmtId"));
                const auto code = codes.constFind(id);
                kinds.push_back(code != codes.cend() ? *code : builtinKind(id));
            }
        } else if (r.isEndElement() && r.name() == "cellXfs") {
            inCellXfs = false;
        }
    }
    return !r.hasError();
}

// "BC12" → column 54 (from 0), row 11 (from 0); false when it is no cell reference.
bool parseReference(QByteArrayView ref, int& column, int& row) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        col = col * 26 + ((ref[i] & ~0x20) - 'A' + 1);
        if (col > 1 << 20) {
            return false;
        }
        ++i;
    }
    if (i == 0 || i == ref.size()) {
        return false;
    }
    bool ok = false;
    const qint64 r = ref.sliced(i).toLongLong(&ok);
    if (!ok || r < 1 || r > (qint64(1) << 31) - 1) {
        return false;
    }
    column = int(col - 1);
    row = int(r - 1);
    return true;
}

// Reads the sheet's cells and hands on each row when the next one begins.
class SheetParser {
public:
    SheetParser(const SharedStrings& strings, const std::vector<NumberKind>& kinds, bool date1904,
                const SheetLimits& limits, SheetRowSink& sink)
        : m_strings(strings), m_kinds(kinds), m_date1904(date1904), m_limits(limits), m_sink(sink) {}

    bool parse(PartXml& r, const QString& part, QString& error) {
        // Wide enough that rows and cells without numbers, one after the other, never
        // overflow: a sheet beyond the limits is refused by them.
        qint64 row = -1;
        qint64 column = -1;
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) {
                continue;
            }
            if (r.name() == "row") {
                bool ok = false;
                const qint64 n = r.rawAttribute("r").trimmed().toLongLong(&ok);
                row = ok && n >= 1 && n <= (qint64(1) << 31) - 1 ? n - 1 : row + 1;
                column = -1;
            } else if (r.name() == "c") {
                const QByteArrayView ref = r.rawAttribute("r").trimmed();
                int refColumn = 0;
                int refRow = 0;
                if (ref.isEmpty() || !parseReference(ref, refColumn, refRow)) {
                    ++column;
                } else {
                    column = refColumn;
                    row = refRow;
                }
                if (row < 0) {
                    row = 0;
                }
                const QByteArray type = r.rawAttribute("t").trimmed().toByteArray();
                const int style = toInt(r.rawAttribute("s"));
                if (!readCell(r, row, column, type, style, error)) {
                    return false;
                }
            }
        }
        if (r.hasError()) {
            error = r.error(part);
            return false;
        }
        return flush(error);
    }

private:
    // Hands on the row in hand.
    bool flush(QString& error) {
        if (m_cells.isEmpty()) {
            return true;
        }
        const bool taken = m_sink.takeRow(m_row, m_cells, error);
        m_cells.clear();
        return taken;
    }

    bool readCell(PartXml& r, qint64 row, qint64 column, const QByteArray& type, int style, QString& error) {
        const qsizetype limit = utf8Limit(m_limits.maxCellText);
        QByteArray value;
        QByteArray inlineText;
        bool hasValue = false;
        bool hasInline = false;
        bool tooLong = false;
        const int depth = r.depth();
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == "v") {
                    value.clear();
                    if (!r.readElementText(value, limit)) {
                        tooLong = !r.hasError();
                        break;
                    }
                    hasValue = true;
                } else if (r.name() == "is") {
                    inlineText.clear();
                    if (!readStringItem(r, inlineText, limit, tooLong)) {
                        break;
                    }
                    hasInline = true;
                } else {
                    r.skipCurrentElement();
                }
            } else if (r.isEndElement() && r.depth() < depth) {
                break;
            }
        }
        if (tooLong) {
            error = SheetText::cellTooLong(row, column, m_limits.maxCellText);
            return false;
        }
        if (r.hasError()) {
            return true; // the caller reports why the part ends here
        }
        const QString text = QString::fromUtf8(value);
        SheetCell cell;
        if (type == "s") {
            if (!hasValue) {
                return true;
            }
            bool ok = false;
            const qint64 index = text.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= m_strings.size()) {
                error = QStringLiteral("工作表%1%2单元格引用的共享字符串不存在（第%3项），文件已损坏。")
                            .arg(SheetText::columnName(column))
                            .arg(qint64(row) + 1)
                            .arg(text.trimmed());
                return false;
            }
            if (column >= m_limits.maxColumns) {
                // Not kept, so not decoded; a string with text still makes a row.
                if (row >= m_limits.maxRows && !m_strings.isEmpty(qsizetype(index))) {
                    return tooManyRows(error);
                }
                return true;
            }
            cell.text = m_strings.at(qsizetype(index));
        } else if (type == "inlineStr") {
            cell.text = decodeEscapes(hasInline ? QString::fromUtf8(inlineText) : text);
        } else if (type == "str" || type == "e") {
            cell.text = decodeEscapes(text);
        } else if (type == "b") {
            if (!hasValue) {
                return true;
            }
            cell.text =
                text.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == "d") {
            const QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
            if (!at.isValid()) {
                cell.text = text;
            } else {
                cell.kind = SheetCell::Kind::Moment;
                cell.value = double(QDate(1899, 12, 30).daysTo(at.date())) +
                             double(at.time().msecsSinceStartOfDay()) / 86400000.0;
                cell.text = SheetText::moment(cell.value);
            }
        } else {
            if (!hasValue || text.trimmed().isEmpty()) {
                return true;
            }
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            if (!ok) {
                cell.text = text;
            } else {
                const NumberKind kind = style >= 0 && std::size_t(style) < m_kinds.size()
                                            ? m_kinds[std::size_t(style)]
                                            : NumberKind::Plain;
                if (kind == NumberKind::Plain) {
                    cell.kind = SheetCell::Kind::Number;
                    cell.value = number;
                    cell.text = SheetText::number(number);
                } else {
                    cell = SheetText::momentCell(number, m_date1904, kind == NumberKind::Time);
                }
            }
        }
        if (cell.text.isEmpty()) {
            return true;
        }
        if (cell.text.size() > m_limits.maxCellText) {
            error = SheetText::cellTooLong(row, column, m_limits.maxCellText);
            return false;
        }
        if (row >= m_limits.maxRows) {
            return tooManyRows(error);
        }
        if (column >= m_limits.maxColumns) {
            return true;
        }
        m_text += cell.text.size();
        if (m_text > m_limits.maxText) {
            error = SheetText::tooMuchText(m_limits.maxText);
            return false;
        }
        if (row != m_row) {
            if (row < m_row) {
                error = QStringLiteral("工作表的第%1行出现在第%2行之后，文件已损坏。")
                            .arg(qint64(row) + 1)
                            .arg(qint64(m_row) + 1);
                return false;
            }
            if (!flush(error)) {
                return false;
            }
            m_row = int(row);
        }
        SheetText::put(m_cells, int(column), std::move(cell));
        return true;
    }

    bool tooManyRows(QString& error) const {
        error = SheetText::tooManyRows(m_limits.maxRows);
        return false;
    }

    const SharedStrings& m_strings;
    const std::vector<NumberKind>& m_kinds;
    bool m_date1904;
    const SheetLimits& m_limits;
    SheetRowSink& m_sink;
    int m_row = -1;
    QList<SheetCell> m_cells;
    qint64 m_text = 0; // characters of the cells handed on
};

bool readRows(Archive& zip, const SheetLimits& limits, SheetRowSink& sink, QString& error) {
    if (!zip.isOpen()) {
        error = SheetText::damaged();
        return false;
    }
    auto failure = [&](const QString& why) {
        error = why;
        return false;
    };
    const QString noSheet = QStringLiteral("工作簿中没有找到第一个工作表。");

    // The workbook part: named by the package's relationships, else where it usually lies.
    QString workbook = QStringLiteral("xl/workbook.xml");
    const QString packageRels = QStringLiteral("_rels/.rels");
    switch (zip.open(packageRels, error)) {
    case Archive::Part::Failed:
        return false;
    case Archive::Part::Read: {
        std::vector<Relationship> rels;
        PartXml r(zip, limits.maxNesting);
        if (!parseRelationships(r, QString(), rels, packageRels, error)) {
            return false;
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
        return false;
    case Archive::Part::Missing:
        return failure(SheetText::damaged());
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
            if (r.name() == "workbookPr") {
                const QByteArrayView d = r.rawAttribute("date1904").trimmed();
                date1904 = d == "1" || d == "true";
            } else if (r.name() == "sheet") {
                if (sheetIds.size() >= limits.maxSheets) {
                    return failure(
                        QStringLiteral("工作簿中的工作表超过%1个，不能导入。").arg(limits.maxSheets));
                }
                for (const auto& attr : r.attributes()) {
                    if (attr.first == "id") {
                        QByteArray id;
                        r.decode(attr.second, id, true);
                        sheetIds.append(QString::fromUtf8(id));
                    }
                }
            }
        }
        if (r.hasError()) {
            return failure(r.error(workbook));
        }
    }
    std::vector<Relationship> rels;
    switch (zip.open(relsOf(workbook), error)) {
    case Archive::Part::Failed:
        return false;
    case Archive::Part::Missing:
        return failure(noSheet);
    case Archive::Part::Read: {
        PartXml r(zip, limits.maxNesting);
        if (!parseRelationships(r, folderOf(workbook), rels, relsOf(workbook), error)) {
            return false;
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
    // The worksheets by id, the first of an id kept: a workbook may list many sheets.
    QHash<QString, QString> worksheets;
    for (const Relationship& rel : rels) {
        if (rel.type == QLatin1String("worksheet") && !worksheets.contains(rel.id)) {
            worksheets.insert(rel.id, rel.target);
        }
    }
    for (const QString& id : std::as_const(sheetIds)) {
        const auto found = worksheets.constFind(id);
        if (found != worksheets.cend() && !found->isEmpty()) {
            sheetPart = *found;
            break;
        }
    }
    if (sheetPart.isEmpty()) {
        return failure(noSheet);
    }

    SharedStrings strings;
    if (!stringsPart.isEmpty()) {
        switch (zip.open(stringsPart, error)) {
        case Archive::Part::Failed:
            return false;
        case Archive::Part::Missing:
            break; // cells that name a shared string are refused below
        case Archive::Part::Read: {
            PartXml r(zip, limits.maxNesting);
            if (!strings.parse(r, stringsPart, limits, error)) {
                return false;
            }
            break;
        }
        }
    }
    std::vector<NumberKind> kinds;
    if (!stylesPart.isEmpty()) {
        switch (zip.open(stylesPart, error)) {
        case Archive::Part::Failed:
            return false;
        case Archive::Part::Missing:
            break;
        case Archive::Part::Read: {
            PartXml r(zip, limits.maxNesting);
            if (!parseStyles(r, kinds)) {
                return failure(r.error(stylesPart));
            }
            break;
        }
        }
    }
    switch (zip.open(sheetPart, error, true)) {
    case Archive::Part::Failed:
        return false;
    case Archive::Part::Missing:
        return failure(noSheet);
    case Archive::Part::Read:
        break;
    }
    PartXml sheet(zip, limits.maxNesting);
    return SheetParser(strings, kinds, date1904, limits, sink).parse(sheet, sheetPart, error);
}

bool libraryMissing(QString* error) {
    if (loadMiniZip()) {
        return false;
    }
    if (error) {
        *error = QStringLiteral("无法读取.xlsx文件：") + QString::fromStdString(miniZipLibrary().errorText());
    }
    return true;
}

} // namespace

bool looksLikeZip(QByteArrayView bytes) {
    return bytes.size() >= 4 && bytes.first(4) == QByteArrayView("PK\x03\x04", 4);
}

bool readXlsxRows(QByteArrayView bytes, const SheetLimits& limits, SheetRowSink& sink, QString* error) {
    QString why;
    if (!looksLikeZip(bytes)) {
        why = QStringLiteral("这个文件不是Excel工作簿。");
    } else if (!libraryMissing(&why)) {
        Archive zip(Input{bytes.data(), bytes.size(), nullptr, {}, nullptr, {}}, limits.maxUnzipped);
        if (readRows(zip, limits, sink, why)) {
            return true;
        }
    }
    if (error) {
        *error = why;
    }
    return false;
}

bool readXlsxFileRows(const QString& fileName, const SheetLimits& limits, SheetRowSink& sink, QString* error,
                      SheetProgress* progress) {
    QString why;
    QFile file;
    if (openSheetFile(fileName, file, &why)) {
        if (!looksLikeZip(file.peek(4))) {
            why = QStringLiteral("这个文件不是Excel工作簿。");
        } else if (!libraryMissing(&why)) {
            Archive zip(Input{nullptr, file.size(), &file, {}, progress, QFileInfo(fileName).fileName()},
                        limits.maxUnzipped);
            if (readRows(zip, limits, sink, why)) {
                return true;
            }
        }
    }
    if (error) {
        *error = why;
    }
    return false;
}

bool SheetCollector::takeRow(int row, const QList<SheetCell>& cells, QString&) {
    sheet.rows.resize(qsizetype(row) + 1);
    sheet.rows.last() = cells;
    return true;
}

namespace {

template <typename Read> SheetRead collected(Read read) {
    SheetCollector collector;
    SheetRead result;
    result.ok = read(collector, &result.error);
    if (result.ok) {
        result.sheet = std::move(collector.sheet);
    }
    return result;
}

} // namespace

SheetRead readXlsx(QByteArrayView bytes, const SheetLimits& limits) {
    return collected(
        [&](SheetRowSink& sink, QString* error) { return readXlsxRows(bytes, limits, sink, error); });
}

SheetRead readXlsxFile(const QString& fileName, const SheetLimits& limits, SheetProgress* progress) {
    return collected([&](SheetRowSink& sink, QString* error) {
        return readXlsxFileRows(fileName, limits, sink, error, progress);
    });
}

} // namespace hj::records
