/*
 * Holds the raw bytes of several log files and answers queries by date and condition over their
 * lines without decoding them. addFiles reads the files side by side and records each line as a
 * buffer index, offset and length. query locates only the fields it needs, judges chunks of lines
 * on separate threads and joins the kept line numbers in order. show and showAll hand the same
 * buffers and line records to a DataGrid. Conditions are turned into GBK bytes or fen once per
 * query, so each line is compared as bytes.
 */
#include "records/CombinedLog.h"

#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/Money.h"
#include "platform/TextFile.h"
#include "records/Parallel.h"

#include <QDir>

namespace hj::records {

namespace CommaText = hj::platform::CommaText;
using hj::platform::Gbk;

namespace {

// One condition made ready for the bytes of a line.
struct ByteCondition {
    int field = -1;          // field index in the stored line; -1: no condition
    bool amount = false;     // compare as amounts
    bool impossible = false; // the value can be in no line
    QByteArray text;         // GBK bytes to look for
    // The amount in fen, used when `amount` is set.
    qint64 fen = 0;
};

std::optional<qint64> fenOf(QByteArrayView bytes) {
    // Latin-1 keeps each byte as one character; commas are dropped before parsing, as in the
    // condition's own value.
    QString text = QString::fromLatin1(bytes.data(), bytes.size());
    text.remove(u',');
    return hj::platform::Money::parseFen(text, hj::platform::Money::Sign::AllowNegative);
}

ByteCondition prepare(const QStringList& header, const LogCondition& c) {
    ByteCondition b;
    // An empty value is no condition: field stays −1 and every line meets it.
    if (c.value.isEmpty()) {
        return b;
    }
    // Header column k is stored field k − 1; a name missing from the header gives −2.
    b.field = int(header.indexOf(c.field)) - 1;
    if (b.field < 0) {
        b.impossible = true;
        return b;
    }
    // Only the 金额 column compares as money; a value that does not parse makes the condition
    // impossible.
    b.amount = c.field == QStringLiteral("金额");
    if (b.amount) {
        QString plain = c.value;
        plain.remove(u',');
        const auto fen = hj::platform::Money::parseFen(plain, hj::platform::Money::Sign::AllowNegative);
        b.impossible = !fen;
        b.fen = fen.value_or(0);
    } else {
        // Text that cannot be encoded in GBK can be in no GBK line.
        b.impossible = !Gbk::encode(c.value, b.text);
    }
    return b;
}

// The needle occurs in the GBK bytes starting on a character (never on the second
// byte of one).
bool containsGbk(QByteArrayView hay, QByteArrayView needle) {
    // boundary steps over character starts from the beginning of the field, two bytes for a lead
    // byte of 0x81 or above; a match at 3 where characters start at 0, 2 and 4 is skipped and the
    // search goes on.
    qsizetype boundary = 0;
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
        while (boundary < at) {
            boundary += static_cast<unsigned char>(hay[boundary]) >= 0x81 ? 2 : 1;
        }
        if (boundary == at) {
            return true;
        }
    }
    return false;
}

QByteArrayView fieldBytes(QByteArrayView line, const CommaText::FieldSpan& s, QByteArray& scratch) {
    // Without doubled quotes the field is a slice of the line; otherwise the unescaped bytes go
    // into scratch, which the returned view refers to until the next call.
    if (!s.doubledQuotes) {
        return line.sliced(s.begin, s.end - s.begin);
    }
    scratch = CommaText::spanBytes(line, s);
    return scratch;
}

bool meets(QByteArrayView line, const CommaText::FieldSpan* spans, qsizetype count, const ByteCondition& c,
           QByteArray& scratch) {
    // No condition passes every line.
    if (c.field < 0 && !c.impossible) {
        return true;
    }
    // A line too short to have the field fails.
    if (c.impossible || c.field >= count) {
        return false;
    }
    const QByteArrayView f = fieldBytes(line, spans[c.field], scratch);
    if (c.amount) {
        // Amounts compare by value, so "1,000.00" and "1000" match.
        return fenOf(f) == c.fen;
    }
    return containsGbk(f, c.text);
}

bool isBlank(QByteArrayView line) {
    // Spaces and control characters count as blank.
    for (const char c : line) {
        if (static_cast<unsigned char>(c) > ' ') {
            return false;
        }
    }
    return true;
}

} // namespace

