#include "capture/ELMapScanner.h"

#include "capture/ProcedureName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace hj::capture {

namespace {

constexpr std::size_t kMaxNameLength = 4096;

enum class Section { None, Segments, Detailed, Publics, Ignored, Lines, InlineCalls, InlineRanges };

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the tokens of one line.
class Cursor {
public:
    explicit Cursor(std::string_view line) : m_line(line) {}

    void skipBlanks() {
        while (m_at < m_line.size() && isBlank(m_line[m_at])) {
            ++m_at;
        }
    }
    bool atEnd() {
        skipBlanks();
        return m_at >= m_line.size();
    }
    std::string_view word() {
        skipBlanks();
        const std::size_t start = m_at;
        while (m_at < m_line.size() && !isBlank(m_line[m_at])) {
            ++m_at;
        }
        return m_line.substr(start, m_at - start);
    }
    // A hex number of 1 to 16 digits, optionally followed by "H".
    bool hex(std::uint64_t& value) {
        skipBlanks();
        std::size_t digits = 0;
        value = 0;
        while (m_at < m_line.size() && hexDigit(m_line[m_at]) >= 0) {
            if (++digits > 16) {
                return false;
            }
            value = value << 4 | std::uint64_t(hexDigit(m_line[m_at++]));
        }
        if (m_at < m_line.size() && (m_line[m_at] == 'H' || m_line[m_at] == 'h')) {
            ++m_at;
        }
        return digits > 0 && (m_at >= m_line.size() || isBlank(m_line[m_at]) || m_line[m_at] == ':');
    }
    bool decimal(std::uint64_t& value) {
        skipBlanks();
        std::size_t digits = 0;
        value = 0;
        while (m_at < m_line.size() && m_line[m_at] >= '0' && m_line[m_at] <= '9') {
            if (++digits > 18) {
                return false;
            }
            value = value * 10 + std::uint64_t(m_line[m_at++] - '0');
        }
        return digits > 0 && (m_at >= m_line.size() || isBlank(m_line[m_at]));
    }
    // "ssss:oooooooo"
    bool pair(std::uint64_t& segment, std::uint64_t& offset) {
        if (!hex(segment) || m_at >= m_line.size() || m_line[m_at] != ':') {
            return false;
        }
        ++m_at;
        return hex(offset);
    }
    std::string_view rest() {
        skipBlanks();
        std::string_view r = m_line.substr(m_at);
        while (!r.empty() && isBlank(r.back())) {
            r.remove_suffix(1);
        }
        m_at = m_line.size();
        return r.substr(0, kMaxNameLength);
    }
    // Moves to just after the next "<key>" ("C=", "M=") at a word start; false when none.
    bool seek(std::string_view key) {
        for (std::size_t at = m_at; at + key.size() <= m_line.size(); ++at) {
            if ((at == 0 || isBlank(m_line[at - 1])) && m_line.substr(at, key.size()) == key) {
                m_at = at + key.size();
                return true;
            }
        }
        return false;
    }
    std::string_view token() {
        const std::size_t start = m_at;
        while (m_at < m_line.size() && !isBlank(m_line[m_at])) {
            ++m_at;
        }
        return m_line.substr(start, std::min(m_at - start, kMaxNameLength));
    }

private:
    std::string_view m_line;
    std::size_t m_at = 0;
};

// A line starts with this sequence of words.
bool startsWithWords(std::string_view line, std::initializer_list<std::string_view> words) {
    Cursor cursor(line);
    for (std::string_view w : words) {
        if (cursor.word() != w) {
            return false;
        }
    }
    return true;
}

struct RawSegment {
    std::uint64_t number, start, length;
    bool code;
};
struct RawRange {
    std::uint64_t segment, offset, length;
    std::string_view name;
};
struct RawPublic {
    std::uint64_t segment, offset;
    std::string_view name;
};

// What a line is: a heading (the section it opens; None for the header lines and the
// end) or a row of the current section.
struct LineKind {
    bool heading = false;
    Section opens = Section::None;
};

LineKind classify(std::string_view line) {
    // Rows start with a number; every heading with a letter.
    const std::size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos || (line[first] >= '0' && line[first] <= '9')) {
        return {};
    }
    if (startsWithWords(line, {"Build", "ID:"}) || startsWithWords(line, {"Compiled:"}) ||
        startsWithWords(line, {"Program", "entry", "point"}) || startsWithWords(line, {"End", "of", "map"})) {
        return {true, Section::None};
    }
    if (startsWithWords(line, {"Start", "Length", "Name", "Class"})) {
        return {true, Section::Segments};
    }
    if (startsWithWords(line, {"Detailed", "map", "of", "segments"})) {
        return {true, Section::Detailed};
    }
    if (startsWithWords(line, {"Address", "Publics", "by", "Name"}) ||
        startsWithWords(line, {"Address", "Publics", "by", "Value"})) {
        return {true, Section::Publics};
    }
    if (startsWithWords(line, {"Bound", "resource", "files"})) {
        return {true, Section::Ignored};
    }
    if (startsWithWords(line, {"Line", "numbers", "for"})) {
        return {true, Section::Lines};
    }
    if (startsWithWords(line, {"Inlined", "calls"})) {
        return {true, Section::InlineCalls};
    }
    if (startsWithWords(line, {"Inlined", "ranges"})) {
        return {true, Section::InlineRanges};
    }
    return {};
}

