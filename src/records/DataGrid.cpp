/*
 * Holds a table whose rows are either slices of raw GBK file buffers or text rows, and decodes a
 * byte row only when its cells are read, through a small per-row cache invalidated by the
 * generation counter. Editing a byte row first turns it into a text row (textRow), so the buffers
 * themselves are never written. RowBatch gathers imported rows as encoded GBK in buffers of 4 MiB,
 * which appendRows takes over whole. Line checks, width estimates and file output work straight on
 * the bytes; checkLines and widestRows hand row ranges to inChunks and join the per-chunk results
 * in chunk index order. The duplicate scan, the cell walk and the start/end range check also live
 * here.
 */
#include "records/DataGrid.h"

#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/Money.h"
#include "records/Parallel.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

namespace hj::records {

namespace CommaText = hj::platform::CommaText;
using hj::platform::Gbk;

namespace {

// Which two-byte sequences the codec reads as one character: built once from the codec
// itself (one decode of every pair, each followed by a line end), so a line can be
// checked without decoding it.
class GbkPairs {
public:
    static const GbkPairs& instance() {
        static const GbkPairs pairs;
        return pairs;
    }
    // The index is (lead−0x81)·191 + (trail−0x40): 126 lead bytes by 191 trail bytes, 24066
    // entries; bytes outside those ranges are never a pair.
    bool valid(unsigned char lead, unsigned char trail) const {
        return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE &&
               m_valid[std::size_t(lead - 0x81) * 191 + (trail - 0x40)];
    }

private:
    // Each pair is followed by a line feed, so a pair read as one character leaves exactly one
    // character before its feed; a pair read as two characters, or as U+FFFD, is marked invalid.
    GbkPairs() : m_valid(126 * 191, false) {
        QByteArray all;
        all.reserve(126 * 191 * 3);
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                all.append(char(lead));
                all.append(char(trail));
                all.append('\n');
            }
        }
        const QString text = Gbk::decode(all);
        qsizetype start = 0;
        std::size_t pair = 0;
        // Entries are filled in order, one per line feed found; an entry that no feed reaches
        // stays false.
        for (qsizetype i = 0; i < text.size() && pair < m_valid.size(); ++i) {
            if (text.at(i) == u'\n') {
                m_valid[pair++] = i - start == 1 && text.at(start) != QChar(0xFFFD);
                start = i + 1;
            }
        }
    }
    std::vector<bool> m_valid;
};

// ASCII bytes and 0x80 take one byte each; any other byte must start a pair found in the table.
bool isGbk(QByteArrayView bytes) {
    const GbkPairs& pairs = GbkPairs::instance();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
        } else if (*p == 0x80) {
            ++p; // the euro sign
        } else if (p + 1 < end && pairs.valid(p[0], p[1])) {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Width of a character in quarters of a CJK character: enough to tell which texts of a
// column may be the widest.
inline int quarterWidth(unsigned c) {
    // Every non-ASCII character counts 4 quarters, narrow ASCII 1, wide ASCII 3 and the rest 2;
    // "Wi中" gives 3 + 1 + 4 = 8.
    if (c >= 0x80) {
        return 4;
    }
    switch (c) {
    case ' ':
    case '.':
    case ',':
    case ':':
    case ';':
    case '\'':
    case '|':
    case '!':
    case 'i':
    case 'l':
    case 'j':
    case 'I':
        return 1;
    case 'M':
    case 'W':
    case 'm':
    case 'w':
    case '@':
    case '%':
        return 3;
    default:
        return 2;
    }
}

// Counts per UTF-16 unit, so a character outside the BMP weighs 8, as both of its surrogates count
// 4.
int estimateText(const QString& field) {
    int width = 0;
    for (const QChar c : field) {
        width += quarterWidth(c.unicode());
    }
    return width;
}

// Keeps the `count` rows with the largest estimates.
struct Widest {
    std::vector<std::pair<int, int>> top; // (estimate, row), largest first
    void offer(int estimate, int row, int count) {
        // Zero estimates (empty cells) never enter; once the list is full, a candidate must beat
        // the smallest kept estimate, so on a tie the earlier row stays.
        if (estimate <= 0 || (int(top.size()) == count && estimate <= top.back().first)) {
            return;
        }
        // upper_bound with the reversed comparison inserts after equal estimates; with count 2,
        // top (9,r1),(5,r2) offered (7,r3) becomes (9,r1),(7,r3).
        auto at = std::upper_bound(top.begin(), top.end(), estimate,
                                   [](int e, const std::pair<int, int>& t) { return e > t.first; });
        top.insert(at, {estimate, row});
        if (int(top.size()) > count) {
            top.pop_back();
        }
    }
};

std::optional<qint64> amountOf(const QString& text) {
    QString plain = text;
    // Commas go before parsing, so "1,000.00" and "1000" read as the same amount; text that does
    // not parse gives nullopt.
    plain.remove(u',');
    return hj::platform::Money::parseFen(plain, hj::platform::Money::Sign::AllowNegative);
}

} // namespace

