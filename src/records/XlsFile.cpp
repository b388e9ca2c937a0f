#include "records/XlsFile.h"

#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "records/DataGrid.h"

#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <optional>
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
    auto store = [&](int row, int column, SheetCell cell) -> bool {
        if (row >= limits.maxRows) {
            result.error = SheetText::tooManyRows(limits.maxRows);
            return false;
        }
        if (column >= limits.maxColumns || (cell.kind == SheetCell::Kind::Text && cell.text.isEmpty())) {
            return true;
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

// --- the cells an .xls workbook says it has

namespace {

// Sector numbers above this mark the end of a chain or a sector of the tables themselves.
constexpr quint32 kLastSector = 0xFFFFFFF9;

quint32 dword(const char* p) {
    return qFromLittleEndian<quint32>(p);
}

// Just enough of a compound file to find one stream by name: the sector table, the
// directory and the small-stream table, every index checked against the bytes at hand and
// every chain walked at most once per sector.
class CompoundFile {
public:
    explicit CompoundFile(QByteArrayView file) : m_file(file) {}

    bool open() {
        if (m_file.size() < 512) {
            return false;
        }
        const char* h = m_file.data();
        const quint16 shift = word(h + 0x1E);
        if ((shift != 9 && shift != 12) || word(h + 0x20) != 6) {
            return false;
        }
        m_sectorSize = 1 << shift;
        m_miniCutoff = dword(h + 0x38);
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i) {
            fatSectors.push_back(dword(h + 0x4C + 4 * i));
        }
        const qint64 perSector = m_sectorSize / 4;
        quint32 difat = dword(h + 0x44);
        for (qint64 n = 0; difat <= kLastSector && n < sectorCount(); ++n) {
            const char* p = sector(difat);
            if (!p) {
                return false;
            }
            for (qint64 i = 0; i < perSector - 1; ++i) {
                fatSectors.push_back(dword(p + 4 * i));
            }
            difat = dword(p + 4 * (perSector - 1));
        }
        for (const quint32 s : fatSectors) {
            if (s > kLastSector) {
                continue;
            }
            const char* p = sector(s);
            if (!p || qint64(m_fat.size()) > sectorCount()) {
                return false;
            }
            for (qint64 i = 0; i < perSector; ++i) {
                m_fat.push_back(dword(p + 4 * i));
            }
        }
        return chain(m_fat, dword(h + 0x30), m_directory) && chain(m_fat, dword(h + 0x3C), m_miniFatBytes);
    }

    // The stream of that name (either case) in the directory; false when there is none.
    bool stream(const QString& name, QByteArray& out) {
        QByteArray ministream;
        bool haveMini = false;
        for (qsizetype at = 0; at + 128 <= m_directory.size(); at += 128) {
            const char* e = m_directory.constData() + at;
            const quint8 type = quint8(e[0x42]);
            const quint32 start = dword(e + 0x74);
            const quint32 size = dword(e + 0x78);
            if (type == 5) { // the root: it holds the small streams
                haveMini = chain(m_fat, start, ministream) && ministream.size() >= qsizetype(size);
                ministream.truncate(size);
                continue;
            }
            const int nameBytes = std::min<int>(word(e + 0x40), 64);
            const QString entry =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(e), std::max(0, nameBytes / 2 - 1));
            if (type != 2 || entry.compare(name, Qt::CaseInsensitive) != 0) {
                continue;
            }
            if (size >= m_miniCutoff) {
                if (!chain(m_fat, start, out) || out.size() < qsizetype(size)) {
                    return false;
                }
            } else {
                // Small streams lie in 64-byte pieces of the root's stream.
                std::vector<quint32> miniFat;
                for (qsizetype i = 0; i + 4 <= m_miniFatBytes.size(); i += 4) {
                    miniFat.push_back(dword(m_miniFatBytes.constData() + i));
                }
                out.clear();
                quint32 s = start;
                for (std::size_t n = 0; s <= kLastSector && n <= miniFat.size(); ++n) {
                    const qint64 off = qint64(s) * 64;
                    if (!haveMini || s >= miniFat.size() || off + 64 > ministream.size()) {
                        return false;
                    }
                    out.append(ministream.constData() + off, 64);
                    s = miniFat[s];
                }
                if (out.size() < qsizetype(size)) {
                    return false;
                }
            }
            out.truncate(size);
            return true;
        }
        return false;
    }

private:
    qint64 sectorCount() const { return m_file.size() / m_sectorSize; }

    const char* sector(quint32 n) const {
        const qint64 at = (qint64(n) + 1) * m_sectorSize;
        return at + m_sectorSize <= m_file.size() ? m_file.data() + at : nullptr;
    }

    // The sectors of a chain, in order; false when it leaves the file or loops.
    bool chain(const std::vector<quint32>& fat, quint32 start, QByteArray& out) const {
        out.clear();
        quint32 s = start;
        for (std::size_t n = 0; s <= kLastSector; ++n) {
            const char* p = sector(s);
            if (!p || s >= fat.size() || n > fat.size()) {
                return false;
            }
            out.append(p, m_sectorSize);
            s = fat[s];
        }
        return true;
    }

    QByteArrayView m_file;
    qint64 m_sectorSize = 512;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
    QByteArray m_directory;
    QByteArray m_miniFatBytes;
};

} // namespace

bool xlsDeclaredCells(QByteArrayView file, qint64& cells) {
    cells = 0;
    CompoundFile compound(file);
    QByteArray stream;
    if (!compound.open() || (!compound.stream(QStringLiteral("Workbook"), stream) &&
                             !compound.stream(QStringLiteral("Book"), stream))) {
        return false;
    }
    // Every worksheet's DIMENSIONS record: first row, last row + 1, first column, last
    // column + 1 (rows in 32 bits from BIFF8 on, in 16 bits before).
    constexpr quint16 kDimensions8 = 0x0200;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const char* r = stream.constData() + at;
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
                rows = qint64(dword(body + 4)) - qint64(dword(body));
                columns = qint64(word(body + 10)) - qint64(word(body + 8));
            } else if (length >= 10) {
                rows = qint64(word(body + 2)) - qint64(word(body));
                columns = qint64(word(body + 6)) - qint64(word(body + 4));
            }
            cells += std::max<qint64>(rows, 0) * std::max<qint64>(columns, 0);
        }
        at += 4 + length;
    }
    return true;
}

} // namespace hj::records