// Calls `visit(section, line, kind)` for every line of the text, in order, with the
// section the line lies in (a heading: the section before it).
template <class Visit> void forEachLine(std::string_view text, Visit visit) {
    Section section = Section::None;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const LineKind kind = classify(line);
        visit(section, line, kind);
        if (kind.heading) {
            section = kind.opens;
        }
    }
}

// The unit and the source file of a "Line numbers for <unit>(<file>) ..." heading.
std::pair<std::string_view, std::string_view> lineBlockNames(std::string_view line) {
    Cursor c(line);
    c.word();
    c.word();
    c.word();
    const std::string_view head = c.rest();
    const std::size_t open = head.find('(');
    const std::size_t close = open == std::string_view::npos ? open : head.find(')', open);
    if (close != std::string_view::npos) {
        return {head.substr(0, open), head.substr(open + 1, close - open - 1)};
    }
    return {Cursor(head).word(), {}};
}

// The facts a heading line gives: the build id, the link time, the end; whether it opens
// a section of a map.
void readHeading(std::string_view line, LineKind kind, ELMapScanner::Facts& facts) {
    Cursor c(line);
    if (startsWithWords(line, {"Build", "ID:"})) {
        c.word();
        c.word();
        const std::string_view id = c.word().substr(0, 128);
        facts.buildId.clear();
        for (char ch : id) {
            facts.buildId += static_cast<char>(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
        }
    } else if (startsWithWords(line, {"Compiled:"})) {
        c.word();
        const std::string_view digits = c.word().substr(0, 18);
        std::int64_t seconds = 0;
        bool valid = !digits.empty();
        for (char ch : digits) {
            valid = valid && ch >= '0' && ch <= '9';
            seconds = seconds * 10 + (ch - '0');
        }
        facts.compiled = valid ? seconds : 0;
    } else if (startsWithWords(line, {"End", "of", "map"})) {
        facts.sawEnd = true;
    }
    if (kind.opens != Section::None && kind.opens != Section::Ignored && kind.opens != Section::InlineCalls &&
        kind.opens != Section::InlineRanges) {
        facts.sawHeading = true;
    }
}

// Code offsets: each code segment's start relative to the first one's; without a segment
// table, segment 1 is the code.
struct CodeSegments {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> base; // segment number, offset of its start
    std::uint64_t end = 0;

    explicit CodeSegments(const std::vector<RawSegment>& segments) {
        const RawSegment* first = nullptr;
        for (const RawSegment& s : segments) {
            if (s.code && (first == nullptr || s.start < first->start)) {
                first = &s;
            }
        }
        if (first == nullptr && segments.empty()) {
            base.emplace_back(1, 0);
        }
        for (const RawSegment& s : segments) {
            if (s.code && first != nullptr && find(s.number) == nullptr) {
                base.emplace_back(s.number, s.start - first->start);
                end = std::max(end, s.start - first->start + s.length);
            }
        }
    }
    const std::uint64_t* find(std::uint64_t segment) const {
        for (const auto& [number, start] : base) {
            if (number == segment) {
                return &start;
            }
        }
        return nullptr;
    }
    bool toCode(std::uint64_t segment, std::uint64_t offset, std::uint64_t& out) const {
        const std::uint64_t* start = find(segment);
        if (start == nullptr || *start + offset < offset) {
            return false;
        }
        out = *start + offset;
        return true;
    }
};

// Rows of a "Detailed map of segments" and of a publics section.
bool readUnitRow(Cursor& c, std::vector<RawRange>& units) {
    std::uint64_t segment, offset, length;
    if (c.pair(segment, offset) && c.hex(length) && c.seek("M=")) {
        units.push_back({segment, offset, length, c.token()});
        return true;
    }
    return false;
}

bool readPublicRow(Cursor& c, std::vector<RawPublic>& publics) {
    std::uint64_t segment, offset;
    if (!c.pair(segment, offset)) {
        return false;
    }
    const std::string_view name = c.rest();
    if (!name.empty()) {
        publics.push_back({segment, offset, name});
    }
    return true;
}

// The units into the tables, and the public names cleaned against the unit that holds
// each (the units are put in order first so that each public finds its own).
void addUnitsAndPublics(const std::vector<RawRange>& units, const std::vector<RawPublic>& publics,
                        const CodeSegments& code, SymbolTables& tables) {
    std::uint64_t at;
    std::vector<std::pair<std::uint64_t, std::string_view>> unitStarts;
    for (const RawRange& u : units) {
        if (code.toCode(u.segment, u.offset, at)) {
            tables.addUnit(at, u.length, u.name);
            unitStarts.emplace_back(at, u.name);
        }
    }
    std::sort(unitStarts.begin(), unitStarts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const RawPublic& p : publics) {
        if (!code.toCode(p.segment, p.offset, at)) {
            continue;
        }
        const auto it =
            std::upper_bound(unitStarts.begin(), unitStarts.end(), at,
                             [](std::uint64_t value, const auto& unit) { return value < unit.first; });
        const std::string_view unit = it == unitStarts.begin() ? std::string_view() : (it - 1)->second;
        tables.addProcedure(at, 0, cleanMapSymbolName(p.name, unit));
    }
}

} // namespace

