#include "records/XlsFile.h"

#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "records/DataGrid.h"

#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace hj::records {

using hj::platform::Gbk;

namespace {

constexpr quint16 kBof = 0x0809;
constexpr quint16 kDimensions = 0x0000;
constexpr quint16 kLabel = 0x0004;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kCodePage = 0x0042;
constexpr quint16 kGbkCodePage = 936;
// Cells of the later plain-stream forms a reader meets in such files.
constexpr quint16 kInteger = 0x0002;
constexpr quint16 kNumber = 0x0003;
constexpr quint16 kLabel3 = 0x0204;
constexpr quint16 kNumber3 = 0x0203;

bool isGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

quint16 word(const char* p) {
    return qFromLittleEndian<quint16>(p);
}

} // namespace

// --- writing

void XLSWriter::writeWord(quint16 value) {
    m_out.append(char(value & 0xFF));
    m_out.append(char(value >> 8));
}

void XLSWriter::writeRecord(quint16 type, quint16 length) {
    writeWord(type);
    writeWord(length);
}

void XLSWriter::writeBOF() {
    writeRecord(kBof, 6);
    writeWord(0);
    writeWord(0x0010); // a worksheet
    writeWord(0);
}

void XLSWriter::writeCodePage() {
    writeRecord(kCodePage, 2);
    writeWord(kGbkCodePage);
}

void XLSWriter::writeDimensions() {
    writeRecord(kDimensions, 8);
    writeWord(0);
    writeWord(MaxRow);
    writeWord(0);
    writeWord(MaxCol);
}

bool XLSWriter::writeLabel(quint16 column, quint16 row, QByteArrayView gbkText, quint16 attributes) {
    const QByteArrayView text = cutGbk(gbkText, kMaxText);
    char attr[3] = {0, 0, 0};
    if (attributes & 0x0001) {
        attr[0] = char(attr[0] + 0x80); // locked
    }
    if (attributes & 0x0002) {
        attr[0] = char(attr[0] + 0x40); // hidden
    }
    const quint8 borders[] = {0x80, 0x40, 0x20, 0x10, 0x08}; // shaded, bottom, top, right, left
    for (int bit = 2; bit <= 6; ++bit) {
        if (attributes & (1u << bit)) {
            attr[2] = char(quint8(attr[2]) + borders[bit - 2]);
        }
    }
    // Alignment: the first that is set.
    for (int bit = 7; bit <= 10; ++bit) {
        if (attributes & (1u << bit)) {
            attr[2] = char(quint8(attr[2]) + (bit - 6));
            break;
        }
    }
    writeRecord(kLabel, quint16(text.size() + 8));
    writeWord(row);
    writeWord(column);
    m_out.append(attr, 3);
    m_out.append(char(text.size()));
    m_out.append(text.data(), text.size());
    return text.size() < gbkText.size();
}

void XLSWriter::writeEOF() {
    writeRecord(kEof, 0);
}

QByteArrayView cutGbk(QByteArrayView gbk, int max) {
    if (gbk.size() <= max) {
        return gbk;
    }
    qsizetype at = 0;
    while (at < gbk.size()) {
        const qsizetype step = isGbkLead(static_cast<unsigned char>(gbk[at])) ? 2 : 1;
        if (at + step > max) {
            break;
        }
        at += step;
    }
    return gbk.first(at);
}

bool gridXlsBytes(const DataGrid& grid, const QList<int>& columns, int first, int last, QByteArray& out,
                  XlsSaved* saved, QString* error) {
    XLSWriter writer;
    const int rowCount = std::max(0, last - first + 1);
    if (rowCount > writer.MaxRow) {
        if (error) {
            *error = QStringLiteral(".xls文件最多保存%1行数据，要导出%2行，请导出为.xlsx文件。")
                         .arg(writer.MaxRow)
                         .arg(rowCount);
        }
        return false;
    }
    if (columns.size() > writer.MaxCol) {
        writer.MaxCol = quint16(std::min<qsizetype>(columns.size() + 1, 0xFFFF));
    }
    // Encoded once, row by row (a row is split only once), then written column by column.
    const qsizetype width = columns.size();
    std::vector<QByteArray> cells(std::size_t(width * (rowCount + 1)));
    auto encode = [&](const QString& text, int sheetRow, int sheetColumn) {
        QString bad;
        QByteArray& bytes = cells[std::size_t(qsizetype(sheetRow) * width + sheetColumn)];
        if (Gbk::encode(text, bytes, &bad)) {
            return true;
        }
        if (error) {
            const QString where =
                sheetRow == 0 ? QStringLiteral("标题行") : QStringLiteral("序号%1的行").arg(first + sheetRow);
            *error = QStringLiteral("%1[%2]列：%3")
                         .arg(where, grid.header().value(columns[sheetColumn]), Gbk::unencodableMessage(bad));
        }
        return false;
    };
    for (int c = 0; c < width; ++c) {
        if (!encode(grid.header().value(columns[c]), 0, c)) {
            return false;
        }
    }
    for (int k = 0; k < rowCount; ++k) {
        const QStringList fields = grid.fields(first + k);
        for (int c = 0; c < width; ++c) {
            const int column = columns[c];
            const QString text = column == 0 ? QString::number(first + k + 1) : fields.value(column - 1);
            if (!encode(text, k + 1, c)) {
                return false;
            }
        }
    }

    writer.writeBOF();
    writer.writeCodePage();
    writer.writeDimensions();
    int cut = 0;
    for (int c = 0; c < width; ++c) {
        cut += writer.writeLabel(quint16(c), 0, cells[std::size_t(c)]) ? 1 : 0;
    }
    for (int c = 0; c < width; ++c) {
        for (int k = 0; k < rowCount; ++k) {
            cut += writer.writeLabel(quint16(c), quint16(k + 1),
                                     cells[std::size_t(qsizetype(k + 1) * width + c)])
                       ? 1
                       : 0;
        }
    }
    writer.writeEOF();
    out = writer.bytes();
    if (saved) {
        saved->rows = rowCount;
        saved->cutCells = cut;
    }
    return true;
}

