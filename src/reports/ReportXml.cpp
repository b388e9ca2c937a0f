// The XML form of stored reports (reportsToXml of ReportLog.h).
#include "capture/TrapCore.h"
#include "reports/ReportLog.h"
#include "reports/Scramble.h"
#include "reports/TextLines.h"
#include "reports/XmlBuilder.h"

#include <algorithm>

namespace hj::reports {

namespace {

void addGeneral(XmlItem& log, std::string_view general) {
    XmlItem& element = log.addChild("General");
    const std::vector<std::string_view> all = splitLines(general);
    XmlItem* group = nullptr;
    XmlItem* line = nullptr;
    std::string value;
    int groupNumber = 0;
    // Writes the open row's Value and closes the row; it does nothing when no row is open. It runs
    // before each new heading or row, on every empty line, and once after the loop, so
    // continuation lines gathered in `value` always reach their row.
    const auto finishLine = [&] {
        if (line == nullptr) {
            return;
        }
        // Any ":_" in the gathered value becomes ": " before the trimming below.
        std::string v = capture::ReplaceText(value, ":_", ": ");
        // A value's leading "." line and trailing "." go.
        if (v.substr(0, 3) == ".\r\n") {
            v.erase(0, 3);
        }
        // Worked example: ".\r\nfirst\r\n." loses its head at 261 to give "first\r\n.", then its
        // tail here to give "first". A value that is only "." becomes empty, because the erase
        // then starts at 0.
        if (!v.empty() && v.back() == '.' && (v.size() == 1 || v.substr(v.size() - 3) == "\r\n.")) {
            v.erase(v.size() >= 3 ? v.size() - 3 : 0);
        }
        line->addAttribute("Value", v);
        line = nullptr;
        value.clear();
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string_view text = all[i];
        if (text.empty()) {
            finishLine();
            continue;
        }
        // A group heading is a line that ends in ':', does not start with a blank, and has a next
        // line starting with '-' (its rule). For example, "Application:" followed by
        // "------------" opens a group labelled "Application".
        if (text.back() == ':' && text.front() != ' ' && i + 1 < all.size() && !all[i + 1].empty() &&
            all[i + 1][0] == '-') {
            finishLine();
            // The group keeps the number its rows carry: a group left out of the report
            // (a console program has no active controls) leaves its number unused.
            ++groupNumber;
            // The heading's first row sets the ID when it is numbered. For "  2.1 Start Date: ..."
            // the row text after the two blanks is "2.1 Start Date: ...", the digits before the
            // dot are "2", and the group gets ID 2 even if the counter stood at 1.
            if (i + 2 < all.size() && all[i + 2].size() > 3 && all[i + 2].substr(0, 2) == "  ") {
                const std::string_view row = all[i + 2].substr(2);
                const std::size_t dot = row.find('.');
                if (dot != std::string_view::npos && dot > 0 &&
                    row.substr(0, dot).find_first_not_of("0123456789") == std::string_view::npos) {
                    groupNumber = std::stoi(std::string(row.substr(0, dot)));
                }
            }
            // `group` points into `element`'s children. Rows found later are added to it until the
            // next heading.
            group = &element.addChild("Group");
            group->addAttribute("ID", std::to_string(groupNumber));
            group->addAttribute("Label", text.substr(0, text.size() - 1));
            // The rule line is stepped over so it is not taken as a continuation of anything.
            ++i; // its rule
            continue;
        }
        const std::size_t colon = text.find(": ");
        // A row starts with exactly two blanks and has a ": " in it. For "  1.2 Version: 1.0" the
        // head is "1.2 Version", which gives ID "1.2", Label "Version" and the first value line
        // "1.0".
        if (text.size() >= 4 && text.substr(0, 2) == "  " && text[2] != ' ' &&
            colon != std::string_view::npos) {
            finishLine();
            // A row met before any heading gets a group of its own, with the next number and an
            // empty Label.
            if (group == nullptr) {
                group = &element.addChild("Group");
                group->addAttribute("ID", std::to_string(++groupNumber));
                group->addAttribute("Label", "");
            }
            const std::string_view head = text.substr(2, colon - 2);
            const std::size_t blank = head.find(' ');
            line = &group->addChild("Line");
            line->addAttribute("ID", head.substr(0, blank));
            // A head with no blank, as in "  X: v", gives ID "X" and an empty Label. Otherwise
            // everything after the first blank, trimmed, is the Label.
            line->addAttribute("Label", blank == std::string_view::npos ? std::string_view()
                                                                        : trimBlanks(head.substr(blank)));
            value = std::string(text.substr(colon + 2));
            continue;
        }
        // Any other non-empty line continues the open row after a "\r\n", trimmed, and a lone "."
        // stands for an empty line. Such lines are dropped when no row is open, for example right
        // after a heading.
        if (line != nullptr) {
            const std::string_view part = trimBlanks(text);
            value += "\r\n";
            value += part == "." ? std::string_view() : part;
        }
    }
    // This closes the last row when the part does not end with an empty line.
    finishLine();
}

// Checks decoded names. Letters, digits and the listed punctuation pass, and empty text passes
// too. The check lets addCallStackRow take a decoding only when it reads as names.
bool isIdentifierText(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == ':' || c == '~' || c == '<' || c == '>' || c == ',' ||
                        c == ' ' || c == '$' || c == '@' || c == '*' || c == '&';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A scrambled name cell back to plain text; false when it is no such cell.
bool unscrambleName(std::string_view stored, const ScrambleKey& key, std::string& name) {
    // A stored cell that base64Decode gives no value for is no scrambled name, and the caller
    // keeps the cell as it is.
    const auto bytes = base64Decode(stored);
    if (!bytes) {
        return false;
    }
    name = unscramble(key, *bytes);
    // The name is cut at its first NUL. When there is none, find gives npos and min keeps the
    // whole size.
    name.resize(std::min(name.size(), name.find('\0')));
    return true;
}

// Adds one call-stack row as a Line. The cells are address, module, unit, class, procedure and
// line, and resize(6) turns missing cells into empty strings. Names are decoded only with a
// non-empty password and a unit cell beginning with '?'.
void addCallStackRow(XmlItem& parent, std::vector<std::string> row, std::string_view password) {
    row.resize(6);
    std::string& unit = row[2];
    std::string& cls = row[3];
    std::string& procedure = row[4];
    if (!password.empty() && unit.size() >= 2 && unit[0] == '?') {
        const ScrambleKey key = ScrambleKey::fromPassText(password);
        // The character after '?' picks the extension: 'p' gives ".pas" and anything else gives
        // ".cpp". The base64 text of the unit starts after those two characters.
        const std::string extension = unit[1] == 'p' ? ".pas" : ".cpp";
        std::string plainUnit;
        std::string plainClass = cls;
        std::string plainProcedure = procedure;
        // The procedure cell drops its first character before decoding. A decoded "TForm1.Click"
        // splits into class "TForm1" and procedure "Click". Without a dot, the class cell is
        // decoded whole instead. With an empty procedure, class and procedure stay as stored.
        bool ok = unscrambleName(std::string_view(unit).substr(2), key, plainUnit);
        if (ok && !procedure.empty()) {
            ok = unscrambleName(std::string_view(procedure).substr(1), key, plainProcedure);
            const std::size_t dot = plainProcedure.find('.');
            if (ok && dot != std::string::npos) {
                plainClass = plainProcedure.substr(0, dot);
                plainProcedure.erase(0, dot + 1);
            } else if (ok && !cls.empty()) {
                ok = unscrambleName(cls, key, plainClass);
            }
        }
        // The extension is added only when the decoded unit has no '.' of its own, so "Main"
        // becomes "Main.cpp" but "Main.pas" stays.
        if (ok && plainUnit.find('.') == std::string::npos) {
            plainUnit += extension;
        }
        // All three cells are replaced together, and only when every decoding worked and each
        // result passes isIdentifierText. Otherwise the row keeps its stored text, for example
        // with the wrong password.
        if (ok && isIdentifierText(plainUnit) && isIdentifierText(plainClass) &&
            isIdentifierText(plainProcedure)) {
            unit = plainUnit;
            cls = plainClass;
            procedure = plainProcedure;
        }
    }
    // A procedure name starting with '@' gets '_' in that place.
    if (!procedure.empty() && procedure[0] == '@') {
        procedure[0] = '_';
    }
    XmlItem& line = parent.addChild("Line");
    line.addAttribute("Address", row[0]);
    line.addAttribute("Module", row[1]);
    line.addAttribute("Unit", unit);
    line.addAttribute("Class", cls);
    line.addAttribute("Procedure", procedure);
    const std::string& lineCell = row[5];
    // The line cell "123[4]" gives Number "123" and Offset "4". Without '[' the whole trimmed cell
    // is the Number. With '[' but no ']' after it, Offset is empty.
    const std::size_t open = lineCell.find('[');
    const std::size_t close = lineCell.find(']', open == std::string::npos ? 0 : open);
    line.addAttribute("Number", trimBlanks(std::string_view(lineCell).substr(0, open)));
    line.addAttribute("Offset", open == std::string::npos || close == std::string::npos
                                    ? std::string_view()
                                    : std::string_view(lineCell).substr(open + 1, close - open - 1));
}

// The parts of a header row after its title: "Title: A; B=1; C=2" gives "A", "B=1", "C=2".
std::vector<std::string_view> headerParts(std::string_view header) {
    // For "Title: A; B=1; C=2" the rest is "A; B=1; C=2", which splits into "A", " B=1" and "
    // C=2". Parts after the first keep their leading blank, and partValue trims it. A header
    // without ':' gives a single empty part.
    const std::size_t colon = header.find(':');
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    if (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t semicolon = rest.find(';', start);
        parts.push_back(rest.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                               : semicolon - start));
        if (semicolon == std::string_view::npos) {
            break;
        }
        start = semicolon + 1;
    }
    return parts;
}

// The value after the "=" of a part; empty without one.
std::string_view partValue(const std::vector<std::string_view>& parts, std::size_t i) {
    // A part that is missing gives an empty value, so the thread and leak attributes are always
    // written, empty when absent.
    if (i >= parts.size()) {
        return {};
    }
    const std::size_t eq = parts[i].find('=');
    return eq == std::string_view::npos ? std::string_view() : trimBlanks(parts[i].substr(eq + 1));
}

// A group of leaks heads its allocation stack with "Memory Leak: Type=Data; Total size=120;
// Count=3" (the titles are the options' texts): three parts, each a name and its value. A
// thread's header has four or more, the first of them the thread's name.
bool isLeakGroupHeader(const std::vector<std::string_view>& parts) {
    // Example: "Memory Leak: Type=Data; Total size=120; Count=3" splits into three parts, each
    // holding '=', so it is a leak group. A header with any other count of parts, or a part
    // without '=', is taken as a thread header.
    return parts.size() == 3 && std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
               return part.find('=') != std::string_view::npos;
           });
}