// Two passes over the text, so that the big tables (lines, inlined calls and their
// ranges) go straight into their final place, sized once: the first reads the header,
// the segments and the line blocks' files and counts the rows; the second reads the rows.
bool ELMapScanner::parse(std::string_view text, SymbolTables& tables, Facts& facts) {
    tables = SymbolTables();
    facts = Facts();
    if (text.size() > kMaxSize) {
        return false;
    }
    std::vector<RawSegment> segments;
    std::vector<std::uint32_t> blockFiles(1, 0); // by block number, from 1
    std::size_t lineRows = 0;
    std::size_t rangeRows = 0;
    std::uint64_t calls = 0; // inlined calls in order (id n is the n-th row)
    bool callsInOrder = true;
    forEachLine(text, [&](Section section, std::string_view line, LineKind kind) {
        if (kind.heading) {
            readHeading(line, kind, facts);
            if (kind.opens == Section::Lines) {
                const auto [unit, file] = lineBlockNames(line);
                blockFiles.push_back(tables.addFile(unit, file));
            }
            return;
        }
        Cursor c(line);
        if (c.atEnd()) {
            return;
        }
        std::uint64_t segment, offset, length, id;
        switch (section) {
        case Section::Segments:
            if (c.pair(segment, offset) && c.hex(length)) {
                c.word(); // name
                const std::string_view cls = c.word();
                segments.push_back({segment, offset, length, cls == "CODE" || cls == "ICODE"});
            }
            break;
        case Section::Lines:
            ++lineRows;
            break;
        case Section::InlineCalls:
            callsInOrder = callsInOrder && c.decimal(id) && id == calls + 1;
            calls += callsInOrder ? 1 : 0;
            break;
        case Section::InlineRanges:
            ++rangeRows;
            break;
        default:
            break;
        }
    });
    if (!facts.sawHeading) {
        tables = SymbolTables();
        return false;
    }

    const CodeSegments code(segments);
    const auto toCode = [&code](std::uint64_t segment, std::uint64_t offset, std::uint64_t& out) {
        return code.toCode(segment, offset, out);
    };
    tables.setCodeSize(code.end);
    // A row of line numbers holds up to four.
    tables.reserve(lineRows * 4, calls, rangeRows);

    std::vector<RawRange> units;
    std::vector<RawPublic> publics;
    std::uint32_t block = 0;
    std::uint64_t callsRead = 0;
    forEachLine(text, [&](Section section, std::string_view line, LineKind kind) {
        if (kind.heading) {
            block += kind.opens == Section::Lines ? 1 : 0;
            return;
        }
        Cursor c(line);
        if (c.atEnd()) {
            return;
        }
        std::uint64_t segment, offset, length, at;
        bool read = false;
        switch (section) {
        case Section::Segments:
            if (c.pair(segment, offset) && c.hex(length)) {
                read = !c.word().empty() && !c.word().empty(); // name and class
            }
            break;
        case Section::Detailed:
            read = readUnitRow(c, units);
            break;
        case Section::Publics:
            read = readPublicRow(c, publics);
            break;
        case Section::Lines: {
            std::uint64_t number;
            read = true;
            while (!c.atEnd()) {
                if (!c.decimal(number) || !c.pair(segment, offset)) {
                    read = false;
                    break;
                }
                if (number <= 0xFFFFFFFFu && toCode(segment, offset, at)) {
                    tables.addLine(at, static_cast<std::uint32_t>(number),
                                   block < blockFiles.size() ? blockFiles[block] : 0);
                }
            }
            break;
        }
        case Section::InlineCalls: {
            std::uint64_t id, parent, file, callLine;
            if (c.decimal(id) && c.decimal(parent) && c.decimal(file) && c.decimal(callLine)) {
                read = true;
                // Only the calls in order count: parents name earlier ones.
                if (callsRead < calls && id == callsRead + 1) {
                    ++callsRead;
                    tables.addInline(
                        parent < id ? static_cast<std::uint32_t>(parent) : 0, c.rest(),
                        file < blockFiles.size() ? blockFiles[file] : 0,
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(callLine, 0xFFFFFFFFu)));
                }
            }
            break;
        }
        case Section::InlineRanges: {
            std::uint64_t id;
            if (c.pair(segment, offset) && c.hex(length) && c.decimal(id)) {
                read = c.atEnd();
                if (id <= calls && toCode(segment, offset, at)) {
                    tables.addInlineRange(at, length, static_cast<std::uint32_t>(id));
                }
            }
            break;
        }
        case Section::Ignored:
            read = true;
            break;
        case Section::None:
            break;
        }
        facts.badRows += read ? 0 : 1;
    });

    addUnitsAndPublics(units, publics, code, tables);
    tables.finish();
    return true;
}

