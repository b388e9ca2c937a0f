/*
 * Reads, edits and writes a text log of crash reports in which each stored report ends in three CR
 * LF pairs and one more pair separates it from the next. Pure text routines split log bytes into
 * reports, bring a report into stored form, and find or rewrite numbered rows "  g.n label:
 * value", whose multi-line values LogItem::encodeValue encodes and decodeValue decodes. Section
 * routines locate framed tables (a title ending in ":", an underline, then "-" and "|" lines) and
 * cut a report into its general rows, tables, assembler and CPU parts. LogItem builds grouped rows
 * and GetText aligns them. LogFile takes a lock file before reading, keeps the reports in memory
 * and saves them atomically, and CheckDuplicateReport uses it to find a repeated report and raise
 * its count.
 */
#include "reports/ReportLog.h"

#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"
#include "files/AtomicSave.h"
#include "files/RegularFile.h"
#include "reports/TextLines.h"
#include "reports/TextRoutines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hj::reports {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Three CR LF pairs end a stored report and four split reports, so storedReportText keeps every
// run inside a report below four.
constexpr std::string_view kReportEnd = "\r\n\r\n\r\n";
constexpr std::string_view kSeparator = "\r\n\r\n\r\n\r\n";
// A rule line followed by a frame line starting with "|"; splitLogReports keeps only pieces that
// contain it.
constexpr std::string_view kFrame = "-\r\n|";

// Takes the group's and others' bits off an open file of ours.
void keepPrivate(int fd) {
    struct stat st {};
    // The mask 07700 keeps the special bits and the owner's bits, so 0644 becomes 0600; fchmod
    // runs only when a group or other bit is set, and a failing fstat leaves the mode as it is.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        ::fchmod(fd, st.st_mode & 07700);
    }
}

bool startsWith(std::string_view s, std::string_view p) {
    // substr clamps its length, so a text shorter than the prefix simply compares unequal.
    return s.substr(0, p.size()) == p;
}

bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string stripLeadingLineBreaks(std::string_view text) {
    // Only whole CR LF pairs are removed; a lone LF stays, which is why callers normalise line
    // ends first.
    while (startsWith(text, kCrLf)) {
        text.remove_prefix(2);
    }
    return std::string(text);
}

// Where a numbered row's value lies: from `valueStart` to `end` (before the line break
// that ends the row); `lineStart` is the start of the row's line.
struct RowExtent {
    std::size_t lineStart = 0;
    // numberStart is where the row id begins, two blanks after lineStart; setReportFieldValue
    // measures the id-and-label width from it.
    std::size_t numberStart = 0;
    std::size_t valueStart = 0;
    std::size_t end = 0;
};

// A continuation line is indented to the value column, so its fourth character is a blank, while a
// row line "  2.8 ..." has "." or a second group digit there.
bool isNextRowLine(std::string_view rest) {
    // Two blanks and a non-blank fourth character: the next numbered row.
    return rest.size() >= 4 && rest[0] == ' ' && rest[1] == ' ' && rest[3] != ' ';
}

bool findRow(std::string_view report, std::string_view id, RowExtent& row) {
    if (id.empty()) {
        return false;
    }
    // The leading CR LF means a row on the report's very first line is never found; the trailing
    // blank keeps "2.1" from matching "2.10".
    const std::string key = "\r\n  " + std::string(id) + " ";
    const std::size_t at = report.find(key);
    if (at == std::string_view::npos) {
        return false;
    }
    row.lineStart = at + 2;
    row.numberStart = at + 4;
    const std::size_t lineEnd = report.find(kCrLf, row.lineStart);
    // The ": " must lie on the row's own line; on a last line without a break, any later ": "
    // counts.
    const std::size_t colon = report.find(": ", row.lineStart);
    if (colon == std::string_view::npos || (lineEnd != std::string_view::npos && colon > lineEnd)) {
        return false;
    }
    row.valueStart = colon + 2;
    // The value extends over continuation lines until the text ends, an empty line follows or the
    // next numbered row begins; e.g. "  2.7 Id: a", then "         b", then "  2.8 ..." gives the
    // value "a", CR LF, "         b".
    std::size_t end = lineEnd;
    while (end != std::string_view::npos) {
        const std::string_view rest = report.substr(end + 2);
        if (rest.empty() || startsWith(rest, kCrLf) || isNextRowLine(rest)) {
            break;
        }
        const std::size_t next = report.find(kCrLf, end + 2);
        if (next == std::string_view::npos) {
            end = report.size();
            break;
        }
        end = next;
    }
    // A row on the last line, without a line break, runs to the end of the report.
    row.end = end == std::string_view::npos ? report.size() : end;
    return true;
}