// --- RowNote

QString RowNote::text(int expectedFields) const {
    switch (problem) {
    case Problem::ShortRow:
        return QStringLiteral("第%1行只有%2项（应有%3项），缺少的显示为空")
            .arg(line)
            .arg(fields)
            .arg(expectedFields);
    case Problem::ExtraFields:
        return QStringLiteral("第%1行有%2项（应有%3项），多出的项没有显示，保存时照样保留")
            .arg(line)
            .arg(fields)
            .arg(expectedFields);
    case Problem::BadBytes:
        // BadBytes leaves the switch for the last return below.
        break;
    }
    return QStringLiteral("第%1行有不是GBK编码的字节，显示为“\uFFFD”").arg(line);
}

// --- RowBatch

namespace {
constexpr qsizetype kBatchBuffer = qsizetype(4) << 20;
}

void RowBatch::append(const QStringList& fields) {
    // A line break in a field is dropped only by the save, as for a row typed in. A long text
    // (which many cells may name) is kept as it came, one copy shared by every row holding
    // it, and neither encoded nor scanned for each.
    const bool asTexts = std::any_of(fields.cbegin(), fields.cend(), [](const QString& f) {
        return f.size() >= kLongText || f.contains(u'\n') || f.contains(u'\r');
    });
    QByteArray line;
    // encode is tried only when asTexts is false, so a row holding a long text or a line break is
    // never joined into one line.
    if (asTexts || !Gbk::encode(CommaText::joinQuoted(fields), line)) {
        m_texts.append(fields);
        // For a text entry, buffer is -1 and offset is the row's index in m_texts.
        m_rows.push_back(Entry{-1, m_texts.size() - 1, 0});
        return;
    }
    // A line that does not fit the current buffer's spare capacity starts a new buffer, after the
    // full one is squeezed to its size; a line longer than 4 MiB gets a buffer of its own length.
    if (m_buffers.empty() || m_buffers.back().size() + line.size() > m_buffers.back().capacity()) {
        if (!m_buffers.empty()) {
            m_buffers.back().squeeze();
        }
        m_buffers.emplace_back();
        m_buffers.back().reserve(std::max(kBatchBuffer, line.size()));
    }
    QByteArray& buffer = m_buffers.back();
    // The offset is taken before appending, so it is where this line starts in the buffer.
    m_rows.push_back(Entry{int(m_buffers.size() - 1), buffer.size(), line.size()});
    buffer.append(line);
}

QStringList RowBatch::value(qsizetype row) const {
    if (row < 0 || row >= size()) {
        return {};
    }
    const Entry& e = m_rows[std::size_t(row)];
    // Out-of-range rows gave an empty list; a byte row is decoded and parsed afresh on every call.
    if (e.buffer < 0) {
        return m_texts.at(e.offset);
    }
    return CommaText::parse(Gbk::decode(m_buffers[std::size_t(e.buffer)].constData() + e.offset, e.length));
}

QList<QStringList> RowBatch::toList() const {
    QList<QStringList> rows;
    rows.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        rows.append(value(i));
    }
    return rows;
}

// --- DataGrid

DataGrid::DataGrid() = default;