void CombinedLog::clear() {
    m_buffers.clear();
    m_lines.clear();
}

QStringList CombinedLog::addFiles(const QStringList& paths) {
    // The files are read side by side; their lines join in the order of the paths.
    struct Read {
        QByteArray bytes;
        QString error;
        bool ok = false;
    };
    // One slot per path, so each thread writes its own slot and the order of the paths is kept.
    std::vector<Read> reads(std::size_t(paths.size()));
    inChunks(
        paths.size(),
        [&](int, qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                Read& r = reads[std::size_t(i)];
                r.ok = hj::platform::TextFile::readBytes(paths.at(i), r.bytes, &r.error);
            }
        },
        1);
    QStringList errors;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        Read& r = reads[std::size_t(i)];
        if (!r.ok) {
            errors.append(r.error);
            continue;
        }
        m_buffers.push_back(std::move(r.bytes));
        // The buffer's index is passed so each line record points back at its bytes.
        DataGrid::splitLines(m_buffers.back(), int(m_buffers.size() - 1), m_lines);
        if (!m_buffers.back().isEmpty() && !m_buffers.back().endsWith('\n')) {
            // Half a record left by an interrupted write: reported, never taken as a record.
            m_lines.pop_back();
            errors.append(
                QStringLiteral("文件“%1”的最后一行没有行尾，可能是写入时被中断留下的半行，没有读入。")
                    .arg(QDir::toNativeSeparators(paths.at(i))));
        }
    }
    return errors;
}

LogQueryResult CombinedLog::query(const QStringList& header, const LogQuery& q) const {
    // A missing name gives −2, which every check below rejects through its ≥ 0 test.
    const int dateField = int(header.indexOf(q.dateField)) - 1;
    const int voidedField = int(header.indexOf(QStringLiteral("是否作废"))) - 1;
    const ByteCondition first = prepare(header, q.first);
    const ByteCondition second = prepare(header, q.second);
    // Only fields up to the highest one needed are located; a date at field 0 and a condition at
    // field 5 locate 6.
    const int wanted = std::max({dateField, voidedField, first.field, second.field}) + 1;
    const qsizetype lines = qsizetype(m_lines.size());
    // Each chunk of lines is judged on its own thread; the kept lines stay in order.
    std::vector<LogQueryResult> perChunk(std::size_t(chunkCount(lines)));
    inChunks(lines, [&](int chunk, qsizetype begin, qsizetype end) {
        LogQueryResult& result = perChunk[std::size_t(chunk)];
        // At least one slot even when no field is wanted.
        std::vector<CommaText::FieldSpan> spans(static_cast<std::size_t>(std::max(wanted, 1)));
        QByteArray scratch;
        for (qsizetype i = begin; i < end; ++i) {
            const DataGrid::ByteLine& l = m_lines[std::size_t(i)];
            const QByteArrayView line =
                QByteArrayView(m_buffers[std::size_t(l.buffer)]).sliced(l.offset, l.length);
            // Capped at wanted so no slot beyond the ones given is read.
            const qsizetype count = std::min<qsizetype>(CommaText::spans(line, spans.data(), wanted), wanted);
            std::optional<QDate> date;
            if (dateField >= 0 && dateField < count) {
                date = parseDate(fieldBytes(line, spans[std::size_t(dateField)], scratch));
            }
            // A line without a readable date is dropped; only non-blank ones count as unreadable,
            // so empty lines pass without notice.
            if (!date) {
                if (!isBlank(line)) {
                    ++result.unreadableDates;
                }
                continue;
            }
            // The date range includes both ends.
            if (*date < q.start || *date > q.end || !meets(line, spans.data(), count, first, scratch) ||
                !meets(line, spans.data(), count, second, scratch)) {
                continue;
            }
            // A non-blank 是否作废 field marks a voided line, kept only when includeVoided is set.
            if (!q.includeVoided && voidedField >= 0 && voidedField < count &&
                !isBlank(fieldBytes(line, spans[std::size_t(voidedField)], scratch))) {
                continue;
            }
            // The kept number indexes m_lines, as show() expects.
            result.lines.push_back(i);
        }
    });
    LogQueryResult result;
    // Chunks are joined in chunk order.
    for (LogQueryResult& chunk : perChunk) {
        result.lines.insert(result.lines.end(), chunk.lines.begin(), chunk.lines.end());
        result.unreadableDates += chunk.unreadableDates;
    }
    return result;
}