void setThreadAttributes(XmlItem& thread, const std::vector<std::string_view>& parts) {
    thread.addAttribute("ID", partValue(parts, 1));
    thread.addAttribute("Priority", partValue(parts, 2));
    thread.addAttribute("Class", partValue(parts, 3));
    // MainThread is "True" whenever the header has a fifth part, whatever that part holds. Part 0
    // (the name) is not written.
    thread.addAttribute("MainThread", parts.size() >= 5 ? "True" : "False");
}

void setLeakGroupAttributes(XmlItem& group, const std::vector<std::string_view>& parts) {
    group.addAttribute("Type", partValue(parts, 0));
    group.addAttribute("TotalSize", partValue(parts, 1));
    group.addAttribute("Count", partValue(parts, 2));
}

// In the old format the table has no headers. Every row of six or more cells goes into a single
// ExceptionThread, and shorter rows are dropped. Otherwise, rows of fewer than six cells are
// headers, and an empty one marks the gap between threads.
void addCallStack(XmlItem& log, std::string_view section, bool oldFormat, std::string_view password) {
    XmlItem& element = log.addChild("CallStack");
    XmlItem* thread = nullptr;
    XmlItem* target = nullptr;
    // `newThread` is true at the start and after each empty header row. It decides whether the
    // next thread header opens a new thread or a CallingThread inside the current one. `target` is
    // where stack rows go: the thread, its calling thread, or a leak group.
    bool newThread = true;
    int threads = 0;
    for (std::string_view line : reportTableRows(section)) {
        std::vector<std::string> row = reportTableCells(line);
        if (oldFormat) {
            if (thread == nullptr) {
                thread = &element.addChild("ExceptionThread");
                target = thread;
            }
            if (row.size() >= 6) {
                addCallStackRow(*target, row, password);
            }
            continue;
        }
        if (row.size() < 6) {
            if (row.empty() || row[0].empty()) {
                newThread = true;
                continue;
            }
            const std::vector<std::string_view> parts = headerParts(row[0]);
            // A leak report lists groups of leaks, each with its allocation stack: no thread.
            if (isLeakGroupHeader(parts)) {
                thread = &element.addChild("LeakGroup");
                setLeakGroupAttributes(*thread, parts);
                target = thread;
                newThread = false;
                continue;
            }
            // Threads are set apart by an empty row; a header with none before it names the
            // thread that started the one above, whether that one's rows came first or not.
            if (!newThread && thread != nullptr) {
                target = &thread->addChild("CallingThread");
                setThreadAttributes(*target, parts);
            } else {
                // The first thread opened, whether by a header or by rows without one, is the
                // ExceptionThread. Later ones are RunningThread, and `threads` counts them.
                thread = &element.addChild(threads++ == 0 ? "ExceptionThread" : "RunningThread");
                setThreadAttributes(*thread, parts);
                target = thread;
                newThread = false;
            }
            continue;
        }
        if (target == nullptr) {
            // Stack rows with nothing before them get a thread element without attributes.
            thread = &element.addChild(threads++ == 0 ? "ExceptionThread" : "RunningThread");
            target = thread;
        }
        addCallStackRow(*target, std::move(row), password);
    }
}