void DataGrid::changed() {
    // Bumping the generation invalidates every byte-row entry of the fields() cache, as entries
    // are keyed on it.
    m_modified = true;
    ++m_generation;
}

void DataGrid::clearRows() {
    m_rows.clear();
    m_buffers.clear();
    m_texts.clear();
    // The header stays; modified drops back to false while the generation still moves on.
    m_modified = false;
    ++m_generation;
}

void DataGrid::reset(const QStringList& titles) {
    m_header = titles;
    clearRows();
}

int DataGrid::columnOf(const QString& title) const {
    return int(m_header.indexOf(title));
}

QByteArrayView DataGrid::bytesOf(const Row& row) const {
    // For a byte row, source is the buffer index; text rows carry kText there and index m_texts by
    // offset instead.
    return QByteArrayView(m_buffers[std::size_t(row.source)]).sliced(row.offset, row.length);
}

DataGrid::Row DataGrid::newTextRow(TextRow text) {
    m_texts.push_back(std::move(text));
    return Row{kText, qsizetype(m_texts.size() - 1), 0};
}

DataGrid::TextRow& DataGrid::textRow(int row) {
    Row& r = m_rows[std::size_t(row)];
    // A byte row is converted once: its parsed fields become a new text row marked edited, so
    // line() and fileBytes() rejoin and re-encode it from then on, while its old bytes stay in
    // their buffer.
    if (r.source != kText) {
        TextRow t;
        t.cells = fields(row);
        t.edited = true;
        t.parsed = true;
        r = newTextRow(std::move(t));
    }
    TextRow& t = m_texts[std::size_t(r.offset)];
    // A line stored by setLines is first parsed here, on its first edit.
    if (!t.parsed) {
        t.cells = CommaText::parse(t.line);
        t.parsed = true;
    }
    return t;
}

QStringList DataGrid::textFields(const TextRow& t) {
    // Parses without storing when the row is still unparsed, so const callers leave the row as it
    // is.
    return t.parsed ? t.cells : CommaText::parse(t.line);
}

QStringList DataGrid::fields(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const Row& r = m_rows[std::size_t(row)];
    if (r.source == kText) {
        // fields() is const but stores a text row's parse in place, through the const_cast.
        auto& t = const_cast<TextRow&>(m_texts[std::size_t(r.offset)]);
        if (!t.parsed) {
            t.cells = CommaText::parse(t.line);
            t.parsed = true;
        }
        return t.cells;
    }
    // Byte rows share kCacheSize entries chosen by row modulo that size; an entry counts only when
    // both its row and generation match, so any change to the grid invalidates them all.
    CacheEntry& entry = m_cache[std::size_t(row) % kCacheSize];
    if (entry.generation != m_generation || entry.row != row) {
        entry.fields = CommaText::parse(Gbk::decode(bytesOf(r).data(), r.length));
        entry.generation = m_generation;
        entry.row = row;
    }
    return entry.fields;
}

QStringList DataGrid::shownFields(int row) const {
    QStringList f = fields(row);
    // resize both pads and cuts, so extra fields kept for saving are not shown.
    f.resize(fieldCount());
    return f;
}

QString DataGrid::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0) {
        return {};
    }
    // Column 0 is the serial number made from the row index; data columns are shifted by one, so
    // column c reads field c−1.
    if (column == 0) {
        return QString::number(row + 1);
    }
    return fields(row).value(column - 1);
}

void DataGrid::setCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 1) {
        return;
    }
    TextRow& t = textRow(row);
    // The cells grow to at least the column or the field count: column 9 on a row of 5 cells in an
    // 8-field grid resizes to 9 and writes index 8.
    if (t.cells.size() < std::max<qsizetype>(column, fieldCount())) {
        t.cells.resize(std::max<qsizetype>(column, fieldCount()));
    }
    t.edited = true;
    t.cells[column - 1] = text;
    changed();
}

bool DataGrid::isEdited(int row) const {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    const Row& r = m_rows[std::size_t(row)];
    return r.source == kText && m_texts[std::size_t(r.offset)].edited;
}

bool DataGrid::isVoided(int row) const {
    const int column = voidedColumn();
    // Column 0 can never be the voided column; any non-blank text in that column voids the row.
    return column > 0 && !cell(row, column).trimmed().isEmpty();
}