void CombinedLog::showAll(DataGrid& grid) const {
    grid.setByteLines(m_buffers, m_lines);
}

void CombinedLog::show(DataGrid& grid, const std::vector<qsizetype>& lines) const {
    std::vector<DataGrid::ByteLine> shown;
    shown.reserve(lines.size());
    // Only the chosen line records are gathered; the grid is handed the same buffers.
    for (const qsizetype i : lines) {
        shown.push_back(m_lines[std::size_t(i)]);
    }
    grid.setByteLines(m_buffers, std::move(shown));
}

namespace {

// Reads digits at p; false when there are none or more than `max`.
template <class Char> bool number(const Char*& p, const Char* end, int max, int& value) {
    value = 0;
    int n = 0;
    // At most `max` digits are read, and the check after the loop rejects a longer run, so 12345
    // is not read as a four-digit year.
    while (p < end && *p >= '0' && *p <= '9' && n < max) {
        value = value * 10 + int(*p - '0');
        ++p;
        ++n;
    }
    return n > 0 && !(p < end && *p >= '0' && *p <= '9');
}

std::optional<QDate> dateOf(int y, int m, int d) {
    // QDate rejects days that do not exist, such as a 30th of February.
    const QDate date(y, m, d);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// yyyy-M-d with the same separator twice ("-", "/" or "."), yyyy年M月d日, or yyyyMMdd.
std::optional<QDate> parseAscii(const char16_t* p, const char16_t* end) {
    while (p < end && *p <= ' ') {
        ++p;
    }
    while (end > p && end[-1] <= ' ') {
        --end;
    }
    // Exactly eight digits are split by 10000 and 100: 12345678 gives 1234, 56 and 78, which QDate
    // then rejects.
    if (end - p == 8) {
        const char16_t* q = p;
        int all = 0;
        if (number(q, end, 8, all) && q == end) {
            return dateOf(all / 10000, all / 100 % 100, all % 100);
        }
    }
    int y = 0, m = 0, d = 0;
    // The year takes up to four digits and must be followed by a separator.
    if (!number(p, end, 4, y) || p == end) {
        return std::nullopt;
    }
    const char16_t sep = *p;
    const bool chinese = sep == u'年';
    if (!chinese && sep != u'-' && sep != u'/' && sep != u'.') {
        return std::nullopt;
    }
    ++p;
    // The month must be followed by the same separator as the year, or by 月 after 年.
    if (!number(p, end, 2, m) || p == end || *p != (chinese ? u'月' : sep)) {
        return std::nullopt;
    }
    ++p;
    if (!number(p, end, 2, d)) {
        return std::nullopt;
    }
    if (chinese) {
        if (p == end || *p != u'日') {
            return std::nullopt;
        }
        ++p;
    }
    // Nothing may follow the day once the surrounding blanks are trimmed.
    if (p != end) {
        return std::nullopt;
    }
    return dateOf(y, m, d);
}

} // namespace

std::optional<QDate> CombinedLog::parseDate(QStringView text) {
    // QChar and char16_t are both 16-bit UTF-16 units, so the view's data is read as char16_t.
    const auto* p = reinterpret_cast<const char16_t*>(text.data());
    return parseAscii(p, p + text.size());
}

std::optional<QDate> CombinedLog::parseDate(QByteArrayView gbk) {
    // Dates are nearly always ASCII: read them without the codec.
    char16_t buffer[32];
    // A field longer than 32 bytes, or one holding a byte of 0x80 or above, goes through the GBK
    // decoder; ASCII bytes map to the same char16_t values.
    if (gbk.size() <= qsizetype(std::size(buffer))) {
        bool ascii = true;
        for (qsizetype i = 0; i < gbk.size(); ++i) {
            const auto c = static_cast<unsigned char>(gbk[i]);
            ascii = ascii && c < 0x80;
            buffer[i] = char16_t(c);
        }
        if (ascii) {
            return parseAscii(buffer, buffer + gbk.size());
        }
    }
    const QString text = Gbk::decode(gbk.data(), gbk.size());
    return parseDate(QStringView(text));
}

} // namespace hj::records