// A value as it stands in a row, indented for continuation lines at `column`.
std::string rowValueText(std::string_view value, std::size_t column) {
    const std::string encoded = LogItem::encodeValue(value);
    // encodeValue indents continuation lines by one blank; here they get `column` blanks so they
    // stand under the value's first line, e.g. 14 blanks for a value starting at column 14.
    return capture::ReplaceText(encoded, "\r\n ", "\r\n" + std::string(column, ' '));
}

// Undoes encodeValue: later lines lose their indent, "." becomes an empty line, ":_" turns back
// into ": ", and outer blanks and breaks are trimmed; e.g. "a:_b", "    .", "    c" gives "a: b",
// an empty line, "c".
std::string decodeValue(std::string_view stored) {
    std::string joined;
    bool first = true;
    for (std::string_view line : splitLines(stored)) {
        std::string_view part = first ? line : trimBlanks(line);
        if (!first) {
            joined += "\r\n";
        }
        joined += part == "." ? std::string_view() : part;
        first = false;
    }
    joined = capture::ReplaceText(joined, ":_", ": ");
    std::string_view t = joined;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\r' || t.front() == '\n' || t.front() == '\t')) {
        t.remove_prefix(1);
    }
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n' || t.back() == '\t')) {
        t.remove_suffix(1);
    }
    return std::string(t);
}

std::size_t columnOf(std::string_view report, std::size_t position) {
    // Counts from just after the last LF before `position`; with no LF before it, the position
    // itself is the column.
    const std::size_t lineStart = report.rfind('\n', position);
    return lineStart == std::string_view::npos ? position : position - lineStart - 1;
}

} // namespace

// --- texts ---

std::string normaliseLineEnds(std::string_view text) {
    std::string out;
    // The extra 1/32 leaves room for the CRs added to LF-only text.
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += kCrLf;
            // A CR LF pair is copied once, but "\n\r" gives two pairs because each character
            // starts its own break; e.g. "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += kCrLf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string storedReportText(std::string_view text) {
    std::string t = stripLeadingLineBreaks(normaliseLineEnds(text));
    // Trailing breaks go before the scan so that no run at the end is cut, and exactly three pairs
    // are appended at the end.
    while (endsWith(t, kCrLf)) {
        t.resize(t.size() - 2);
    }
    // Four line breaks in a row separate reports in the log.
    std::size_t at = 0;
    // Each run of four or more pairs is replaced by three; e.g. "x", five pairs, "y" becomes "x",
    // three pairs, "y". The scan resumes after the replacement so those three pairs are not
    // matched again.
    while ((at = t.find(kSeparator, at)) != std::string::npos) {
        std::size_t end = at + kSeparator.size();
        while (startsWith(std::string_view(t).substr(end), kCrLf)) {
            end += 2;
        }
        t.replace(at, end - at, kReportEnd);
        at += kReportEnd.size();
    }
    return t + std::string(kReportEnd);
}