namespace {

// The line at `at` (a line start), without its line end.
std::string_view lineAt(std::string_view text, std::size_t at) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end;
    return text.substr(at, end - at);
}

// The first line start at or after `at`.
std::size_t lineStartFrom(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || text[at - 1] == '\n') {
        return std::min(at, text.size());
    }
    const std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end + 1;
}

// Of the rows in [begin, end), sorted by the key `key` reads from each, the first whose
// key is at least `wanted` (end when none). False when a row looked at does not read.
template <class Key>
bool firstRowFrom(std::string_view text, std::size_t begin, std::size_t end, std::uint64_t wanted, Key key,
                  std::size_t& found) {
    std::size_t lo = begin;
    std::size_t hi = end;
    while (lo < hi) {
        std::size_t mid = lineStartFrom(text, lo + (hi - lo) / 2);
        if (mid >= hi) {
            mid = lo;
        }
        std::uint64_t value;
        if (!key(lineAt(text, mid), value)) {
            return false;
        }
        if (value < wanted) {
            lo = lineStartFrom(text, mid + 1);
        } else {
            hi = mid;
        }
    }
    found = lo;
    return true;
}

// One row of the inlined calls.
struct CallRow {
    std::uint64_t id = 0, parent = 0, file = 0, line = 0;
    std::string_view name;
};

bool readCallRow(std::string_view line, CallRow& row) {
    Cursor c(line);
    if (!(c.decimal(row.id) && c.decimal(row.parent) && c.decimal(row.file) && c.decimal(row.line))) {
        return false;
    }
    row.name = c.rest();
    return true;
}

} // namespace