// The columns are Handle, Name, Description and Version, then Size. With seven or more cells,
// Modified and Path follow. With fewer, the sixth cell alone is the Path. Missing cells give empty
// attributes.
void addModules(XmlItem& log, std::string_view section) {
    XmlItem& element = log.addChild("Modules");
    for (std::string_view line : reportTableRows(section)) {
        std::vector<std::string> row = reportTableCells(line);
        if (row.empty()) {
            continue;
        }
        XmlItem& module = element.addChild("Module");
        const char* const names[] = {"Handle", "Name", "Description", "Version", "Size"};
        for (std::size_t i = 0; i < 5; ++i) {
            module.addAttribute(names[i], i < row.size() ? row[i] : "");
        }
        if (row.size() >= 7) {
            module.addAttribute("Modified", row[5]);
            module.addAttribute("Path", row[6]);
        } else {
            module.addAttribute("Path", row.size() > 5 ? row[5] : "");
        }
        // The column the text adds after the seven: what ties the module to its debug
        // information.
        if (row.size() >= 8) {
            module.addAttribute("BuildID", row[7]);
        }
    }
}

void addProcesses(XmlItem& log, std::string_view section) {
    XmlItem& element = log.addChild("Processes");
    for (std::string_view line : reportTableRows(section)) {
        std::vector<std::string> row = reportTableCells(line);
        if (row.empty()) {
            continue;
        }
        // Missing cells become empty attributes, and cells past the eighth are ignored.
        row.resize(8);
        XmlItem& process = element.addChild("Process");
        const char* const names[] = {"ID",     "Name",     "Description", "Version",
                                     "Memory", "Priority", "Threads",     "Path"};
        for (std::size_t i = 0; i < 8; ++i) {
            process.addAttribute(names[i], row[i]);
        }
    }
}