std::vector<std::string> splitLogReports(std::string_view bytes) {
    std::vector<std::string> reports;
    // A UTF-8 byte order mark at the start is skipped.
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    // Fewer bytes than one separator cannot hold a report.
    if (bytes.size() < kSeparator.size()) {
        return reports;
    }
    std::string text = normaliseLineEnds(bytes);
    // A separator is added when missing so the last report is cut like the others.
    if (!endsWith(text, kSeparator)) {
        text += kSeparator;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t found = text.find(kSeparator, start);
        if (found == std::string::npos) {
            break;
        }
        // found + 6 keeps the first three pairs of the separator as the report's ending; an extra
        // leading pair left by a longer run is stripped from the next piece.
        std::string piece = stripLeadingLineBreaks(std::string_view(text).substr(start, found + 6 - start));
        // Pieces without a table frame, such as empty ones between extra breaks, are dropped.
        if (piece.find(kFrame) != std::string::npos) {
            reports.push_back(std::move(piece));
        }
        start = found + kSeparator.size();
    }
    return reports;
}

std::string joinLogReports(const std::vector<std::string>& reports) {
    std::string text;
    for (const auto& r : reports) {
        // Each stored report ends in three pairs, so the CR LF after it completes the four-pair
        // separator.
        text += r;
        text += kCrLf;
    }
    // The final CR LF is dropped when the pair ten bytes from the end is CR LF too; a report
    // ending in text and then three pairs keeps the full four-pair tail.
    if (text.size() >= 10 && text.compare(text.size() - 10, 2, kCrLf) == 0) {
        text.resize(text.size() - 2);
    }
    return text;
}

std::string reportVersion(std::string_view report) {
    // The first line ends at the first CR or LF; a first line of ten bytes or fewer gives an empty
    // version.
    const std::size_t end = report.find_first_of("\r\n");
    const std::string_view first = report.substr(0, end);
    return first.size() > 10 ? std::string(first.substr(10)) : std::string();
}

std::string reportFieldValue(std::string_view report, std::string_view id) {
    RowExtent row;
    if (!findRow(report, id, row)) {
        return {};
    }
    return decodeValue(report.substr(row.valueStart, row.end - row.valueStart));
}

bool setReportFieldValue(std::string& report, std::string_view id, std::string_view value,
                         std::string_view label) {
    RowExtent row;
    // An existing row keeps its place; only its value range is replaced, with continuation lines
    // indented to the value's current column.
    if (findRow(report, id, row)) {
        report.replace(row.valueStart, row.end - row.valueStart,
                       rowValueText(value, columnOf(report, row.valueStart)));
        // When the replaced range ran to the end of the report, the three-pair ending is gone and
        // one CR LF is appended.
        if (!endsWith(report, kReportEnd)) {
            report += kCrLf;
        }
        return true;
    }
    // The group is the id before its ".", e.g. "2" for "2.8"; rows 2.1 to 2.19 are tried and the
    // highest-numbered one found becomes the anchor.
    const std::string_view group = id.substr(0, id.find('.'));
    RowExtent last;
    bool found = false;
    for (int n = 1; n <= 19; ++n) {
        RowExtent candidate;
        if (findRow(report, std::string(group) + "." + std::to_string(n), candidate)) {
            last = candidate;
            found = true;
        }
    }
    if (!found) {
        return false;
    }
    // width spans the anchor's id, blank and padded label up to its ": "; e.g. "2.7 Exception ID"
    // gives 16, so for id "2.8" the label is padded to 16 - 3 - 1 = 12 and, with label "Count",
    // the value column is 2 + 3 + 1 + 12 + 2 = 20.
    const std::size_t width = last.valueStart - 2 - last.numberStart;
    const std::size_t labelWidth = width > id.size() + 1 ? width - id.size() - 1 : 0;
    const std::size_t valueColumn = 2 + id.size() + 1 + std::max(labelWidth, displayWidth(label)) + 2;
    const std::string line = "  " + std::string(id) + " " + PadRight(label, labelWidth) + ": " +
                             rowValueText(value, valueColumn) + "\r\n";
    // The new line goes right after the anchor's line break, or at the end when the anchor has
    // none.
    const std::size_t insertAt = last.end + 2 <= report.size() ? last.end + 2 : report.size();
    report.insert(insertAt, line);
    return true;
}

// --- sections ---