namespace {

// The first line in [from, to) that starts with `heading` (npos when none). memmem: the
// rows in between are not looked at one by one.
std::size_t headingFrom(std::string_view text, std::size_t from, std::string_view heading,
                        std::size_t to = std::string_view::npos) {
    to = std::min(to, text.size());
    if (from == 0 && text.substr(0, heading.size()) == heading) {
        return 0;
    }
    if (from >= to) {
        return std::string_view::npos;
    }
    std::string needle = "\n";
    needle += heading;
    const void* found = ::memmem(text.data() + from, to - from, needle.data(), needle.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
}

// The last line before `before` that starts with `heading`, looked for backwards from
// there (npos when none at or after `floor`).
std::size_t lastHeadingBefore(std::string_view text, std::size_t before, std::size_t floor,
                              std::string_view heading) {
    std::size_t at = std::min(before, text.size());
    while (at > floor) {
        const void* newline = ::memrchr(text.data() + floor, '\n', at - floor - 1);
        const std::size_t start =
            newline == nullptr
                ? floor
                : static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1;
        if (text.substr(start, heading.size()) == heading) {
            return start;
        }
        if (start == floor) {
            break;
        }
        at = start;
    }
    return std::string_view::npos;
}

// Whether a line is a row of inlined ranges ("0001:<offset> ..."), not of inlined calls.
bool isRangeRow(std::string_view line) {
    Cursor c(line);
    std::uint64_t segment, offset;
    return c.pair(segment, offset);
}

// The "Inlined ranges" heading between the calls' heading and the end: the calls' rows come
// first, then the heading and the ranges' rows, so a binary search finds it; looked for
// line by line, backwards, when the rows are not as expected.
std::size_t rangesHeading(std::string_view text, std::size_t calls, std::size_t stop) {
    constexpr std::string_view kRanges = "Inlined ranges";
    std::size_t lo = lineStartFrom(text, calls + 1);
    std::size_t hi = stop;
    while (lo < hi) {
        std::size_t mid = lineStartFrom(text, lo + (hi - lo) / 2);
        // Past blank lines to a row or heading.
        while (mid < hi && Cursor(lineAt(text, mid)).atEnd()) {
            mid = lineStartFrom(text, mid + 1);
        }
        if (mid >= hi) {
            hi = lo + (hi - lo) / 2; // only blank lines from the middle on
            continue;
        }
        const std::string_view line = lineAt(text, mid);
        if (line.substr(0, kRanges.size()) == kRanges || isRangeRow(line)) {
            hi = mid;
        } else {
            lo = lineStartFrom(text, mid + 1);
        }
    }
    while (lo < stop && Cursor(lineAt(text, lo)).atEnd()) {
        lo = lineStartFrom(text, lo + 1);
    }
    if (lo < stop && lineAt(text, lo).substr(0, kRanges.size()) == kRanges) {
        return lo;
    }
    return lastHeadingBefore(text, stop, calls, kRanges);
}

// The rows between a heading line at `heading` and the next heading at `next`: from the
// first line that is not blank to the end of the last.
struct RowSpan {
    std::size_t begin, end;
};
RowSpan rowsBetween(std::string_view text, std::size_t heading, std::size_t next) {
    std::size_t begin = lineStartFrom(text, heading + 1);
    while (begin < next && Cursor(lineAt(text, begin)).atEnd()) {
        begin = lineStartFrom(text, begin + 1);
    }
    std::size_t end = next;
    while (end > begin) {
        const void* newline = end >= 2 ? ::memrchr(text.data() + begin, '\n', end - 1 - begin) : nullptr;
        const std::size_t start =
            newline == nullptr
                ? begin
                : static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1;
        if (!Cursor(lineAt(text, start)).atEnd()) {
            break;
        }
        end = start;
    }
    return {begin, std::max(begin, end)};
}

} // namespace

bool ELMapIndex::read(std::string_view text, ELMapIndex& index, SymbolTables& base,
                      ELMapScanner::Facts& facts) {
    index = ELMapIndex();
    base = SymbolTables();
    facts = ELMapScanner::Facts();
    if (text.size() > ELMapScanner::kMaxSize) {
        return false;
    }
    // Our build step writes, in this order: the header, the segments, the units and the
    // public names (read here row by row), the blocks of line numbers, the inlined calls,
    // their ranges and the end (only found here). A map laid out otherwise is read whole.
    constexpr std::string_view kLines = "Line numbers for";
    constexpr std::string_view kCalls = "Inlined calls";
    constexpr std::string_view kEnd = "End of map";
    const std::size_t npos = std::string_view::npos;
    // The end is the last line that is not blank.
    const RowSpan whole = rowsBetween(text, 0, text.size());
    const std::size_t lastLine = whole.end == 0 ? npos : lastHeadingBefore(text, whole.end, 0, "");
    const std::size_t end =
        lastLine != npos && lineAt(text, lastLine).substr(0, kEnd.size()) == kEnd ? lastLine : npos;
    std::size_t firstBlock = headingFrom(text, 0, kLines);
    std::size_t calls = headingFrom(text, firstBlock == npos ? 0 : firstBlock, kCalls);
    const std::size_t stop = end == npos ? text.size() : end;
    std::size_t ranges = calls == npos ? npos : rangesHeading(text, calls, stop);
    if (calls != npos && (calls > stop || ranges == npos)) {
        return false;
    }
    const std::size_t head = std::min({firstBlock, calls, stop});

    std::vector<RawSegment> segments;
    std::vector<RawRange> units;
    std::vector<RawPublic> publics;
    forEachLine(text.substr(0, head), [&](Section section, std::string_view line, LineKind kind) {
        if (kind.heading) {
            readHeading(line, kind, facts);
            return;
        }
        Cursor c(line);
        if (c.atEnd()) {
            return;
        }
        std::uint64_t segment, offset, length;
        bool read = false;
        switch (section) {
        case Section::Segments:
            if (c.pair(segment, offset) && c.hex(length)) {
                c.word(); // name
                const std::string_view cls = c.word();
                read = !cls.empty();
                segments.push_back({segment, offset, length, cls == "CODE" || cls == "ICODE"});
            }
            break;
        case Section::Detailed:
            read = readUnitRow(c, units);
            break;
        case Section::Publics:
            read = readPublicRow(c, publics);
            break;
        case Section::Ignored:
            read = true;
            break;
        default:
            break;
        }
        facts.badRows += read ? 0 : 1;
    });
    // The blocks of line numbers, each up to the next heading.
    const std::size_t blocksEnd = std::min(calls, stop);
    for (std::size_t at = firstBlock; at != npos && at < blocksEnd;) {
        const LineKind kind = classify(lineAt(text, at));
        readHeading(lineAt(text, at), kind, facts);
        const std::size_t next = std::min(headingFrom(text, at + 1, kLines, blocksEnd), blocksEnd);
        const auto [unit, file] = lineBlockNames(lineAt(text, at));
        const RowSpan rows = rowsBetween(text, at, next);
        index.m_blocks.push_back({{rows.begin, rows.end}, 0, std::string(unit), std::string(file)});
        at = next;
    }
    if (calls != npos) {
        facts.sawHeading = true;
        const RowSpan callRows = rowsBetween(text, calls, ranges);
        const RowSpan rangeRows = rowsBetween(text, ranges, stop);
        index.m_calls = {callRows.begin, callRows.end};
        index.m_inlineRanges = {rangeRows.begin, rangeRows.end};
    }
    if (end != npos) {
        readHeading(lineAt(text, end), classify(lineAt(text, end)), facts);
        // Nothing but blank lines after the end.
        for (std::size_t at = lineStartFrom(text, end + 1); at < text.size();
             at = lineStartFrom(text, at + 1)) {
            facts.badRows += Cursor(lineAt(text, at)).atEnd() ? 0 : 1;
        }
    }
    std::vector<Block>& blocks = index.m_blocks;
    if (!facts.sawHeading || facts.buildId.empty()) {
        return false;
    }
    index.m_textSize = text.size();
    const CodeSegments code(segments);
    index.m_codeBase = code.base;
    base.setCodeSize(code.end);
    addUnitsAndPublics(units, publics, code, base);
    base.finish();

    // Units are numbered by name: a unit is all the code of its compilation unit.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    const auto numberOf = [&](std::string_view name) {
        const auto [it, added] =
            numbers.try_emplace(name, static_cast<std::uint32_t>(index.m_unitNames.size()));
        if (added) {
            index.m_unitNames.emplace_back(name);
            index.m_unitBlocks.emplace_back();
        }
        return it->second;
    };
    // The units' code ranges stay in `base` alone (a map of an unoptimised build holds tens
    // of thousands): a unit is known there by its name's id.
    for (const SymbolTables::Range& r : base.units()) {
        const std::uint32_t number = numberOf(base.text(r.name));
        if (index.m_nameIds.size() <= number) {
            index.m_nameIds.resize(number + 1, 0);
        }
        index.m_nameIds[number] = r.name;
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        blocks[b].unit = numberOf(blocks[b].unitName);
        index.m_unitBlocks[blocks[b].unit].push_back(static_cast<std::uint32_t>(b));
    }
    return true;
}