// --- filling

void DataGrid::setLines(const QStringList& lines) {
    clearRows();
    m_rows.reserve(std::size_t(lines.size()));
    m_texts.reserve(std::size_t(lines.size()));
    for (const QString& line : lines) {
        TextRow t;
        t.line = line;
        m_rows.push_back(newTextRow(std::move(t)));
    }
}

void DataGrid::splitLines(const QByteArray& bytes, int buffer, std::vector<ByteLine>& out) {
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        // Splits on line feeds and drops one carriage return before each; a last line without a
        // feed is kept, and a final feed adds no empty line. "a\r\nb\n" gives (0,1) and (3,1).
        const void* nl = std::memchr(data + start, '\n', std::size_t(size - start));
        const qsizetype end = nl ? static_cast<const char*>(nl) - data : size;
        qsizetype stop = end;
        if (stop > start && data[stop - 1] == '\r') {
            --stop;
        }
        out.push_back(ByteLine{buffer, start, stop - start});
        start = end + 1;
    }
}

std::vector<RowNote> DataGrid::setFileBytes(const QByteArray& bytes) {
    clearRows();
    // The whole file stays in buffer 0; rows are slices of it and nothing is decoded here. Notes
    // number file lines from 1.
    m_buffers.push_back(bytes);
    std::vector<ByteLine> lines;
    splitLines(bytes, 0, lines);
    m_rows.reserve(lines.size());
    for (const ByteLine& l : lines) {
        m_rows.push_back(Row{l.buffer, l.offset, l.length});
    }
    return checkLines(1);
}

void DataGrid::setByteLines(const std::vector<QByteArray>& buffers, std::vector<ByteLine> lines) {
    clearRows();
    // Unlike setFileBytes, no check runs here, and the buffer indexes in lines must already refer
    // to the given buffers.
    m_buffers = buffers;
    m_rows.reserve(lines.size());
    for (const ByteLine& l : lines) {
        m_rows.push_back(Row{l.buffer, l.offset, l.length});
    }
}

void DataGrid::setRows(const QList<QStringList>& rows) {
    clearRows();
    // setRows leaves the grid unmodified, while appendRows below marks it changed.
    addRows(rows);
}

void DataGrid::appendRows(const QList<QStringList>& rows) {
    addRows(rows);
    changed();
}

void DataGrid::appendRows(RowBatch rows) {
    // Batch buffer indexes are shifted by the buffers already held, so the batch's buffer 0
    // becomes buffer first.
    const int first = int(m_buffers.size());
    if (!rows.m_buffers.empty()) {
        // Only the last buffer still has spare room; earlier ones were squeezed when the next one
        // began.
        rows.m_buffers.back().squeeze();
    }
    for (QByteArray& buffer : rows.m_buffers) {
        m_buffers.push_back(std::move(buffer));
    }
    m_rows.reserve(m_rows.size() + rows.m_rows.size());
    for (const RowBatch::Entry& e : rows.m_rows) {
        if (e.buffer >= 0) {
            m_rows.push_back(Row{first + e.buffer, e.offset, e.length});
            continue;
        }
        TextRow t;
        t.cells = rows.m_texts.at(e.offset);
        // Text entries are padded to the field count and marked edited, so they are saved rejoined
        // like rows typed in.
        if (t.cells.size() < fieldCount()) {
            t.cells.resize(fieldCount());
        }
        t.edited = true;
        t.parsed = true;
        m_rows.push_back(newTextRow(std::move(t)));
    }
    changed();
}

void DataGrid::addRows(const QList<QStringList>& rows) {
    m_rows.reserve(m_rows.size() + std::size_t(rows.size()));
    for (const QStringList& cells : rows) {
        TextRow t;
        t.cells = cells;
        if (t.cells.size() < fieldCount()) {
            t.cells.resize(fieldCount());
        }
        t.edited = true;
        t.parsed = true;
        m_rows.push_back(newTextRow(std::move(t)));
    }
}