bool SaveGridToXls(const DataGrid& grid, const QList<int>& columns, const QString& fileName, int first,
                   int last, XlsSaved* saved, QString* error) {
    QByteArray bytes;
    if (!gridXlsBytes(grid, columns, first, last, bytes, saved, error)) {
        return false;
    }
    return hj::platform::TextFile::saveBytes(fileName, bytes, error);
}

// --- reading

bool looksLikeBiffStream(QByteArrayView bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    const quint16 type = word(bytes.data());
    return type == 0x0809 || type == 0x0009 || type == 0x0209 || type == 0x0409;
}

SheetRead readBiffStream(QByteArrayView bytes, const SheetLimits& limits) {
    if (!looksLikeBiffStream(bytes)) {
        return SheetRead::failure(QStringLiteral("这个文件不是Excel工作簿。"));
    }
    SheetRead result;
    int codePage = kGbkCodePage;
    std::optional<QStringDecoder> decoder;
    auto decode = [&](const char* data, qsizetype size) {
        if (codePage == kGbkCodePage) {
            return Gbk::decode(data, size);
        }
        return decoder ? QString((*decoder)(QByteArrayView(data, size))) : QString::fromLatin1(data, size);
    };
    int lastRow = -1;
    qint64 text = 0; // characters of the cells kept
    auto store = [&](int row, int column, SheetCell cell) -> bool {
        if (row >= limits.maxRows) {
            result.error = SheetText::tooManyRows(limits.maxRows);
            return false;
        }
        if (column >= limits.maxColumns || (cell.kind == SheetCell::Kind::Text && cell.text.isEmpty())) {
            return true;
        }
        text += cell.text.size();
        if (text > limits.maxText) {
            result.error = SheetText::tooMuchText(limits.maxText);
            return false;
        }
        if (result.sheet.rows.size() <= row) {
            result.sheet.rows.resize(row + 1);
        }
        SheetText::put(result.sheet.rows[row], column, std::move(cell));
        lastRow = std::max(lastRow, row);
        return true;
    };
    auto number = [](double value) {
        SheetCell cell;
        cell.kind = SheetCell::Kind::Number;
        cell.value = value;
        cell.text = SheetText::number(value);
        return cell;
    };

    qsizetype at = 0;
    bool ended = false;
    while (at + 4 <= bytes.size()) {
        const quint16 type = word(bytes.data() + at);
        const quint16 length = word(bytes.data() + at + 2);
        const char* body = bytes.data() + at + 4;
        if (at + 4 + length > bytes.size()) {
            break;
        }
        at += 4 + length;
        if (type == kEof) {
            ended = true;
            break;
        }
        switch (type) {
        case kCodePage:
            if (length >= 2) {
                codePage = word(body);
                if (codePage == 1252 || codePage == 0x8001) {
                    decoder.emplace("windows-1252");
                } else if (codePage == 65001) {
                    decoder.emplace(QStringConverter::Utf8);
                } else if (codePage == 367 || codePage == 437) {
                    decoder.reset(); // plain ASCII
                } else if (codePage != kGbkCodePage) {
                    return SheetRead::failure(
                        QStringLiteral("不支持这个文件的字符编码（代码页%1）。").arg(codePage));
                }
                if (decoder && !decoder->isValid()) {
                    decoder.reset();
                }
            }
            break;
        case kLabel:
            if (length >= 8 && 8 + quint8(body[7]) <= length) {
                SheetCell cell;
                cell.text = decode(body + 8, quint8(body[7]));
                if (!store(word(body), word(body + 2), std::move(cell))) {
                    return result;
                }
            }
            break;
        case kLabel3:
            if (length >= 8 && 8 + word(body + 6) <= length) {
                SheetCell cell;
                cell.text = decode(body + 8, word(body + 6));
                if (!store(word(body), word(body + 2), std::move(cell))) {
                    return result;
                }
            }
            break;
        case kInteger:
            if (length >= 9 && !store(word(body), word(body + 2), number(word(body + 7)))) {
                return result;
            }
            break;
        case kNumber:
        case kNumber3: {
            const int offset = type == kNumber ? 7 : 6;
            if (length >= offset + 8) {
                const quint64 bits = qFromLittleEndian<quint64>(body + offset);
                double value = 0;
                std::memcpy(&value, &bits, sizeof value);
                if (!store(word(body), word(body + 2), number(value))) {
                    return result;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    if (!ended) {
        return SheetRead::failure(SheetText::damaged());
    }
    result.sheet.rows.resize(lastRow + 1);
    result.ok = true;
    return result;
}

// --- the compound file of an .xls workbook, read before libfreexl reads it

namespace {

// Sector numbers past the last that can be: the end of a chain, a free sector.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kNoEntry = 0xFFFFFFFF;
constexpr quint32 kMiniCutoff = 4096;
constexpr int kEntrySize = 128;

quint32 dword(const char* p) {
    return qFromLittleEndian<quint32>(p);
}

// A compound file as the format allows it, or nothing: the header's fields, the sector
// tables, the directory and every stream's chain are checked against the format and the
// bytes at hand, and no sector may belong to two chains. libfreexl trusts what it reads
// there (a name length of 65535 has it copy that much from a buffer of 64), so it is
// given only files that pass.
class CompoundFile {
public:
    explicit CompoundFile(QByteArrayView file) : m_file(file) {}

    bool open() {
        static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (m_file.size() < 512 || m_file.first(8) != QByteArrayView(kSignature, 8)) {
            return false;
        }
        const char* h = m_file.data();
        const quint16 major = word(h + 0x1A);
        const quint16 shift = word(h + 0x1E);
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || word(h + 0x1C) != 0xFFFE ||
            word(h + 0x20) != 6 || dword(h + 0x38) != kMiniCutoff || (major == 3 && dword(h + 0x28) != 0)) {
            return false;
        }
        m_version4 = major == 4;
        m_sectorSize = qint64(1) << shift;
        m_sectors = m_file.size() / m_sectorSize - 1; // whole sectors after the header's
        m_claimed.assign(std::size_t(std::max<qint64>(m_sectors, 0)), false);

        // The sector table's own sectors: 109 in the header, the rest in a chain of sectors.
        const quint32 fatCount = dword(h + 0x2C);
        if (qint64(fatCount) > m_sectors) {
            return false;
        }
        std::vector<quint32> fatSectors;
        auto listed = [&](quint32 s) {
            if (fatSectors.size() < fatCount) {
                fatSectors.push_back(s);
                return claim(s);
            }
            return s == kFreeSector;
        };
        for (int i = 0; i < 109; ++i) {
            if (!listed(dword(h + 0x4C + 4 * i))) {
                return false;
            }
        }
        const qint64 perSector = m_sectorSize / 4;
        quint32 difat = dword(h + 0x44);
        const quint32 difatCount = dword(h + 0x48);
        for (quint32 n = 0; n < difatCount; ++n) {
            if (!claim(difat)) {
                return false;
            }
            const char* p = sector(difat);
            for (qint64 i = 0; i < perSector - 1; ++i) {
                if (!listed(dword(p + 4 * i))) {
                    return false;
                }
            }
            difat = dword(p + 4 * (perSector - 1));
        }
        if (fatSectors.size() != fatCount || (difat != kEndOfChain && difat != kFreeSector)) {
            return false;
        }
        m_fat.reserve(std::size_t(qint64(fatCount) * perSector));
        for (const quint32 s : fatSectors) {
            const char* p = sector(s);
            for (qint64 i = 0; i < perSector; ++i) {
                m_fat.push_back(dword(p + 4 * i));
            }
        }

        std::vector<quint32> sectors;
        if (!bigChain(dword(h + 0x30), sectors, true) || sectors.empty()) {
            return false;
        }
        if (m_version4 && dword(h + 0x28) != 0 && dword(h + 0x28) != sectors.size()) {
            return false;
        }
        gather(sectors, m_sectorSize, m_directory);
        if (!bigChain(dword(h + 0x3C), sectors, true) || sectors.size() != dword(h + 0x40)) {
            return false;
        }
        QByteArray miniFatBytes;
        gather(sectors, m_sectorSize, miniFatBytes);
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4) {
            m_miniFat.push_back(dword(miniFatBytes.constData() + i));
        }
        return checkDirectory();
    }

    // The stream of that name (either case) in the directory; false when there is none.
    bool stream(const QString& name, QByteArray& out) const {
        for (qsizetype at = 0; at + kEntrySize <= m_directory.size(); at += kEntrySize) {
            const char* e = m_directory.constData() + at;
            if (quint8(e[0x42]) == 2 && entryName(e).compare(name, Qt::CaseInsensitive) == 0) {
                return read(e, out);
            }
        }
        return false;
    }

private:
    static QString entryName(const char* e) {
        const int units = std::clamp<int>(word(e + 0x40) / 2 - 1, 0, 31);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(e), units);
    }

    qint64 streamSize(const char* e) const {
        // Version 3 files keep sizes below 2 GB; old writers left the high half uninitialised.
        return m_version4 ? qint64(qFromLittleEndian<quint64>(e + 0x78) & 0x7FFFFFFFFFFFFFFF)
                          : qint64(dword(e + 0x78));
    }

    // Every entry in use: a known type, the root first and only there, a name of 1 to 31
    // characters ending in a zero, links to other entries in use, and a directory tree that
    // reaches no entry twice; every stream's chain as long as its size asks and its
    // sectors its own. Of the workbook's stream names, each is given once at most.
    bool checkDirectory() {
        const qint64 entries = m_directory.size() / kEntrySize;
        auto entry = [&](qint64 i) { return m_directory.constData() + i * kEntrySize; };
        if (entries < 1 || quint8(entry(0)[0x42]) != 5) {
            return false;
        }
        int workbooks = 0;
        int books = 0;
        std::vector<bool> miniClaimed;
        for (qint64 i = 0; i < entries; ++i) {
            const char* e = entry(i);
            const quint8 type = quint8(e[0x42]);
            if (type == 0) {
                continue; // unused: what it holds is never read
            }
            if ((type != 1 && type != 2 && type != 5) || (type == 5) != (i == 0) || quint8(e[0x43]) > 1) {
                return false;
            }
            const quint16 nameBytes = word(e + 0x40);
            if (nameBytes < 4 || nameBytes > 64 || nameBytes % 2 != 0 || word(e + nameBytes - 2) != 0) {
                return false;
            }
            for (int k = 0; k < nameBytes / 2 - 1; ++k) {
                if (word(e + 2 * k) == 0) {
                    return false;
                }
            }
            for (const int link : {0x44, 0x48, 0x4C}) {
                const quint32 to = dword(e + link);
                if (to != kNoEntry && (to == 0 || qint64(to) >= entries || quint8(entry(to)[0x42]) == 0)) {
                    return false;
                }
            }
            const qint64 size = streamSize(e);
            if (size > m_file.size()) {
                return false;
            }
            if (type == 5) {
                std::vector<quint32> sectors;
                if (!bigChain(dword(e + 0x74), sectors, true) ||
                    qint64(sectors.size()) * m_sectorSize < size) {
                    return false;
                }
                gather(sectors, m_sectorSize, m_ministream);
                m_ministream.truncate(size);
                miniClaimed.assign(std::size_t(m_ministream.size() / 64), false);
            } else if (type == 2) {
                const QString name = entryName(e);
                workbooks += name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0 ? 1 : 0;
                books += name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0 ? 1 : 0;
                std::vector<quint32> sectors;
                if (size >= kMiniCutoff) {
                    if (!bigChain(dword(e + 0x74), sectors, true) ||
                        qint64(sectors.size()) * m_sectorSize < size) {
                        return false;
                    }
                } else if (size > 0) {
                    if (!chain(m_miniFat, dword(e + 0x74), sectors) || qint64(sectors.size()) * 64 < size) {
                        return false;
                    }
                    for (const quint32 s : sectors) {
                        if (s >= miniClaimed.size() || miniClaimed[s]) {
                            return false;
                        }
                        miniClaimed[s] = true;
                    }
                }
            }
        }
        if (workbooks > 1 || books > 1) {
            return false;
        }
        // The tree from the root: each entry reached once at most.
        std::vector<bool> reached(std::size_t(entries), false);
        std::vector<quint32> pending{0};
        while (!pending.empty()) {
            const quint32 i = pending.back();
            pending.pop_back();
            if (reached[i]) {
                return false;
            }
            reached[i] = true;
            for (const int link : {0x44, 0x48, 0x4C}) {
                const quint32 to = dword(entry(i) + link);
                if (to != kNoEntry) {
                    pending.push_back(to);
                }
            }
        }
        return true;
    }

    bool read(const char* e, QByteArray& out) const {
        const qint64 size = streamSize(e);
        std::vector<quint32> sectors;
        out.clear();
        if (size >= kMiniCutoff) {
            if (!bigChain(dword(e + 0x74), sectors)) {
                return false;
            }
            gather(sectors, m_sectorSize, out);
        } else if (size > 0) {
            // Small streams lie in 64-byte pieces of the root's stream.
            if (!chain(m_miniFat, dword(e + 0x74), sectors)) {
                return false;
            }
            out.reserve(qsizetype(sectors.size()) * 64);
            for (const quint32 s : sectors) {
                const qint64 at = qint64(s) * 64;
                if (at + 64 > m_ministream.size()) {
                    return false;
                }
                out.append(m_ministream.constData() + at, 64);
            }
        }
        if (out.size() < size) {
            return false;
        }
        out.truncate(size);
        return true;
    }

    const char* sector(quint32 n) const {
        return qint64(n) < m_sectors ? m_file.data() + (qint64(n) + 1) * m_sectorSize : nullptr;
    }

    // Marks a sector as one chain's; false when it lies outside the file or is taken.
    bool claim(quint32 n) {
        if (qint64(n) >= m_sectors || m_claimed[n]) {
            return false;
        }
        m_claimed[n] = true;
        return true;
    }

    // The sectors of a chain in `table`, in order; false when it leaves the table or loops.
    static bool chain(const std::vector<quint32>& table, quint32 start, std::vector<quint32>& out) {
        out.clear();
        for (quint32 s = start; s != kEndOfChain; s = table[s]) {
            if (s >= table.size() || out.size() >= table.size()) {
                return false;
            }
            out.push_back(s);
        }
        return true;
    }

    // A chain of the sector table, every sector in the file; `claiming`, each made its own.
    bool bigChain(quint32 start, std::vector<quint32>& out, bool claiming) {
        if (!chain(m_fat, start, out)) {
            return false;
        }
        return std::all_of(out.cbegin(), out.cend(),
                           [&](quint32 s) { return sector(s) && (!claiming || claim(s)); });
    }
    bool bigChain(quint32 start, std::vector<quint32>& out) const {
        return chain(m_fat, start, out) &&
               std::all_of(out.cbegin(), out.cend(), [&](quint32 s) { return sector(s) != nullptr; });
    }

    void gather(const std::vector<quint32>& sectors, qint64 size, QByteArray& out) const {
        out.clear();
        out.reserve(qsizetype(sectors.size()) * size);
        for (const quint32 s : sectors) {
            out.append(sector(s), size);
        }
    }

    QByteArrayView m_file;
    bool m_version4 = false;
    qint64 m_sectorSize = 512;
    qint64 m_sectors = 0;
    std::vector<bool> m_claimed;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    QByteArray m_directory;
    QByteArray m_ministream;
};

} // namespace

bool xlsWorkbookStream(QByteArrayView file, QByteArray& stream) {
    CompoundFile compound(file);
    return compound.open() && (compound.stream(QStringLiteral("Workbook"), stream) ||
                               compound.stream(QStringLiteral("Book"), stream));
}

qint64 xlsStreamDeclaredCells(QByteArrayView stream) {
    // Every worksheet's DIMENSIONS record: first row, last row + 1, first column, last
    // column + 1 (rows in 32 bits from BIFF8 on, in 16 bits before), counted from row and
    // column 0 whatever the first ones say.
    constexpr quint16 kDimensions8 = 0x0200;
    qint64 cells = 0;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const char* r = stream.data() + at;
        const quint16 type = word(r);
        const quint16 length = word(r + 2);
        const char* body = r + 4;
        if (at + 4 + length > stream.size()) {
            break;
        }
        if (type == kDimensions8) {
            qint64 rows = 0;
            qint64 columns = 0;
            if (length >= 14) {
                rows = qint64(dword(body + 4));
                columns = qint64(word(body + 10));
            } else if (length >= 10) {
                rows = qint64(word(body + 2));
                columns = qint64(word(body + 6));
            }
            cells += rows * columns;
        }
        at += 4 + length;
    }
    return cells;
}

bool xlsDeclaredCells(QByteArrayView file, qint64& cells) {
    cells = 0;
    QByteArray stream;
    if (!xlsWorkbookStream(file, stream)) {
        return false;
    }
    cells = xlsStreamDeclaredCells(stream);
    return true;
}

namespace {

// The bodies of a record and of the CONTINUE records after it, read as one run of bytes
// that knows where each body ends.
class Continued {
public:
    void add(QByteArrayView body) { m_parts.push_back(body); }

    bool atPartEnd() const { return m_at == m_parts[m_part].size(); }
    qsizetype left() const { return m_parts[m_part].size() - m_at; }
    bool atEnd() const { return m_part + 1 == m_parts.size() && atPartEnd(); }
    int part() const { return int(m_part); }
    // `n` bytes from the body in hand (they may not run on into the next one).
    bool take(qsizetype n, const char** out = nullptr) {
        if (m_parts[m_part].size() - m_at < n) {
            return false;
        }
        if (out) {
            *out = m_parts[m_part].data() + m_at;
        }
        m_at += n;
        return true;
    }
    // `n` bytes that may run on over the next bodies.
    bool skip(qint64 n) {
        while (n > 0) {
            if (atPartEnd() && !next()) {
                return false;
            }
            const qint64 step = std::min<qint64>(n, m_parts[m_part].size() - m_at);
            m_at += step;
            n -= step;
        }
        return true;
    }
    bool next() {
        if (m_part + 1 >= m_parts.size()) {
            return false;
        }
        ++m_part;
        m_at = 0;
        return true;
    }

private:
    std::vector<QByteArrayView> m_parts;
    std::size_t m_part = 0;
    qsizetype m_at = 0;
};

} // namespace

namespace {

// The shared strings: each as the SST record and its CONTINUE records lay it out, and none
// running on over more than one CONTINUE record.
XlsStream checkSharedStrings(QByteArrayView stream) {
    constexpr quint16 kSst = 0x00FC;
    constexpr quint16 kContinue = 0x003C;
    constexpr quint16 kEof8 = 0x000A;
    Continued sst;
    bool found = false;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = word(stream.data() + at);
        const quint16 length = word(stream.data() + at + 2);
        if (at + 4 + length > stream.size() || type == kEof8 || (found && type != kContinue)) {
            break;
        }
        if (type == kSst || found) {
            sst.add(stream.sliced(at + 4, length));
            found = true;
        }
        at += 4 + length;
    }
    if (!found) {
        return XlsStream::Readable;
    }
    const char* head = nullptr;
    if (!sst.take(8, &head)) {
        return XlsStream::Damaged;
    }
    const quint32 count = dword(head + 4);
    for (quint32 i = 0; i < count; ++i) {
        // A string starts where the one before ended, or at the start of the next body.
        if (sst.atPartEnd() && !sst.next()) {
            return XlsStream::Damaged;
        }
        const int first = sst.part();
        const char* p = nullptr;
        if (!sst.take(3, &p)) {
            return XlsStream::Damaged;
        }
        qint64 characters = word(p);
        const quint8 flags = quint8(p[2]);
        bool wide = flags & 0x01;
        qint64 runs = 0;
        qint64 phonetic = 0;
        if ((flags & 0x08) != 0) {
            if (!sst.take(2, &p)) {
                return XlsStream::Damaged;
            }
            runs = word(p);
        }
        if ((flags & 0x04) != 0) {
            if (!sst.take(4, &p)) {
                return XlsStream::Damaged;
            }
            phonetic = dword(p);
        }
        // The characters: where they run on into a CONTINUE record, it starts with a byte
        // saying whether the rest are one byte or two.
        for (;;) {
            const qint64 size = wide ? 2 : 1;
            const qint64 n = std::min<qint64>(characters, sst.left() / size);
            sst.take(n * size);
            characters -= n;
            if (characters == 0) {
                break;
            }
            if (!sst.next() || !sst.take(1, &p)) {
                return XlsStream::Damaged;
            }
            wide = quint8(p[0]) & 0x01;
        }
        if (sst.part() - first > 1) {
            return XlsStream::LongString;
        }
        if (!sst.skip(4 * runs + phonetic)) {
            return XlsStream::Damaged;
        }
    }
    return XlsStream::Readable;
}

// The characters of a text field that starts at `at` in a record body of `length` bytes:
// `count` of them, after a flags byte saying whether they are two bytes wide (BIFF8) or
// one byte each (BIFF5). False when they run past the body.
bool textFits(const char* body, qsizetype length, qsizetype at, qint64 count, bool biff8) {
    if (!biff8) {
        return at + count <= length;
    }
    if (at + 1 > length) {
        return false;
    }
    const qint64 width = (quint8(body[at]) & 0x01) ? 2 : 1;
    return at + 1 + count * width <= length;
}

} // namespace