std::vector<ELMapIndex::UnitRange> ELMapIndex::ranges(const SymbolTables& base) const {
    std::unordered_map<SymbolTables::StringId, std::uint32_t> numbers;
    for (std::uint32_t n = 0; n < m_nameIds.size(); ++n) {
        numbers.emplace(m_nameIds[n], n);
    }
    std::vector<UnitRange> ranges;
    ranges.reserve(base.units().size());
    for (const SymbolTables::Range& r : base.units()) {
        if (const auto it = numbers.find(r.name); it != numbers.end()) {
            ranges.push_back({r.start, r.end, it->second});
        }
    }
    return ranges;
}

bool ELMapIndex::readUnits(std::string_view text, const SymbolTables& base,
                           const std::vector<std::uint32_t>& units, SymbolTables& tables) const {
    if (text.size() != m_textSize) {
        return false;
    }
    const auto toCode = [this](std::uint64_t segment, std::uint64_t offset, std::uint64_t& out) {
        for (const auto& [number, start] : m_codeBase) {
            if (number == segment && start + offset >= offset) {
                out = start + offset;
                return true;
            }
        }
        return false;
    };
    tables.setCodeSize(base.codeSize());
    struct RangeRow {
        std::uint64_t start, length, id;
    };
    std::vector<RangeRow> rangeRows;
    std::vector<std::uint64_t> wanted; // calls, by number
    const auto rangeKey = [&](std::string_view line, std::uint64_t& value) {
        Cursor c(line);
        std::uint64_t segment, offset;
        return c.pair(segment, offset) && toCode(segment, offset, value);
    };
    for (const std::uint32_t unit : units) {
        if (unit >= m_unitNames.size()) {
            continue;
        }
        // The unit's code, its procedures and the inlined calls in it.
        for (const SymbolTables::Range& r : base.units()) {
            if (unit >= m_nameIds.size() || r.name != m_nameIds[unit]) {
                continue;
            }
            tables.addUnit(r.start, r.end - r.start, m_unitNames[unit]);
            const auto& procedures = base.procedures();
            auto p = std::lower_bound(
                procedures.begin(), procedures.end(), r.start,
                [](const SymbolTables::Range& range, std::uint64_t v) { return range.start < v; });
            for (; p != procedures.end() && p->start < r.end; ++p) {
                tables.addProcedure(p->start, p->end - p->start, base.text(p->name));
            }
            std::size_t at = 0;
            if (!firstRowFrom(text, m_inlineRanges.begin, m_inlineRanges.end, r.start, rangeKey, at)) {
                return false;
            }
            for (; at < m_inlineRanges.end; at = lineStartFrom(text, at + 1)) {
                Cursor c(lineAt(text, at));
                std::uint64_t segment, offset, start, length, id;
                if (!(c.pair(segment, offset) && c.hex(length) && c.decimal(id) && c.atEnd() &&
                      toCode(segment, offset, start))) {
                    return false;
                }
                if (start >= r.end) {
                    break;
                }
                rangeRows.push_back({start, length, id});
                wanted.push_back(id);
            }
        }
        // The unit's line numbers.
        for (const std::uint32_t b : m_unitBlocks[unit]) {
            const Block& block = m_blocks[b];
            const std::uint32_t file = tables.addFile(block.unitName, block.path);
            for (std::size_t at = block.rows.begin; at < block.rows.end; at = lineStartFrom(text, at + 1)) {
                Cursor c(lineAt(text, at));
                std::uint64_t number, segment, offset, code;
                while (!c.atEnd()) {
                    if (!c.decimal(number) || !c.pair(segment, offset)) {
                        return false;
                    }
                    if (number <= 0xFFFFFFFFu && toCode(segment, offset, code)) {
                        tables.addLine(code, static_cast<std::uint32_t>(number), file);
                    }
                }
            }
        }
    }

    // The calls the ranges name, and the calls they sit in: a call's number is its row's
    // (rows in order), its parent an earlier one.
    std::vector<CallRow> calls;
    std::unordered_map<std::uint64_t, std::uint32_t> ids; // the map's number -> the tables'
    const auto callKey = [](std::string_view line, std::uint64_t& value) {
        return Cursor(line).decimal(value);
    };
    std::size_t cursor = m_calls.begin;
    while (!wanted.empty()) {
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::vector<std::uint64_t> parents;
        for (const std::uint64_t id : wanted) {
            if (id == 0 || !ids.try_emplace(id, 0).second) {
                continue;
            }
            // The next rows are read in turn; a call further on is found by its number.
            CallRow row;
            bool found = false;
            for (int step = 0; step < 16 && cursor < m_calls.end && !found; ++step) {
                if (!readCallRow(lineAt(text, cursor), row)) {
                    return false;
                }
                if (row.id > id) {
                    break;
                }
                found = row.id == id;
                cursor = lineStartFrom(text, cursor + 1);
            }
            if (!found) {
                if (!firstRowFrom(text, m_calls.begin, m_calls.end, id, callKey, cursor)) {
                    return false;
                }
                if (cursor < m_calls.end) {
                    if (!readCallRow(lineAt(text, cursor), row)) {
                        return false;
                    }
                    found = row.id == id;
                    cursor = lineStartFrom(text, cursor + 1);
                }
            }
            if (!found) {
                continue; // a number no call has: its ranges name nothing
            }
            calls.push_back(row);
            if (row.parent != 0 && row.parent < row.id) {
                parents.push_back(row.parent);
            }
        }
        wanted = std::move(parents);
    }
    std::sort(calls.begin(), calls.end(), [](const CallRow& a, const CallRow& b) { return a.id < b.id; });
    ids.clear();
    for (const CallRow& call : calls) {
        const auto parent = ids.find(call.parent);
        std::uint32_t file = 0;
        if (call.file >= 1 && call.file <= m_blocks.size()) {
            const Block& block = m_blocks[call.file - 1];
            file = tables.addFile(block.unitName, block.path);
        }
        ids[call.id] =
            tables.addInline(parent != ids.end() ? parent->second : 0, call.name, file,
                             static_cast<std::uint32_t>(std::min<std::uint64_t>(call.line, 0xFFFFFFFFu)));
    }
    for (const RangeRow& r : rangeRows) {
        if (const auto id = ids.find(r.id); id != ids.end()) {
            tables.addInlineRange(r.start, r.length, id->second);
        }
    }
    return true;
}