std::vector<RowNote> DataGrid::checkLines(qsizetype firstLine) const {
    const int expected = fieldCount();
    const qsizetype rows = qsizetype(m_rows.size());
    std::vector<std::vector<RowNote>> perChunk(std::size_t(chunkCount(rows)));
    // A row can get two notes, one for bad bytes and one for its field count; an empty line (count
    // 0) is never reported short.
    inChunks(rows, [&](int chunk, qsizetype begin, qsizetype end) {
        std::vector<RowNote>& notes = perChunk[std::size_t(chunk)];
        for (qsizetype i = begin; i < end; ++i) {
            const Row& r = m_rows[std::size_t(i)];
            int count = 0;
            bool readable = true;
            if (r.source == kText) {
                const TextRow& t = m_texts[std::size_t(r.offset)];
                count = int(textFields(t).size());
                // A text row counts as unreadable when its stored line holds U+FFFD.
                readable = !t.line.contains(QChar(0xFFFD));
            } else {
                const QByteArrayView bytes = bytesOf(r);
                // spans with no output array only counts the fields, straight on the bytes.
                count = int(CommaText::spans(bytes, nullptr, 0));
                readable = isGbk(bytes);
            }
            const qsizetype line = firstLine + i;
            if (!readable) {
                notes.push_back(RowNote{line, RowNote::Problem::BadBytes, count});
            }
            if (count > 0 && count < expected) {
                notes.push_back(RowNote{line, RowNote::Problem::ShortRow, count});
            } else if (count > expected) {
                notes.push_back(RowNote{line, RowNote::Problem::ExtraFields, count});
            }
        }
    });
    std::vector<RowNote> notes;
    for (auto& chunk : perChunk) {
        notes.insert(notes.end(), chunk.begin(), chunk.end());
    }
    return notes;
}

// --- row operations

void DataGrid::appendRow() {
    insertRow(rowCount());
}

void DataGrid::insertRow(int at) {
    // at is clamped: a position past the end appends and a negative one inserts first.
    at = std::clamp(at, 0, rowCount());
    TextRow t;
    t.cells.resize(fieldCount());
    t.edited = true;
    t.parsed = true;
    const Row r = newTextRow(std::move(t));
    m_rows.insert(m_rows.begin() + at, r);
    changed();
}

void DataGrid::removeRow(int at) {
    if (at < 0 || at >= rowCount()) {
        return;
    }
    // Only the row entry goes; its bytes or text stay stored until the next clearRows.
    m_rows.erase(m_rows.begin() + at);
    changed();
}

void DataGrid::moveRow(int from, int to) {
    if (from < 0 || from >= rowCount() || to < 0 || to >= rowCount() || from == to) {
        return;
    }
    const Row r = m_rows[std::size_t(from)];
    // to is the index after removal, so moving 0 to 2 in rows A, B, C gives B, C, A.
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, r);
    changed();
}

// --- output

QStringList DataGrid::lines() const {
    QStringList out;
    out.reserve(rowCount());
    for (int r = 0; r < rowCount(); ++r) {
        out.append(line(r));
    }
    return out;
}

QString DataGrid::line(int row) const {
    const Row& r = m_rows[std::size_t(row)];
    // Byte rows come back exactly as read; a text row is rejoined from its cells only when edited,
    // else its stored line is returned.
    if (r.source != kText) {
        return Gbk::decode(bytesOf(r).data(), r.length);
    }
    const TextRow& t = m_texts[std::size_t(r.offset)];
    return t.edited ? CommaText::joinQuoted(t.cells) : t.line;
}

bool DataGrid::fileBytes(QByteArray& out, QString* error) const {
    QByteArray bytes;
    qsizetype size = 0;
    for (const Row& r : m_rows) {
        // The reserve guesses 64 bytes for each text row, plus two per row for CR LF.
        size += (r.source == kText ? 64 : r.length) + 2;
    }
    bytes.reserve(size);
    QByteArray encoded;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        if (r.source != kText) {
            bytes.append(bytesOf(r));
        } else {
            const TextRow& t = m_texts[std::size_t(r.offset)];
            QString bad;
            // A text row that cannot be encoded stops the whole save with a message naming its
            // 1-based row, and out is left unchanged.
            if (!Gbk::encode(t.edited ? CommaText::joinQuoted(t.cells) : t.line, encoded, &bad)) {
                if (error) {
                    *error = QStringLiteral("第%1行：%2").arg(i + 1).arg(Gbk::unencodableMessage(bad));
                }
                return false;
            }
            bytes.append(encoded);
        }
        // Every row, the last included, ends with CR LF.
        bytes.append("\r\n", 2);
    }
    out = std::move(bytes);
    return true;
}