// A line starting with ';' holds only a Comment. Any other line splits at its first double blank
// into Address and the rest, and the rest splits at its first ';' into Command and Comment. For
// example, "00401000  call Foo ; note" gives "00401000", "call Foo" and "note".
void addAssembler(XmlItem& log, std::string_view section) {
    XmlItem& element = log.addChild("Assembler");
    const std::vector<std::string_view> all = splitLines(section);
    // Title and underline first.
    for (std::size_t i = all.size() >= 2 ? 2 : all.size(); i < all.size(); ++i) {
        const std::string_view text = all[i];
        // Rules only set the places in the source apart.
        if (text.empty() || text.find_first_not_of('-') == std::string_view::npos) {
            continue;
        }
        XmlItem& line = element.addChild("Line");
        if (text.front() == ';') {
            line.addAttribute("Address", "");
            line.addAttribute("Command", "");
            line.addAttribute("Comment", trimBlanks(text.substr(1)));
            continue;
        }
        const std::size_t gap = text.find("  ");
        const std::string_view address = gap == std::string_view::npos ? text : text.substr(0, gap);
        const std::string_view rest = gap == std::string_view::npos ? std::string_view() : text.substr(gap);
        const std::size_t semicolon = rest.find(';');
        line.addAttribute("Address", trimBlanks(address));
        line.addAttribute("Command", trimBlanks(rest.substr(0, semicolon)));
        line.addAttribute("Comment", semicolon == std::string_view::npos
                                         ? std::string_view()
                                         : trimBlanks(rest.substr(semicolon + 1)));
    }
}