namespace {

// A table of a report: its title line, then the underline, then a frame of "-" and "|"
// lines up to `end` (line indices).
struct Table {
    // title is the index of the title line; end is one past the last frame line.
    std::size_t title;
    std::size_t end;
};

std::vector<Table> findTables(const std::vector<std::string_view>& all) {
    std::vector<Table> tables;
    // Starts at 2 because the title lies two lines and the underline one line above the frame's
    // first "-" line; e.g. "Call Stack:", "---", "---", "|a|", "---" give title 0 and end 5.
    for (std::size_t i = 2; i + 1 < all.size(); ++i) {
        if (startsWith(all[i], "-") && startsWith(all[i + 1], "|") && startsWith(all[i - 1], "-") &&
            !all[i - 2].empty() && all[i - 2].back() == ':') {
            std::size_t end = i;
            while (end < all.size() && (startsWith(all[end], "-") || startsWith(all[end], "|"))) {
                ++end;
            }
            tables.push_back({i - 2, end});
            // Scanning resumes past the frame so its lines are not read as a new table.
            i = end;
        }
    }
    return tables;
}

// The lines before the report's first table.
std::vector<std::string_view> linesBeforeTables(std::string_view report) {
    std::vector<std::string_view> all = splitLines(report);
    const std::vector<Table> tables = findTables(all);
    if (!tables.empty()) {
        // Cut at the title line, so rows inside tables never count as numbered rows.
        all.resize(tables.front().title);
    }
    return all;
}

} // namespace

int lastReportGroup(std::string_view report) {
    int group = 0;
    for (const std::string_view line : linesBeforeTables(report)) {
        // A numbered row: two blanks, the group, ".", the row, a blank.
        if (!startsWith(line, "  ") || line.size() < 6 || line[2] < '0' || line[2] > '9') {
            continue;
        }
        // The group must be one to four digits, so std::stoi stays within int; e.g. "  12.3 Name:
        // x" gives 12, and a report without rows gives 0.
        const std::size_t dot = line.find('.', 2);
        if (dot == std::string_view::npos ||
            line.substr(2, dot - 2).find_first_not_of("0123456789") != std::string_view::npos ||
            dot - 2 > 4) {
            continue;
        }
        group = std::max(group, std::stoi(std::string(line.substr(2, dot - 2))));
    }
    return group;
}

std::string insertReportSection(std::string_view report, std::string_view section) {
    const std::vector<std::string_view> all = splitLines(report);
    const std::vector<Table> tables = findTables(all);
    std::string out;
    if (!tables.empty()) {
        // The offset comes from the title view's pointer, so the lines must view `report` itself;
        // the section goes before the first table's title, followed by a blank line.
        const std::size_t at = static_cast<std::size_t>(all[tables.front().title].data() - report.data());
        out.append(report.substr(0, at));
        out.append(section);
        out.append("\r\n\r\n");
        out.append(report.substr(at));
        return out;
    }
    // No table: after the text, before the line breaks that end it.
    std::size_t end = report.size();
    // Example: "a\r\n\r\n\r\n" gives "a", a blank line and the section, then the three original
    // pairs, so the report keeps its ending.
    while (end >= 2 && report.substr(end - 2, 2) == kCrLf) {
        end -= 2;
    }
    out.append(report.substr(0, end));
    out.append("\r\n\r\n");
    out.append(section);
    out.append(report.substr(end));
    return out;
}