namespace {

// The part of a workbook stream in hand (from a BOF at the top to its EOF), as libfreexl
// keeps its cells: those of a part a BOUNDSHEET names, once the part's DIMENSIONS made room
// for them. It loses the copy it made of a cell's text (a text record's, a formula's, or
// the date or time it writes a number as) when another record takes the cell, and the copy
// of a cell outside every named part. Writers give each cell of a worksheet one record;
// the series data of a chart sheet name their cells up to three times (values, categories,
// bubble sizes).
class CellParts {
public:
    enum class Cell { Kept, Lost, ChartLost };

    CellParts(std::vector<quint32>& named, qint64 maxCells) : m_named(named), m_maxCells(maxCells) {}

    void begin(quint32 at, quint16 kind) {
        if (!m_sorted) {
            std::sort(m_named.begin(), m_named.end());
            m_sorted = true;
        }
        m_isNamed = std::binary_search(m_named.cbegin(), m_named.cend(), at);
        m_kind = kind;
        m_rows = -1;
        m_columns = -1;
        m_written.clear();
        m_copied.clear();
    }
    void named(quint32 at) {
        m_named.push_back(at);
        m_sorted = false;
    }
    bool isChart() const { return m_kind == kChart; }
    // The part's room; false for a second one, or more cells than a workbook may hold.
    bool dimensions(qint64 rows, qint64 columns) {
        if (m_rows >= 0 || rows * columns > m_maxCells) {
            return false;
        }
        m_rows = rows;
        m_columns = columns;
        m_written.assign(std::size_t(rows * columns), false);
        m_copied.assign(std::size_t(rows * columns), false);
        return true;
    }
    // Within the room (or before it is made: libfreexl keeps no such cell).
    bool inSheet(quint32 row, quint32 column) const {
        return m_rows < 0 || (qint64(row) < m_rows && qint64(column) < m_columns);
    }
    // A record for the cell, `copied` when libfreexl makes a copy of a text for it.
    Cell write(quint32 row, quint32 column, bool copied) {
        if (!m_isNamed) {
            return Cell::Lost;
        }
        if (m_rows < 0) {
            return Cell::Kept;
        }
        const std::size_t i = std::size_t(row) * std::size_t(m_columns) + column;
        if (m_written[i] && (m_kind != kChart || m_copied[i])) {
            return m_kind == kChart ? Cell::ChartLost : Cell::Lost;
        }
        m_written[i] = true;
        m_copied[i] = copied;
        return Cell::Kept;
    }

