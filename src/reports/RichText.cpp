/*
 * Turns the plain report text of each dialog tab into lines of coloured runs, and writes those
 * runs out as RTF or HTML. Each colour function splits its text with splitLines and tries line
 * classifiers in a fixed order, falling back to one black run. commonLine handles headings and
 * rules for all three tabs. The RichLine vectors carry no output format, so richTextToRtf and
 * richTextToHtml render the same lines. The RTF colour table and the array in appendHtmlColour are
 * both indexed by the RichColour numbers, so their order must follow the enum.
 */
#include "reports/RichText.h"

#include "reports/TextLines.h"
#include "reports/TextRoutines.h"

namespace hj::reports {

namespace {

bool isHeading(std::string_view line) {
    // A heading ends in ':' and starts with no blank, so "Registers:" counts while an indented "
    // 1.2 Label :" does not.
    return !line.empty() && line.back() == ':' && line.front() != ' ';
}

bool isRule(std::string_view line) {
    // Any line whose first character is '-' counts as a rule, whatever follows it.
    return !line.empty() && line.front() == '-';
}

// Wraps a whole line as a single run, the form used for every line that no finer classifier
// splits.
RichLine one(std::string_view text, RichColour colour, bool bold = false) {
    return RichLine{RichRun{std::string(text), colour, bold}};
}

// Headings and rules shared by every tab; false when the line is neither.
bool commonLine(std::string_view line, std::vector<RichLine>& out) {
    // Headings are tested before rules, so a line such as "-x:" is coloured as a heading.
    if (isHeading(line)) {
        out.push_back(one(line, RichColour::DarkGrey, true));
        return true;
    }
    if (isRule(line)) {
        out.push_back(one(line, RichColour::DarkGrey));
        return true;
    }
    return false;
}

// "  1.2 Label : value": the number, the label with its padding, and ": value".
bool numberedRow(std::string_view line, RichLine& row) {
    // Needs two leading blanks and a digit in the third position; shorter lines and other indents
    // fall through to the next classifier.
    if (line.size() < 4 || line[0] != ' ' || line[1] != ' ' || line[2] < '0' || line[2] > '9') {
        return false;
    }
    // Traced on "  1.2 Label : value": blank is 5 and colon is 12, giving the runs "  1.2" dark
    // red, " Label " black and ": value" blue.
    const auto blank = line.find(' ', 2);
    const auto colon = line.find(": ", 2);
    // Rejects lines where the ": " comes before the blank that ends the number, such as "  12: x".
    if (blank == std::string_view::npos || colon == std::string_view::npos || colon < blank) {
        return false;
    }
    row.push_back({std::string(line.substr(0, blank)), RichColour::DarkRed, false});
    row.push_back({std::string(line.substr(blank, colon - blank)), RichColour::Black, false});
    row.push_back({std::string(line.substr(colon)), RichColour::Blue, false});
    return true;
}

// Starts after the leading '|' and takes the text up to each next '|'. "|a|b|" gives {"a", "b"},
// and any text after the last bar is dropped.
std::vector<std::string_view> cells(std::string_view line) {
    std::vector<std::string_view> list;
    std::size_t start = 1;
    while (start < line.size()) {
        const auto bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            break;
        }
        list.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    return list;
}

// "NAME: value" pairs separated by blanks (register lines), or "address: value" pairs
// followed by bytes and characters (stack and memory-dump lines).
bool colonPairs(std::string_view line, RichLine& row) {
    // The first ": " may not open the line, and indented lines are refused, so numbered rows and
    // other indented text stay with other classifiers. Nothing is pushed before this check, so a
    // false result leaves row empty.
    const auto firstColon = line.find(": ");
    if (firstColon == std::string_view::npos || firstColon == 0 || line.front() == ' ') {
        return false;
    }
    std::size_t at = 0;
    int pair = 0;
    while (at < line.size()) {
        const auto colon = line.find(": ", at);
        if (colon == std::string_view::npos) {
            break;
        }
        const auto valueStart = colon + 2;
        // A value ends at three blanks. The pair is the last one when no such gap follows, or when
        // no further ": " follows the gap.
        auto valueEnd = line.find("   ", valueStart);
        const bool last =
            valueEnd == std::string_view::npos || line.find(": ", valueEnd) == std::string_view::npos;
        // Traced on "EAX: 00000001   EBX: 00000002": the first pass gives "EAX: " blue and
        // "00000001   " black, with at = 16. The second pass finds no gap, so "EBX: " blue and
        // "00000002" black end the line.
        row.push_back({std::string(line.substr(at, valueStart - at)), RichColour::Blue, false});
        if (last) {
            // Stack and memory-dump line: 16 bytes in hex, then their characters.
            std::string_view rest = line.substr(valueStart);
            const std::size_t hexWidth = 16 * 3;
            // The hex-and-characters split happens only when the final pair is the second on the
            // line and more than 48 characters follow its ": ". Otherwise the remainder stays one
            // black run.
            if (pair == 1 && rest.size() > hexWidth) {
                row.push_back({std::string(rest.substr(0, hexWidth)), RichColour::Black, false});
                row.push_back({std::string(rest.substr(hexWidth)), RichColour::DarkRed, false});
            } else {
                row.push_back({std::string(rest), RichColour::Black, false});
            }
            return true;
        }
        row.push_back(
            {std::string(line.substr(valueStart, valueEnd - valueStart)), RichColour::Black, false});
        // Moves the padding blanks into the value run, so the next name run starts exactly at the
        // name.
        while (valueEnd < line.size() && line[valueEnd] == ' ') {
            row.back().text += ' ';
            ++valueEnd;
        }
        at = valueEnd;
        ++pair;
    }
    return !row.empty();
}

void appendHtmlColour(std::string& out, RichColour colour) {
    // Indexed by the RichColour number, so the entries must keep the enum's order.
    static const char* const colours[] = {"#000000", "#006464", "#000000", "#282828",
                                          "#0000a0", "#a00000", "#505050", "#006400"};
    out += colours[static_cast<int>(colour)];
}

} // namespace

std::vector<RichLine> colourGeneralText(std::string_view text) {
    std::vector<RichLine> out;
    bool first = true;
    for (std::string_view line : splitLines(text)) {
        RichLine row;
        // The first line is always the title, even when it would also match a heading or a
        // numbered row.
        if (first) {
            out.push_back(one(line, RichColour::Teal, true));
        } else if (commonLine(line, out)) {
        } else if (numberedRow(line, row)) {
            out.push_back(std::move(row));
        } else {
            out.push_back(one(line, RichColour::Black));
        }
        first = false;
    }
    return out;
}

std::vector<RichLine> colourCallStackText(std::string_view text) {
    std::vector<RichLine> out;
    bool headsNext = false; // the first table row after a title holds the column heads
    for (std::string_view line : splitLines(text)) {
        // Set before commonLine consumes the title. It stays set across rules and plain lines
        // until the next table row takes the heads colouring.
        if (isHeading(line)) {
            headsNext = true;
        }
        if (commonLine(line, out)) {
            continue;
        }
        // Lines that are not table rows are single runs: "|-" separators and a lone "|" are dark
        // grey, and everything else is black.
        if (line.size() < 2 || line[0] != '|' || line[1] == '-') {
            out.push_back(
                one(line, line.empty() || line[0] != '|' ? RichColour::Black : RichColour::DarkGrey));
            continue;
        }
        const auto list = cells(line);
        RichLine row;
        // Each cell is preceded by a dark-grey bar and the row gets a closing bar, so the cell
        // text and its padding are kept as they were.
        for (std::size_t i = 0; i < list.size(); ++i) {
            row.push_back({"|", RichColour::DarkGrey, false});
            RichColour colour = RichColour::Green;
            bool bold = false;
            if (headsNext) {
                colour = RichColour::Black;
                bold = true;
            } else if (list.size() < 6) {
                colour = RichColour::Grey;
            } else if (i == 0) {
                colour = RichColour::DarkRed;
            } else if (i <= 2) {
                colour = RichColour::Blue;
                bold = true;
            }
            row.push_back({std::string(list[i]), colour, bold});
        }
        row.push_back({"|", RichColour::DarkGrey, false});
        out.push_back(std::move(row));
        headsNext = false;
    }
    return out;
}

std::vector<RichLine> colourCpuText(std::string_view text) {
    std::vector<RichLine> out;
    for (std::string_view line : splitLines(text)) {
        if (commonLine(line, out)) {
            continue;
        }
        RichLine row;
        // Both positions are found before classification because the assembler branch and the
        // fallback both use them.
        const auto semicolon = line.find(';');
        const auto twoBlanks = line.find("  ");
        // colonPairs runs first, so any line with a name-and-value pair is taken as registers or a
        // dump before the assembler rule is tried.
        if (colonPairs(line, row)) {
            out.push_back(std::move(row));
        } else if (twoBlanks != std::string_view::npos && twoBlanks > 0 && line.front() != ' ') {
            // Assembler line: address, two blanks, instruction, "; " comment.
            row.push_back({std::string(line.substr(0, twoBlanks)), RichColour::Blue, false});
            // Traced on "00401000  mov eax, 1 ; load": twoBlanks is 8 and semicolon is 21, giving
            // "00401000" blue, "  mov eax, 1 " black and "; load" grey.
            const std::size_t end = semicolon == std::string_view::npos ? line.size() : semicolon;
            // A semicolon before the two blanks yields an empty middle run and no comment run,
            // instead of a negative length.
            row.push_back({std::string(line.substr(twoBlanks, end > twoBlanks ? end - twoBlanks : 0)),
                           RichColour::Black, false});
            if (semicolon != std::string_view::npos && semicolon >= twoBlanks) {
                row.push_back({std::string(line.substr(semicolon)), RichColour::Grey, false});
            }
            out.push_back(std::move(row));
        } else {
            // Lines that start with ';' are whole-line comments and are grey; other leftover lines
            // are black.
            out.push_back(one(line, semicolon == 0 ? RichColour::Grey : RichColour::Black));
        }
    }
    return out;
}

// The header takes the charset and the escaped font name from the caller. Its colour table lists
// the RichColour numbers 1 to 7 in order after an empty default entry. \fs is in half-points, so
// pointSize 9 becomes \fs18.
std::string richTextToRtf(const std::vector<RichLine>& lines, int charset, std::string_view fontName,
                          int pointSize) {
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset" +
        std::to_string(charset) + " " + RtfEscape(fontName) +
        ";}}\r\n{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;"
        "\\red0\\green0\\blue160;\\red160\\green0\\blue0;\\red80\\green80\\blue80;\\red0\\green100\\blue0;}"
        "\r\n\\f0\\fs" +
        std::to_string(pointSize * 2) + "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const RichRun& run : lines[i]) {
            // The trailing space ends the control word, so the run text cannot merge into \b or
            // \b0.
            out += "\\cf" + std::to_string(static_cast<int>(run.colour)) + (run.bold ? "\\b " : "\\b0 ");
            out += RtfEscape(run.text);
        }
        // Resets bold before each paragraph break, so a bold last run does not carry into the next
        // line.
        out += "\\b0\\par\r\n";
    }
    return out + "}";
}

std::string richTextToHtml(const std::vector<RichLine>& lines) {
    std::string out = "<pre>";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const RichRun& run : lines[i]) {
            std::string text;
            // Only '&', '<' and '>' are replaced, which is enough because the text stands as
            // element content inside <pre>.
            for (char c : run.text) {
                text += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
            }
            out += "<span style=\"color:";
            appendHtmlColour(out, run.colour);
            out += run.bold ? ";font-weight:bold\">" : "\">";
            out += text + "</span>";
        }
        // Lines are joined with a newline, and none follows the last, so the <pre> block adds no
        // blank line at its end.
        out += i + 1 < lines.size() ? "\n" : "";
    }
    return out + "</pre>";
}

} // namespace hj::reports