// "NAME: value   NAME: value" pairs of a register line.
void addRegisters(XmlItem& registers, std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t colon = line.find(": ", at);
        if (colon == std::string_view::npos) {
            return;
        }
        const std::string_view name = trimBlanks(line.substr(at, colon - at));
        std::size_t end = line.find("   ", colon + 2);
        const std::string_view value = trimBlanks(
            line.substr(colon + 2, end == std::string_view::npos ? std::string_view::npos : end - colon - 2));
        // An unknown register shows as question marks only.
        if (!name.empty() && value.find_first_not_of('?') != std::string_view::npos) {
            registers.addAttribute(name, value);
        }
        if (end == std::string_view::npos) {
            return;
        }
        // All blanks after the three-blank gap are skipped, so the next name starts at its first
        // character.
        while (end < line.size() && line[end] == ' ') {
            ++end;
        }
        at = end;
    }
}

void addCpu(XmlItem& log, std::string_view section) {
    XmlItem& element = log.addChild("CPU");
    // The CPU element is always written. Registers, Stack and MemoryDump are added only when the
    // section names EAX or RAX.
    if (section.find("EAX") == std::string_view::npos && section.find("RAX") == std::string_view::npos) {
        return;
    }
    XmlItem& registers = element.addChild("Registers");
    XmlItem& stack = element.addChild("Stack");
    XmlItem& dump = element.addChild("MemoryDump");
    for (std::string_view line : splitLines(section)) {
        const std::size_t first = line.find(": ");
        if (line.empty() || line.front() == '-' || first == std::string_view::npos) {
            continue;
        }
        const std::string_view head = line.substr(0, first);
        // The text before the first ": " decides the kind of line. Eight or more hex digits make
        // it a stack and dump line, and anything else is read as register pairs.
        const bool isAddress =
            head.size() >= 8 && head.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
        if (!isAddress) {
            addRegisters(registers, line);
            continue;
        }
        // "address: value   address: bytes  characters"
        const std::size_t valueEnd = line.find(' ', first + 2);
        XmlItem& stackLine = stack.addChild("Line");
        stackLine.addAttribute("Address", head);
        stackLine.addAttribute("Value", line.substr(first + 2, valueEnd == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : valueEnd - first - 2));
        const std::size_t second = valueEnd == std::string_view::npos ? valueEnd : line.find(": ", valueEnd);
        if (second == std::string_view::npos) {
            continue;
        }
        std::size_t addressStart = valueEnd;
        while (addressStart < second && line[addressStart] == ' ') {
            ++addressStart;
        }
        std::string_view rest = line.substr(second + 2);
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        // The dump's Bytes are 16 two-digit bytes with single blanks between them: 16*3-1 = 47
        // characters. Chars are up to 16 characters after one more separator, and are empty when
        // the rest is not longer than 48.
        constexpr std::size_t kBytesWidth = 16 * 3 - 1;
        XmlItem& dumpLine = dump.addChild("Line");
        dumpLine.addAttribute("Address", line.substr(addressStart, second - addressStart));
        dumpLine.addAttribute("Bytes", rest.substr(0, kBytesWidth));
        dumpLine.addAttribute("Chars", rest.size() > kBytesWidth + 1 ? rest.substr(kBytesWidth + 1, 16)
                                                                     : std::string_view());
    }
}

} // namespace

// Each stored report becomes a Log under Doc, carrying its version and one child per section in a
// fixed order. The password is used only to decode call-stack names.
std::string reportsToXml(const std::vector<std::string>& reports, std::string_view password) {
    XmlItem doc("Doc");
    for (const std::string& report : reports) {
        const std::string version = reportVersion(report);
        const ReportSections sections = splitReportSections(report);
        XmlItem& log = doc.addChild("Log");
        log.addAttribute("Version", version);
        addGeneral(log, sections.general);
        // The version text compared with "5.0" chooses the old call-stack layout. At 663 the same
        // test adds a HoToReproduce element holding the report's reproduce section.
        addCallStack(log, sections.callStack, version < "5.0", password);
        addModules(log, sections.modules);
        // Formats before 6.0 hold neither: their sections stay empty.
        addProcesses(log, sections.processes);
        addAssembler(log, sections.assembler);
        addCpu(log, sections.cpu);
        if (version < "5.0") {
            log.addChild("HoToReproduce").addAttribute("Text", sections.reproduce);
        }
    }
    return doc.write();
}

} // namespace hj::reports