    // The formats of the XF records, in their order (cells name them by place), and the
    // written formats that show plain numbers.
    void addXf(quint16 format) { m_formats.push_back(format); }
    void addFormat(quint16 id, bool plain) {
        if (plain) {
            m_plainFormats.insert(id);
        } else {
            m_plainFormats.erase(id);
        }
    }
    // A number libfreexl may write as a date or time: its XF's format is none of the
    // built-in plain ones (general, number, currency, percent, fraction, scientific, text)
    // nor a written one that shows a plain number, or there is no such XF.
    bool numberCopied(quint16 xf) const {
        if (xf >= m_formats.size()) {
            return true;
        }
        const quint16 f = m_formats[xf];
        const bool builtin = f <= 13 || (f >= 37 && f <= 44) || f == 48 || f == 49;
        return !builtin && !m_plainFormats.contains(f);
    }

private:
    static constexpr quint16 kChart = 0x0020;

    std::vector<quint32>& m_named;
    qint64 m_maxCells;
    bool m_sorted = false;
    bool m_isNamed = false;
    quint16 m_kind = 0;
    qint64 m_rows = -1;
    qint64 m_columns = -1;
    std::vector<bool> m_written;
    std::vector<bool> m_copied;
    std::vector<quint16> m_formats;
    std::set<quint16> m_plainFormats;
};

// A written number format that shows a plain number: General, or digits, separators, signs,
// percent, currency signs and exponents, quoted text and escaped characters; "@" (text).
// Anything else may show a date or time.
bool plainNumberFormat(const QString& code) {
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || code == QLatin1String("@")) {
        return true;
    }
    static const QString kPlain = QStringLiteral("0#?.,%+-()/ $;€¥£");
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0) {
                return false;
            }
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if ((c == u'E' || c == u'e') && i + 1 < code.size() &&
                   (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            ++i;
        } else if (!c.isDigit() && !kPlain.contains(c)) {
            return false;
        }
    }
    return true;
}