ReportSections splitReportSections(std::string_view report) {
    ReportSections s;
    const std::vector<std::string_view> all = splitLines(report);
    // Joins lines [from, to), each followed by CR LF, clamped to the line count.
    const auto joinRange = [&](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to && i < all.size(); ++i) {
            out += all[i];
            out += kCrLf;
        }
        return out;
    };
    const std::vector<Table> tables = findTables(all);
    std::size_t generalStart = 1;
    std::size_t generalEnd = tables.empty() ? all.size() : tables.front().title;
    while (generalStart < generalEnd && all[generalStart].empty()) {
        ++generalStart;
    }
    while (generalEnd > generalStart && all[generalEnd - 1].empty()) {
        --generalEnd;
    }
    s.general = joinRange(generalStart, generalEnd);
    // Versions are compared as strings, e.g. "6.0.24" >= "6.0".
    const bool six = reportVersion(report) >= "6.0";
    if (!tables.empty()) {
        // Tables are taken by position: the first is the call stack, the second the modules, the
        // third the processes, which only format 6.0 and later read.
        s.callStack = joinRange(tables[0].title, tables[0].end);
    }
    if (tables.size() > 1) {
        s.modules = joinRange(tables[1].title, tables[1].end);
    }
    if (tables.size() > 2 && six) {
        s.processes = joinRange(tables[2].title, tables[2].end);
    }
    // After the tables: the assembler listing, then the CPU part from its registers on.
    std::size_t after = tables.empty() ? all.size() : tables.back().end;
    std::size_t cpu = all.size();
    // The first line after the tables naming EAX: or RAX: marks the registers; cpu then backs up
    // over the non-blank lines above it to the start of that block. Without such a line the CPU
    // part stays empty and the assembler runs to the end.
    for (std::size_t i = after; i < all.size(); ++i) {
        if (all[i].find("EAX:") != std::string_view::npos || all[i].find("RAX:") != std::string_view::npos) {
            cpu = i;
            while (cpu > after && !all[cpu - 1].empty()) {
                --cpu; // back to the registers' title
            }
            break;
        }
    }
    while (after < cpu && all[after].empty()) {
        ++after;
    }
    // The assembler part is what lies between the tables and the CPU part, trimmed of blank lines;
    // formats before 6.0 leave it empty.
    if (six && after < cpu) {
        std::size_t end = cpu;
        while (end > after && all[end - 1].empty()) {
            --end;
        }
        s.assembler = joinRange(after, end);
    }
    if (cpu < all.size()) {
        std::size_t end = all.size();
        while (end > cpu && all[end - 1].empty()) {
            --end;
        }
        s.cpu = joinRange(cpu, end);
    }
    if (reportVersion(report) < "5.0") {
        // The request text of old formats: the block titled "Request:".
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            if (all[i] == "Request:") {
                // The line right after "Request:" is skipped, and the block runs to the next empty
                // line.
                std::size_t end = i + 2;
                while (end < all.size() && !all[end].empty()) {
                    ++end;
                }
                s.reproduce = joinRange(i + 2, end);
                if (s.reproduce.size() >= 2) {
                    s.reproduce.resize(s.reproduce.size() - 2); // no line break after the last line
                }
                break;
            }
        }
    }
    return s;
}

// --- LogItem ---

void LogItem::Clear() {
    m_text.clear();
    // The group restarts at the first group; AddTitle raises it before use, so LogItem(1) numbers
    // its first group's rows 2.1, 2.2 and so on.
    m_group = m_firstGroup;
    m_row = 0;
}

void LogItem::AddTitle(std::string_view title) {
    ++m_group;
    m_row = 0;
    if (!m_text.empty()) {
        m_text += "\r\n\r\n";
    }
    m_text += title;
    // The lone "-" line marks the title for GetText, which replaces it with a rule of the right
    // length.
    m_text += ":\r\n-";
}

std::string LogItem::encodeValue(std::string_view value) {
    const std::string normal = normaliseLineEnds(value);
    // A single line is returned as it stands after normalisation; a lone CR thus counts as a line
    // break.
    if (normal.find('\n') == std::string::npos) {
        return normal;
    }
    std::string escaped = capture::ReplaceText(normal, ": ", ":_");
    // A trailing break is dropped so no empty last line is added.
    if (endsWith(escaped, kCrLf)) {
        escaped.resize(escaped.size() - 2);
    }
    std::string out;
    bool first = true;
    for (std::string_view line : splitLines(escaped)) {
        std::string_view t = trimBlanks(line);
        if (!first) {
            out += "\r\n ";
        }
        // An empty line becomes "." because an empty line ends a row for findRow and for GetText;
        // e.g. "a: b\n\nc" gives "a:_b", " .", " c" joined by CR LF.
        out += t.empty() ? std::string_view(".") : t;
        first = false;
    }
    return out;
}