namespace {

void appendFormat(std::string& out, const char* format, auto... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0) {
        out.append(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
    }
}

std::string tokenText(std::string_view text) {
    std::string token(text);
    for (char& c : token) {
        if (isBlank(c) || c == '\n') {
            c = '_';
        }
    }
    return token;
}

std::string lineText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return out;
}

} // namespace

std::string writeMapText(const SymbolTables& tables, std::string_view buildId, std::uint64_t codeStart,
                         std::uint64_t codeSize, std::int64_t compiled) {
    using ULL = unsigned long long;
    std::string out;
    out.reserve(64 + tables.procedureCount() * 120 + tables.lineCount() * 20);
    if (!buildId.empty()) {
        out += "Build ID: ";
        out += buildId;
        out += "\r\n";
    }
    if (compiled > 0) {
        out += "Compiled: " + std::to_string(compiled) + "\r\n";
    }
    out += "\r\n Start         Length     Name                   Class\r\n";
    appendFormat(out, " 0001:%016llX %016llXH .text                   CODE\r\n", ULL(codeStart),
                 ULL(codeSize));

    out += "\r\n\r\nDetailed map of segments\r\n\r\n";
    for (const auto& unit : tables.units()) {
        appendFormat(out, " 0001:%08llX %08llX C=CODE     S=.text    G=(none)   M=", ULL(unit.start),
                     ULL(unit.end - unit.start));
        out += tokenText(tables.text(unit.name));
        out += " ACBP=A9\r\n";
    }

    out += "\r\n\r\n  Address         Publics by Value\r\n\r\n";
    for (const auto& p : tables.procedures()) {
        appendFormat(out, " 0001:%08llX       ", ULL(p.start));
        out += lineText(tables.text(p.name));
        out += "\r\n";
    }

    // One block per source file, in file order (the inlined calls refer to them by
    // number), each with its lines in address order.
    const auto& files = tables.files();
    std::vector<std::vector<const SymbolTables::Line*>> byFile(files.size());
    for (const auto& l : tables.lines()) {
        byFile[l.file].push_back(&l);
    }
    for (std::size_t f = 1; f < files.size(); ++f) {
        out += "\r\nLine numbers for ";
        out += lineText(tables.text(files[f].unit));
        out += "(";
        out += lineText(tables.text(files[f].path));
        out += ") segment .text\r\n\r\n";
        std::size_t column = 0;
        for (const SymbolTables::Line* l : byFile[f]) {
            appendFormat(out, "%6u 0001:%08llX", unsigned(l->line), ULL(l->offset));
            if (++column == 4) {
                out += "\r\n";
                column = 0;
            }
        }
        if (column != 0) {
            out += "\r\n";
        }
    }

    if (!tables.inlines().empty()) {
        out += "\r\nInlined calls\r\n\r\n";
        std::uint32_t id = 0;
        for (const auto& call : tables.inlines()) {
            appendFormat(out, " %u %u %u %u ", unsigned(++id), unsigned(call.parent), unsigned(call.callFile),
                         unsigned(call.callLine));
            out += lineText(tables.text(call.name));
            out += "\r\n";
        }
        out += "\r\nInlined ranges\r\n\r\n";
        for (const auto& r : tables.inlineRanges()) {
            appendFormat(out, " 0001:%08llX %08llX %u\r\n", ULL(r.start), ULL(r.end - r.start),
                         unsigned(r.id));
        }
    }
    out += "\r\nEnd of map\r\n";
    return out;
}

} // namespace hj::capture