// --- look-ups

int DataGrid::find(int column, const QString& text, int from) const {
    if (text.isEmpty() || column < 0 || column >= columnCount()) {
        return -1;
    }
    // In the amount column text is compared by value, so "1000" finds "1,000.00", and an
    // unreadable wanted amount finds nothing; any other column, the serial column 0 included,
    // takes a case-sensitive substring test.
    const bool amount = column == amountColumn();
    const std::optional<qint64> wanted = amount ? amountOf(text) : std::nullopt;
    if (amount && !wanted) {
        return -1;
    }
    // The search starts at from, with a negative from read as 0.
    for (int row = std::max(0, from); row < rowCount(); ++row) {
        const QString value = cell(row, column);
        if (amount ? amountOf(value) == wanted : value.contains(text)) {
            return row;
        }
    }
    return -1;
}

DataGrid::AmountSum DataGrid::sumAmounts(int first, int last, bool skipVoided) const {
    AmountSum sum;
    const int column = amountColumn();
    if (column < 0) {
        return sum;
    }
    // Rows first to last inclusive; blank amounts are skipped, and those that do not parse are
    // counted apart from the summed rows.
    for (int row = std::max(0, first); row <= last && row < rowCount(); ++row) {
        if (skipVoided && isVoided(row)) {
            continue;
        }
        const QString text = cell(row, column).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        if (const auto fen = amountOf(text)) {
            sum.fen += *fen;
            ++sum.rows;
        } else {
            ++sum.unreadable;
        }
    }
    return sum;
}

std::vector<std::vector<int>> DataGrid::widestRows(int count) const {
    // For each data column, gives up to count rows whose texts may be the widest, largest estimate
    // first; column 0 stays empty. Text rows are weighed by quarterWidth and byte rows by their
    // byte count, so these are candidates, not a final ranking.
    const int columns = columnCount();
    const qsizetype rows = qsizetype(m_rows.size());
    // Each chunk keeps its own candidates; they meet at the end.
    std::vector<std::vector<Widest>> perChunk(std::size_t(chunkCount(rows)),
                                              std::vector<Widest>(std::size_t(std::max(columns, 1))));
    inChunks(rows, [&](int chunk, qsizetype begin, qsizetype end) {
        std::vector<Widest>& widest = perChunk[std::size_t(chunk)];
        std::vector<CommaText::FieldSpan> spans(static_cast<std::size_t>(std::max(columns, 1)));
        // Long texts shared by many rows (an import's) are weighed once per column.
        std::set<std::tuple<int, const QChar*, qsizetype>> weighed;
        for (qsizetype row = begin; row < end; ++row) {
            const Row& r = m_rows[std::size_t(row)];
            if (r.source == kText) {
                const QStringList f = textFields(m_texts[std::size_t(r.offset)]);
                for (int c = 1; c < columns && c - 1 < f.size(); ++c) {
                    const QString& text = f.at(c - 1);
                    // The key is the column, the text's data pointer and its length, so only rows
                    // sharing one string's storage are skipped; equal texts held apart are each
                    // weighed.
                    if (text.size() >= RowBatch::kLongText &&
                        !weighed.emplace(c, text.constData(), text.size()).second) {
                        continue;
                    }
                    widest[std::size_t(c)].offer(estimateText(text), int(row), count);
                }
                continue;
            }
            const QByteArrayView bytes = bytesOf(r);
            const qsizetype n =
                std::min<qsizetype>(CommaText::spans(bytes, spans.data(), columns - 1), columns - 1);
            for (qsizetype i = 0; i < n; ++i) {
                // Two quarters a byte: a GBK character of two bytes is a full width, an
                // ASCII one half of it; the few candidates are measured exactly later.
                const auto& s = spans[std::size_t(i)];
                widest[std::size_t(i + 1)].offer(int(2 * (s.end - s.begin)), int(row), count);
            }
        }
    });
    // Merging each chunk's own top count yields the same top estimates as a pass over all rows,
    // since no row outside a chunk's top can beat the merged ones.
    Widest all;
    std::vector<std::vector<int>> out(static_cast<std::size_t>(columns));
    for (int c = 1; c < columns; ++c) {
        all.top.clear();
        for (const auto& widest : perChunk) {
            for (const auto& [estimate, row] : widest[std::size_t(c)].top) {
                all.offer(estimate, row, count);
            }
        }
        for (const auto& [estimate, row] : all.top) {
            out[std::size_t(c)].push_back(row);
        }
    }
    return out;
}