void LogItem::AddRow(std::string_view label, std::string_view value, bool write) {
    ++m_row;
    if (!write) {
        return;
    }
    // Rows are stored unaligned; GetText pads the labels later.
    m_text += "\r\n  " + std::to_string(m_group) + "." + std::to_string(m_row) + " " + std::string(label) +
              ": " + encodeValue(value);
}

std::string LogItem::GetText() const {
    const std::vector<std::string_view> all = splitLines(m_text);
    // Groups: a title, its rule, then rows and continuation lines up to an empty line.
    struct Group {
        std::string title;
        std::vector<std::string> rows;
    };
    std::vector<Group> groups;
    // A line followed by "-" and not starting with a blank is a title and its "-" is skipped;
    // empty lines are skipped; lines before any title form an untitled group.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].empty()) {
            continue;
        }
        if (i + 1 < all.size() && all[i + 1] == "-" && !startsWith(all[i], " ")) {
            groups.push_back({std::string(all[i]), {}});
            ++i;
            continue;
        }
        if (groups.empty()) {
            groups.push_back({});
        }
        groups.back().rows.emplace_back(all[i]);
    }
    std::string out;
    for (const Group& g : groups) {
        if (g.rows.empty()) {
            continue; // a title without rows goes
        }
        // The ": " of every row in the column of the longest label.
        std::size_t column = 0;
        // column is the widest "  g.n label" among row lines, by display width; e.g. "  2.1 Name"
        // (10) and "  2.10 Module" (13) give 13.
        for (const auto& row : g.rows) {
            const auto colon = row.find(": ");
            if (isNextRowLine(row) && colon != std::string::npos) {
                column = std::max(column, displayWidth(std::string_view(row).substr(0, colon)));
            }
        }
        std::vector<std::string> formatted;
        std::size_t longest = displayWidth(g.title);
        for (const auto& row : g.rows) {
            const auto colon = row.find(": ");
            std::string line;
            if (isNextRowLine(row) && colon != std::string::npos) {
                line = PadRight(std::string_view(row).substr(0, colon), column) + row.substr(colon);
            } else {
                // Continuation lines are re-indented to column + 2, the value column after ": ".
                line = std::string(column + 2, ' ') + std::string(trimBlanks(row));
            }
            longest = std::max(longest, displayWidth(line));
            formatted.push_back(std::move(line));
        }
        if (!out.empty()) {
            out += "\r\n\r\n";
        }
        if (!g.title.empty()) {
            // The rule is as long as the widest of the title and the formatted lines.
            out += g.title + "\r\n" + std::string(longest, '-');
        }
        for (std::size_t i = 0; i < formatted.size(); ++i) {
            // An untitled group has no title line, so its first row gets no line break before it.
            if (i > 0 || !g.title.empty()) {
                out += kCrLf;
            }
            out += formatted[i];
        }
    }
    return out;
}

// --- LogFile ---

LogFile::LogFile(std::string fileName, bool readOnly)
    : m_fileName(std::move(fileName)), m_readOnly(readOnly) {
    // Only a writable log locks; a failed lock leaves the object invalid with no reports read.
    if (!readOnly && !lock()) {
        m_valid = false;
        return;
    }
    std::string bytes;
    // A missing file leaves a valid empty log; any other read failure makes the object invalid so
    // Save refuses. The read is bounded by files::kListFileBound.
    if (!files::readWholeFile(m_fileName, bytes, &m_error, &m_missing, files::kListFileBound)) {
        if (m_missing) {
            m_error.clear();
        } else {
            m_valid = false;
        }
        return;
    }
    m_reports = splitLogReports(bytes);
}

LogFile::~LogFile() {
    // Closing the descriptor releases the flock; the lock file itself stays on disk.
    if (m_lockFd >= 0) {
        ::close(m_lockFd); // releases the lock
    }
}

