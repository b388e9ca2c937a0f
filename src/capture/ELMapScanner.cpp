#include "capture/ELMapScanner.h"

#include "capture/ProcedureName.h"

#include <algorithm>
#include <cstdio>
#include <map>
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
            } else if (kind.opens == Section::Lines) {
                const auto [unit, file] = lineBlockNames(line);
                blockFiles.push_back(tables.addFile(unit, file));
            }
            if (kind.opens != Section::None && kind.opens != Section::Ignored &&
                kind.opens != Section::InlineCalls && kind.opens != Section::InlineRanges) {
                facts.sawHeading = true;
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

    // Code offsets: each code segment's start relative to the first one's.
    std::map<std::uint64_t, std::uint64_t> codeBase; // segment number -> offset of its start
    const RawSegment* first = nullptr;
    std::uint64_t codeEnd = 0;
    for (const RawSegment& s : segments) {
        if (s.code && (first == nullptr || s.start < first->start)) {
            first = &s;
        }
    }
    if (first == nullptr && segments.empty()) {
        codeBase[1] = 0;
    }
    for (const RawSegment& s : segments) {
        if (s.code && first != nullptr && !codeBase.count(s.number)) {
            codeBase[s.number] = s.start - first->start;
            codeEnd = std::max(codeEnd, s.start - first->start + s.length);
        }
    }
    const auto toCode = [&codeBase](std::uint64_t segment, std::uint64_t offset, std::uint64_t& out) {
        const auto it = codeBase.find(segment);
        if (it == codeBase.end() || it->second + offset < offset) {
            return false;
        }
        out = it->second + offset;
        return true;
    };
    tables.setCodeSize(codeEnd);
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
        std::uint64_t segment, offset, length, code;
        bool read = false;
        switch (section) {
        case Section::Segments:
            if (c.pair(segment, offset) && c.hex(length)) {
                read = !c.word().empty() && !c.word().empty(); // name and class
            }
            break;
        case Section::Detailed:
            if (c.pair(segment, offset) && c.hex(length) && c.seek("M=")) {
                units.push_back({segment, offset, length, c.token()});
                read = true;
            }
            break;
        case Section::Publics:
            if (c.pair(segment, offset)) {
                const std::string_view name = c.rest();
                if (!name.empty()) {
                    publics.push_back({segment, offset, name});
                }
                read = true;
            }
            break;
        case Section::Lines: {
            std::uint64_t number;
            read = true;
            while (!c.atEnd()) {
                if (!c.decimal(number) || !c.pair(segment, offset)) {
                    read = false;
                    break;
                }
                if (number <= 0xFFFFFFFFu && toCode(segment, offset, code)) {
                    tables.addLine(code, static_cast<std::uint32_t>(number),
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
                if (id <= calls && toCode(segment, offset, code)) {
                    tables.addInlineRange(code, length, static_cast<std::uint32_t>(id));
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

    std::uint64_t code;
    for (const RawRange& u : units) {
        if (toCode(u.segment, u.offset, code)) {
            tables.addUnit(code, u.length, u.name);
        }
    }
    // Names are cleaned against the unit that holds them: the units are put in order
    // first so that each public finds its own.
    std::vector<std::pair<std::uint64_t, std::string_view>> unitStarts;
    for (const RawRange& u : units) {
        if (toCode(u.segment, u.offset, code)) {
            unitStarts.emplace_back(code, u.name);
        }
    }
    std::sort(unitStarts.begin(), unitStarts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const RawPublic& p : publics) {
        if (!toCode(p.segment, p.offset, code)) {
            continue;
        }
        const auto it =
            std::upper_bound(unitStarts.begin(), unitStarts.end(), code,
                             [](std::uint64_t value, const auto& unit) { return value < unit.first; });
        const std::string_view unit = it == unitStarts.begin() ? std::string_view() : (it - 1)->second;
        tables.addProcedure(code, 0, cleanMapSymbolName(p.name, unit));
    }
    tables.finish();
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