// --- DuplicateScan

DuplicateScan::DuplicateScan(const DataGrid& grid, int column) : m_groupOf(std::size_t(grid.rowCount()), -1) {
    // Groups rows by the exact cell text, so " a" and "a" differ, while blank cells join no group;
    // rows are visited in order, so each group lists its rows ascending.
    QHash<QString, int> groups;
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QString text = grid.cell(row, column);
        if (text.trimmed().isEmpty()) {
            continue;
        }
        auto it = groups.find(text);
        if (it == groups.end()) {
            it = groups.insert(text, int(m_groups.size()));
            m_groups.emplace_back();
        }
        m_groupOf[std::size_t(row)] = *it;
        m_groups[std::size_t(*it)].push_back(row);
    }
}

std::optional<std::pair<int, int>> DuplicateScan::next() {
    // Yields every pair of rows with equal text once, by first row and then second: rows 1, 4 and
    // 6 sharing a text give (1,4), (1,6), (4,6). m_next == 0 marks a row not yet started, as
    // upper_bound never returns 0 for a row that is in its group.
    while (m_row < int(m_groupOf.size())) {
        const int group = m_groupOf[std::size_t(m_row)];
        if (group >= 0) {
            const std::vector<int>& rows = m_groups[std::size_t(group)];
            if (m_next == 0) {
                // The partners of this row are the rows after it in its group.
                m_next = std::size_t(std::upper_bound(rows.begin(), rows.end(), m_row) - rows.begin());
            }
            if (m_next < rows.size()) {
                return std::pair{m_row, rows[m_next++]};
            }
        }
        ++m_row;
        m_next = 0;
    }
    return std::nullopt;
}

// --- walking and ranges

CellStep nextCell(int row, int column, int rowCount, int columnCount, const std::vector<bool>& hidden,
                  bool mayAddRow) {
    // Moves right to the next column that is not hidden, wrapping to column 1 of the next row and
    // never to column 0; the skip stops at the last column even if it is hidden. On the last row's
    // last column it either asks for a new row at index rowCount or stays.
    const int last = columnCount - 1;
    const auto isHidden = [&](int c) { return c >= 0 && c < int(hidden.size()) && hidden[std::size_t(c)]; };
    CellStep step{row, column, false, false};
    if (column < last) {
        step.column = column + 1;
        while (isHidden(step.column) && step.column < last) {
            ++step.column;
        }
        return step;
    }
    if (row < rowCount - 1) {
        step.row = row + 1;
        step.column = 1;
        while (isHidden(step.column) && step.column < last) {
            ++step.column;
        }
        return step;
    }
    if (mayAddRow) {
        step.addRow = true;
        step.row = rowCount;
        step.column = 1;
    } else {
        step.stay = true;
    }
    return step;
}

bool CheckStartEnd(const QString& startText, const QString& endText, int max, int min) {
    bool okStart = false;
    bool okEnd = false;
    // Both texts must be whole numbers after trimming, within min to max, with start not after
    // end: "3" and "7" with max 10 and min 1 pass, "7" and "3" fail. The parameters take max
    // before min.
    const int start = startText.trimmed().toInt(&okStart);
    const int end = endText.trimmed().toInt(&okEnd);
    return okStart && okEnd && start >= min && start <= max && end >= min && end <= max && start <= end;
}

} // namespace hj::records