bool LogFile::lock() {
    // A log folder that does not exist yet is made, for the owner only.
    const std::size_t slash = m_fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_fileName.substr(0, slash);
    if (!folder.empty() && !capture::DirectoryExists(folder) &&
        !capture::ForceFolders(folder, capture::TrapModuleOptions::kLogFolderMode)) {
        m_error = "无法建立日志文件夹 " + folder + "（" + std::strerror(errno) + "）";
        return false;
    }
    const std::string lockName = m_fileName + ".lock";
    // O_CREAT applies the mode only to a new file; keepPrivate then strips group and other bits
    // from one that already existed. When locking fails after the open, m_lockFd stays set and the
    // destructor closes it.
    m_lockFd =
        ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, capture::TrapModuleOptions::kLogFileMode);
    if (m_lockFd < 0) {
        m_error = "无法打开日志文件的锁 " + lockName + "（" + std::strerror(errno) + "）";
        return false;
    }
    keepPrivate(m_lockFd);
    // Another process saving the same log holds it for a moment; a holder that does not
    // let go is not waited for without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The non-blocking attempt is retried every 20 ms, so the 10-second deadline allows about 500
    // tries; EWOULDBLOCK and EINTR retry, any other errno fails at once.
    while (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = "无法锁定日志文件 " + m_fileName + "（" + std::strerror(errno) + "）";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = "日志文件 " + m_fileName + " 正被另一个程序使用";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string LogFile::GetText() const {
    std::string text;
    // Unlike joinLogReports, the tail is never trimmed.
    for (const auto& r : m_reports) {
        text += r;
        text += kCrLf;
    }
    return text;
}

void LogFile::AddReport(std::string_view text, int maxReports) {
    // Negative limits, kKeepAllReports among them, keep everything. Otherwise the oldest go until
    // one slot is free: with 5 stored and a limit of 5, one goes; a limit of 0 empties the log,
    // which then holds just the new report.
    if (maxReports != kKeepAllReports && maxReports >= 0 && GetCount() >= maxReports) {
        const std::size_t drop = static_cast<std::size_t>(GetCount() - maxReports + 1);
        m_reports.erase(m_reports.begin(),
                        m_reports.begin() + static_cast<std::ptrdiff_t>(std::min(drop, m_reports.size())));
    }
    // The stored form cannot contain four pairs, so the report splits back out as one piece when
    // the log is read again.
    m_reports.push_back(storedReportText(text));
}

void LogFile::ReplaceReport(int index, std::string_view text) {
    // An index out of range is ignored.
    if (index >= 0 && index < GetCount()) {
        m_reports[static_cast<std::size_t>(index)] = storedReportText(text);
    }
}

bool LogFile::Save() {
    // An invalid log is never written, so a file that could not be read is not replaced by the
    // reports held here.
    if (!m_valid) {
        return false;
    }
    if (m_readOnly) {
        m_error = "日志文件 " + m_fileName + " 是只读打开的";
        return false;
    }
    // A log an older version left readable to others becomes the owner's alone first: the
    // save keeps the file's permission bits.
    const int fd = files::openRegularFile(m_fileName.c_str(), O_NOFOLLOW);
    // When no file exists yet (fd < 0), this step is skipped.
    if (fd >= 0) {
        keepPrivate(fd);
        ::close(fd);
    }
    return files::saveFileAtomically(m_fileName, joinLogReports(m_reports), &m_error,
                                     capture::TrapModuleOptions::kLogFileMode);
}

int LogFile::FindReport(const std::vector<std::pair<std::string, std::string>>& rows) const {
    int result = -1;
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
        // An empty rows list matches no report; a later match overrides an earlier one, so the
        // newest matching report wins.
        bool all = !rows.empty();
        for (const auto& [id, value] : rows) {
            // A row a report lacks holds the empty value.
            if (reportFieldValue(m_reports[i], id) != value) {
                all = false;
                break;
            }
        }
        if (all) {
            result = static_cast<int>(i);
        }
    }
    return result;
}

std::string LogFile::GetFieldValue(std::string_view id, int index) const {
    // An index out of range gives the empty string, as a missing row does.
    if (index < 0 || index >= GetCount()) {
        return {};
    }
    return reportFieldValue(m_reports[static_cast<std::size_t>(index)], id);
}