// The format code of a FORMAT record body, as far as telling plain numbers needs (the
// record's bounds are checked before).
QString formatCode(const char* body, qsizetype length, bool biff8) {
    if (!biff8) {
        return QString::fromLatin1(body + 3, std::min<qsizetype>(quint8(body[2]), length - 3));
    }
    const qsizetype count = word(body + 2);
    if (quint8(body[4]) & 0x01) {
        QString code;
        for (qsizetype k = 0; k < count && 5 + 2 * k + 1 < length; ++k) {
            code += QChar(char16_t(word(body + 5 + 2 * k)));
        }
        return code;
    }
    return QString::fromLatin1(body + 5, std::min<qsizetype>(count, length - 5));
}

} // namespace

XlsStream checkXlsStream(QByteArrayView stream, qint64 maxCells) {
    constexpr quint16 kBof8 = 0x0809;
    constexpr quint16 kEof8 = 0x000A;
    if (stream.size() < 8 || word(stream.data()) != kBof8 || word(stream.data() + 2) < 4) {
        return XlsStream::Damaged;
    }
    const quint16 version = word(stream.data() + 4);
    if (version != 0x0600 && version != 0x0500) {
        return XlsStream::Damaged;
    }
    const bool biff8 = version == 0x0600;
    bool inPart = false;
    std::vector<quint32> starts; // of the workbook's parts, each a BOF
    std::vector<quint32> sheets; // where the BOUNDSHEET records say the sheets start
    CellParts part(sheets, maxCells);
    // A chart's cell libfreexl would lose the copy of: the outcome once the record is read.
    bool chartLost = false;
    auto kept = [&](CellParts::Cell c) {
        chartLost = chartLost || c == CellParts::Cell::ChartLost;
        return c == CellParts::Cell::Kept;
    };
    // One cell (a row, a column, its XF), and the cells of a MULRK or MULBLANK (a row, the
    // first column, `each` bytes a cell starting with its XF, the last column).
    auto cell = [&](const char* body, bool copied) {
        return part.inSheet(word(body), word(body + 2)) &&
               kept(part.write(word(body), word(body + 2), copied));
    };
    auto number = [&](const char* body) { return cell(body, part.numberCopied(word(body + 4))); };
    auto cells = [&](const char* body, qsizetype length, qsizetype each, bool numbers) {
        if (length < 6 + each || (length - 6) % each != 0) {
            return false;
        }
        const quint32 row = word(body);
        const quint32 first = word(body + 2);
        const qint64 last = word(body + length - 2);
        if (last != qint64(first) + (length - 6) / each - 1 || !part.inSheet(row, quint32(last))) {
            return false;
        }
        for (quint32 column = first; column <= last; ++column) {
            const bool copied = numbers && part.numberCopied(word(body + 4 + (column - first) * each));
            if (!kept(part.write(row, column, copied))) {
                return false;
            }
        }
        return true;
    };
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        const quint16 type = word(stream.data() + at);
        const qsizetype length = word(stream.data() + at + 2);
        const char* body = stream.data() + at + 4;
        if (!inPart && type != kBof8) {
            break; // past the last part
        }
        if (at + 4 + length > stream.size()) {
            return XlsStream::Damaged;
        }
        if (!inPart) {
            starts.push_back(quint32(at));
        }
        const quint32 recordAt = quint32(at);
        at += 4 + length;
        bool sound = true;
        switch (type) {
        case kBof8:
            if (inPart) {
                return XlsStream::Chart; // a chart (or other part) inside a sheet
            }
            sound = length >= 8;
            inPart = true;
            part.begin(recordAt, sound ? word(body + 2) : 0);
            break;
        case kEof8:
            inPart = false;
            break;
        case 0x0200: // DIMENSIONS
            sound = length == (biff8 ? 14 : 10);
            if (sound) {
                const qint64 firstRow = biff8 ? dword(body) : word(body);
                const qint64 lastRow = biff8 ? dword(body + 4) : word(body + 2);
                const qint64 firstColumn = word(body + (biff8 ? 8 : 4));
                const qint64 lastColumn = word(body + (biff8 ? 10 : 6));
                sound =
                    firstRow <= lastRow && firstColumn <= lastColumn && part.dimensions(lastRow, lastColumn);
            }
            break;
        case 0x0203: // NUMBER
            sound = length >= 14 && number(body);
            break;
        case 0x027E: // RK
            sound = length >= 10 && number(body);
            break;
        case 0x00FD: // LABELSST (a shared string: no copy of its own)
            sound = length >= 10 && cell(body, false);
            break;
        case 0x0205: // BOOLERR
            sound = length >= 8 && cell(body, false);
            break;
        case 0x0201: // BLANK
            sound = length >= 6 && cell(body, false);
            break;
        case 0x0006: // FORMULA (a text result follows in a STRING record)
            sound = length >= 20 && cell(body, true);
            break;
        case 0x0204: // LABEL
        case 0x00D6: // RSTRING
            sound = length >= 8 && textFits(body, length, 8, word(body + 6), biff8) && cell(body, true);
            break;
        case 0x00BD: // MULRK
            sound = cells(body, length, 6, true);
            break;
        case 0x00BE: // MULBLANK
            sound = cells(body, length, 2, false);
            break;
        case 0x041E: // FORMAT: its number, its code
            sound = biff8 ? length >= 4 && textFits(body, length, 4, word(body + 2), true)
                          : length >= 3 && textFits(body, length, 3, quint8(body[2]), false);
            if (sound) {
                part.addFormat(word(body), plainNumberFormat(formatCode(body, length, biff8)));
            }
            break;
        case 0x0085: // BOUNDSHEET: where the sheet starts, its kind, its name
            sound = length >= 7 && textFits(body, length, 7, quint8(body[6]), biff8);
            if (sound) {
                part.named(dword(body));
            }
            break;
        case 0x0207: // STRING (a long one runs on in CONTINUE records)
            sound = length >= (biff8 ? 3 : 2);
            break;
        case 0x00E0: // XF: its font, its format, ...
            sound = length >= (biff8 ? 20 : 16);
            if (sound) {
                part.addXf(word(body + 2));
            }
            break;
        case 0x0042: // CODEPAGE
        case 0x0022: // DATEMODE
            sound = length >= 2;
            break;
        default:
            break;
        }
        if (chartLost) {
            return XlsStream::Chart;
        }
        if (!sound) {
            return XlsStream::Damaged;
        }
    }
    // Every part closed, nothing after the last but padding, and every sheet one of the
    // parts read here, a part of its own (libfreexl makes room for a part's cells twice, and
    // loses the first, when two sheets name it).
    if (inPart || std::any_of(stream.begin() + at, stream.end(), [](char c) { return c != 0; })) {
        return XlsStream::Damaged;
    }
    std::sort(sheets.begin(), sheets.end());
    if (std::adjacent_find(sheets.cbegin(), sheets.cend()) != sheets.cend()) {
        return XlsStream::Damaged;
    }
    for (const quint32 sheet : sheets) {
        if (sheet == 0 || !std::binary_search(starts.cbegin(), starts.cend(), sheet)) {
            return XlsStream::Damaged;
        }
    }
    return checkSharedStrings(stream);
}

