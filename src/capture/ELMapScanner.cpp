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
struct RawLine {
    std::uint64_t segment, offset, line;
    std::uint32_t block;
};
struct RawBlock {
    std::string_view unit, file;
};
struct RawCall {
    std::uint64_t id, parent, file, line;
    std::string_view name;
};
struct RawInlineRange {
    std::uint64_t segment, offset, length, id;
};

} // namespace

bool ELMapScanner::parse(std::string_view text, SymbolTables& tables, Facts& facts) {
    tables = SymbolTables();
    facts = Facts();
    if (text.size() > kMaxSize) {
        return false;
    }
    std::vector<RawSegment> segments;
    std::vector<RawRange> units;
    std::vector<RawPublic> publics;
    std::vector<RawLine> lines;
    std::vector<RawBlock> blocks;
    std::vector<RawCall> calls;
    std::vector<RawInlineRange> inlineRanges;

    Section section = Section::None;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;

        // Headings.
        if (startsWithWords(line, {"Build", "ID:"})) {
            Cursor c(line);
            c.word();
            c.word();
            const std::string_view id = c.word().substr(0, 128);
            facts.buildId.clear();
            for (char ch : id) {
                facts.buildId += static_cast<char>(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
            }
            continue;
        }
        if (startsWithWords(line, {"Compiled:"})) {
            Cursor c(line);
            c.word();
            const std::string_view digits = c.word().substr(0, 18);
            std::int64_t seconds = 0;
            bool valid = !digits.empty();
            for (char ch : digits) {
                valid = valid && ch >= '0' && ch <= '9';
                seconds = seconds * 10 + (ch - '0');
            }
            facts.compiled = valid ? seconds : 0;
            continue;
        }
        if (startsWithWords(line, {"Start", "Length", "Name", "Class"})) {
            section = Section::Segments;
            facts.sawHeading = true;
            continue;
        }
        if (startsWithWords(line, {"Detailed", "map", "of", "segments"})) {
            section = Section::Detailed;
            facts.sawHeading = true;
            continue;
        }
        if (startsWithWords(line, {"Address", "Publics", "by", "Name"}) ||
            startsWithWords(line, {"Address", "Publics", "by", "Value"})) {
            section = Section::Publics;
            facts.sawHeading = true;
            continue;
        }
        if (startsWithWords(line, {"Bound", "resource", "files"})) {
            section = Section::Ignored;
            continue;
        }
        if (startsWithWords(line, {"Line", "numbers", "for"})) {
            Cursor c(line);
            c.word();
            c.word();
            c.word();
            const std::string_view head = c.rest();
            const std::size_t open = head.find('(');
            const std::size_t close = open == std::string_view::npos ? open : head.find(')', open);
            RawBlock block;
            if (close != std::string_view::npos) {
                block.unit = head.substr(0, open);
                block.file = head.substr(open + 1, close - open - 1);
            } else {
                block.unit = Cursor(head).word();
            }
            blocks.push_back(block);
            section = Section::Lines;
            facts.sawHeading = true;
            continue;
        }
        if (startsWithWords(line, {"Inlined", "calls"})) {
            section = Section::InlineCalls;
            continue;
        }
        if (startsWithWords(line, {"Inlined", "ranges"})) {
            section = Section::InlineRanges;
            continue;
        }
        if (startsWithWords(line, {"Program", "entry", "point"})) {
            section = Section::None;
            continue;
        }
        if (startsWithWords(line, {"End", "of", "map"})) {
            facts.sawEnd = true;
            section = Section::None;
            continue;
        }

        // Rows.
        Cursor c(line);
        if (c.atEnd()) {
            continue;
        }
        std::uint64_t segment, offset, length;
        bool read = false;
        switch (section) {
        case Section::Segments:
            if (c.pair(segment, offset) && c.hex(length)) {
                read = !c.word().empty(); // name
                const std::string_view cls = c.word();
                read = read && !cls.empty();
                segments.push_back({segment, offset, length, cls == "CODE" || cls == "ICODE"});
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
                lines.push_back({segment, offset, number, static_cast<std::uint32_t>(blocks.size())});
            }
            break;
        }
        case Section::InlineCalls: {
            RawCall call;
            if (c.decimal(call.id) && c.decimal(call.parent) && c.decimal(call.file) &&
                c.decimal(call.line)) {
                call.name = c.rest();
                calls.push_back(call);
                read = true;
            }
            break;
        }
        case Section::InlineRanges: {
            RawInlineRange r;
            if (c.pair(r.segment, r.offset) && c.hex(r.length) && c.decimal(r.id)) {
                inlineRanges.push_back(r);
                read = c.atEnd();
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
    }
    if (!facts.sawHeading) {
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
    std::vector<std::uint32_t> blockFiles(blocks.size() + 1, 0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blockFiles[i + 1] = tables.addFile(blocks[i].unit, blocks[i].file);
    }
    for (const RawLine& l : lines) {
        if (l.line <= 0xFFFFFFFFu && toCode(l.segment, l.offset, code)) {
            tables.addLine(code, static_cast<std::uint32_t>(l.line), blockFiles[l.block]);
        }
    }
    // Inlined calls must come in order (id n is the n-th row) and name earlier parents.
    std::uint64_t expected = 1;
    for (const RawCall& call : calls) {
        if (call.id != expected) {
            break;
        }
        ++expected;
        const std::uint32_t file = call.file < blockFiles.size() ? blockFiles[call.file] : 0;
        tables.addInline(call.parent < call.id ? static_cast<std::uint32_t>(call.parent) : 0, call.name, file,
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(call.line, 0xFFFFFFFFu)));
    }
    for (const RawInlineRange& r : inlineRanges) {
        if (r.id < expected && toCode(r.segment, r.offset, code)) {
            tables.addInlineRange(code, r.length, static_cast<std::uint32_t>(r.id));
        }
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