void LogFile::SetFieldValue(std::string_view id, std::string_view value, int index, std::string_view label) {
    if (index < 0 || index >= GetCount()) {
        return;
    }
    // The result of setReportFieldValue is dropped: a row that can be neither found nor added
    // leaves the report unchanged.
    setReportFieldValue(m_reports[static_cast<std::size_t>(index)], id, value, label);
}

bool LogFile::SaveXMLToFile(const std::string& fileName, std::string* error) const {
    // Writes another file; neither validity nor read-only mode is checked, and m_password is
    // passed to reportsToXml.
    return files::saveFileAtomically(fileName, reportsToXml(m_reports, m_password), error,
                                     capture::TrapModuleOptions::kLogFileMode);
}

DuplicateCheck CheckDuplicateReport(const std::string& logFileName, std::string_view report,
                                    bool raiseCount) {
    DuplicateCheck result;
    const std::string id = reportFieldValue(report, kExceptionIdRow);
    // Without an exception id the report is not a duplicate and the log is not opened.
    if (id.empty()) {
        return result;
    }
    // Opened writable, so the lock covers the search, the count change and the save, and is
    // released when `log` goes out of scope.
    LogFile log(logFileName, false);
    if (!log.isValid()) {
        result.ok = false;
        result.error = log.errorString();
        return result;
    }
    const int found =
        log.FindReport({{std::string(kExceptionIdRow), id},
                        {std::string(kModuleNameRow), reportFieldValue(report, kModuleNameRow)},
                        {std::string(kExceptionTypeRow), reportFieldValue(report, kExceptionTypeRow)}});
    result.duplicate = found >= 0;
    if (result.duplicate && raiseCount) {
        const std::string countText = log.GetFieldValue(kCountRow, found);
        long count = 1;
        char* end = nullptr;
        errno = 0;
        // The whole text must be a decimal number of at least 1, otherwise it counts as 1; so "3"
        // becomes "4" and an empty or garbled count becomes "2".
        const long parsed = std::strtol(countText.c_str(), &end, 10);
        if (!countText.empty() && end != nullptr && *end == '\0' && errno == 0 && parsed >= 1) {
            count = parsed;
        }
        // When row 2.8 is missing, it is added after the last row of group 2 with the label
        // "Count".
        log.SetFieldValue(kCountRow, std::to_string(count + 1), found, kCountLabel);
        if (!log.Save()) {
            result.ok = false;
            result.error = log.errorString();
        }
    }
    return result;
}

std::vector<std::string> reportTableCells(std::string_view line) {
    std::vector<std::string> out;
    // Only lines starting with "|" have cells.
    if (line.empty() || line.front() != '|') {
        return out;
    }
    std::size_t start = 1;
    // Each cell ends at the next bar and text after the last bar is ignored, so "|a| b |c|" gives
    // "a", "b", "c" and "|a" gives none.
    while (start <= line.size()) {
        const std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            break;
        }
        out.emplace_back(trimBlanks(line.substr(start, bar - start)));
        start = bar + 1;
    }
    return out;
}

std::vector<std::string_view> reportTableRows(std::string_view section) {
    std::vector<std::string_view> all = splitLines(section);
    std::vector<std::string_view> rows;
    // Title and underline come before the frame.
    std::size_t frame = 0;
    // The frame is the first "-" line followed by a "|" line; the title's underline is passed over
    // because another "-" line follows it. Without a frame there are no rows.
    while (frame < all.size() && !(all[frame].size() > 0 && all[frame][0] == '-' && frame + 1 < all.size() &&
                                   !all[frame + 1].empty() && all[frame + 1][0] == '|')) {
        ++frame;
    }
    // Skips the frame's first line and the two lines after it, stops before the last line (the
    // closing frame), and skips "|-" separator lines; e.g. "---", "|h|", "|--", "|a|", "---"
    // yields "|a|".
    for (std::size_t i = frame + 3; i + 1 < all.size(); ++i) {
        if (all[i].substr(0, 2) == "|-") {
            continue;
        }
        rows.push_back(all[i]);
    }
    return rows;
}

} // namespace hj::reports