namespace {

double rkNumber(quint32 rk) {
    double value = 0;
    if (rk & 2) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100 : value;
}

} // namespace

void xlsSheetNumbers(QByteArrayView stream, const std::vector<quint32>& cells, std::vector<double>& numbers,
                     bool& date1904) {
    numbers.assign(cells.size(), std::numeric_limits<double>::quiet_NaN());
    date1904 = false;
    constexpr quint16 kBof8 = 0x0809;
    constexpr quint16 kEof8 = 0x000A;
    constexpr quint16 kDateMode = 0x0022;
    constexpr quint16 kBoundSheet = 0x0085;
    constexpr quint16 kNumber8 = 0x0203;
    constexpr quint16 kRk = 0x027E;
    constexpr quint16 kMulRk = 0x00BD;
    constexpr quint16 kFormula = 0x0006;
    auto set = [&](quint32 row, quint32 column, double value) {
        if (row > 0xFFFF || column > 0xFFFF) {
            return;
        }
        const quint32 key = row << 16 | column;
        const auto it = std::lower_bound(cells.cbegin(), cells.cend(), key);
        if (it != cells.cend() && *it == key) {
            numbers[std::size_t(it - cells.cbegin())] = value;
        }
    };
    // The workbook's own records first: its day count and where the first sheet begins.
    qint64 sheetAt = -1;
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        const char* body = stream.data() + at + 4;
        const quint16 type = word(stream.data() + at);
        const quint16 length = word(stream.data() + at + 2);
        if (at + 4 + length > stream.size() || (at == 0 && type != kBof8) || type == kEof8) {
            break;
        }
        if (type == kDateMode && length >= 2) {
            date1904 = word(body) == 1;
        } else if (type == kBoundSheet && length >= 4 && sheetAt < 0) {
            sheetAt = dword(body);
        }
        at += 4 + length;
    }
    if (sheetAt < 0 || cells.empty()) {
        return;
    }
    // The sheet's cells, up to its end (charts inside it have their own BOF and EOF).
    int depth = 0;
    for (at = qsizetype(sheetAt); at + 4 <= stream.size();) {
        const char* body = stream.data() + at + 4;
        const quint16 type = word(stream.data() + at);
        const quint16 length = word(stream.data() + at + 2);
        if (at + 4 + length > stream.size() || (depth == 0 && type != kBof8)) {
            break;
        }
        at += 4 + length;
        if (type == kBof8) {
            ++depth;
        } else if (type == kEof8 && --depth == 0) {
            break;
        }
        if (depth != 1) {
            continue;
        }
        if (type == kNumber8 && length >= 14) {
            double value = 0;
            const quint64 bits = qFromLittleEndian<quint64>(body + 6);
            std::memcpy(&value, &bits, sizeof value);
            set(word(body), word(body + 2), value);
        } else if (type == kRk && length >= 10) {
            set(word(body), word(body + 2), rkNumber(dword(body + 6)));
        } else if (type == kMulRk && length >= 6) {
            const quint16 row = word(body);
            const quint16 first = word(body + 2);
            for (int k = 0; 4 + 6 * (k + 1) <= length - 2; ++k) {
                set(row, first + k, rkNumber(dword(body + 4 + 6 * k + 2)));
            }
        } else if (type == kFormula && length >= 14 &&
                   !(quint8(body[12]) == 0xFF && quint8(body[13]) == 0xFF)) {
            double value = 0;
            const quint64 bits = qFromLittleEndian<quint64>(body + 6);
            std::memcpy(&value, &bits, sizeof value);
            set(word(body), word(body + 2), value);
        }
    }
}

} // namespace hj::records
