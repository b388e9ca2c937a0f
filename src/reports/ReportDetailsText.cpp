/*
 * Reads the dialogs' details back out of a stored report text. DetailsOfReport splits the text
 * into sections and turns each table's rows into cells; call-stack rows go through
 * callStackGroups, which starts a group at each header row and parses that header either as a
 * leak's "name=value" triple or as a thread's semicolon-separated fields. Rows with too few cells
 * are skipped, so damaged text only shortens the result.
 */
#include "reports/ReportDetailsText.h"

#include "reports/ReportLog.h"
#include "reports/TextLines.h"

#include <cstdlib>

namespace hj::reports {

namespace {

// A leak report's group: "Memory Leak: Type=Data; Total size=120; Count=3" (a thread's
// header names the thread first, where a leak's has a value).
bool leakOfHeader(std::string_view rest, CallStackGroup& group) {
    // " Type=Data; Total size=120; Count=3" gives "Data", "120" and "3"; a thread header fails at
    // once, as its first piece, the name, has no '='.
    std::string values[3];
    int part = 0;
    while (part < 3) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view piece = trimBlanks(rest.substr(0, semicolon));
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            return false;
        }
        values[part++] = std::string(trimBlanks(piece.substr(eq + 1)));
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    // Fewer than three pieces mean the header is not a leak's.
    if (part != 3 || rest.find(';') != std::string_view::npos) {
        return false;
    }
    group.leak = true;
    group.leakType = values[0];
    // Non-numeric text gives 0 through strtoull.
    group.leakSize = std::strtoull(values[1].c_str(), nullptr, 10);
    group.leakCount = std::strtoull(values[2].c_str(), nullptr, 10);
    return true;
}

// "Exception Thread: NAME; ID=1; Priority=Normal; Class=X; Main": the values after "=".
CallStackGroup groupOfHeader(std::string_view header, bool calling, bool first) {
    CallStackGroup group;
    group.role = calling ? ThreadRole::Calling : first ? ThreadRole::Exception : ThreadRole::Running;
    // Only the exception thread's group counts as running.
    group.running = group.role == ThreadRole::Exception;
    group.caller = calling;
    const std::size_t colon = header.find(':');
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    // A header that parses as a leak has no thread fields.
    if (leakOfHeader(rest, group)) {
        return group;
    }
    int part = 0;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view piece = trimBlanks(rest.substr(0, semicolon));
        const std::size_t eq = piece.find('=');
        const std::string value(eq == std::string_view::npos ? std::string_view()
                                                             : trimBlanks(piece.substr(eq + 1)));
        // Piece 0 is the thread name and is not kept; any fifth piece marks the main thread
        // whatever it says.
        switch (part++) {
        case 1:
            group.threadId = std::strtoull(value.c_str(), nullptr, 10);
            break;
        case 2:
            group.priority = value;
            break;
        case 3:
            group.className = value;
            break;
        case 4:
            group.mainThread = true;
            break;
        default:
            break;
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    return group;
}

std::vector<CallStackGroup> callStackGroups(std::string_view section) {
    std::vector<CallStackGroup> groups;
    bool afterGap = false;
    for (std::string_view line : reportTableRows(section)) {
        std::vector<std::string> cells = reportTableCells(line);
        // Rows too short for an entry are either gaps (empty first cell) or thread headers.
        if (cells.size() < 6) {
            if (cells.empty() || cells[0].empty()) {
                afterGap = true;
                continue;
            }
            // Threads are set apart by an empty row; the thread that started one follows it
            // directly.
            groups.push_back(groupOfHeader(cells[0], !groups.empty() && !afterGap, groups.empty()));
            afterGap = false;
            continue;
        }
        // Entries before any header get an unnamed exception-thread group.
        if (groups.empty()) {
            groups.push_back(groupOfHeader({}, false, true));
        }
        CallStackRow row;
        for (std::size_t i = 0; i < 6; ++i) {
            row.cells[i] = std::move(cells[i]);
        }
        // An empty third cell marks a library module, a filled sixth cell own debug data.
        row.moduleKind = row.cells[2].empty() ? capture::ModuleKind::Library : capture::ModuleKind::Program;
        row.ownDebugData = !row.cells[5].empty();
        groups.back().rows.push_back(std::move(row));
    }
    return groups;
}

// A part without its title and underline (the dialog's page has a title of its own).
std::string withoutTitle(const std::string& part) {
    std::size_t at = 0;
    // Skips two lines: "Assembler\n---\nmov" gives "mov"; text with fewer than two line breaks
    // gives an empty string.
    for (int i = 0; i < 2 && at != std::string::npos; ++i) {
        at = part.find('\n', at);
        if (at != std::string::npos) {
            ++at;
        }
    }
    return at == std::string::npos ? std::string() : part.substr(at);
}

} // namespace

ReportDetails DetailsOfReport(std::string_view reportText) {
    ReportDetails details;
    details.reportText = std::string(reportText);
    // The sent text starts as the stored text.
    details.sentText = details.reportText;
    details.exceptionMessage = reportFieldValue(reportText, "2.6");
    const ReportSections sections = splitReportSections(reportText);
    details.callStack = callStackGroups(sections.callStack);
    for (std::string_view line : reportTableRows(sections.modules)) {
        std::vector<std::string> cells = reportTableCells(line);
        // Cells beyond the seventh are dropped, as are processes' beyond the eighth.
        if (cells.size() < 7) {
            continue;
        }
        ModuleRow row;
        for (std::size_t i = 0; i < 7; ++i) {
            row.cells[i] = std::move(cells[i]);
        }
        details.modules.push_back(std::move(row));
    }
    for (std::string_view line : reportTableRows(sections.processes)) {
        std::vector<std::string> cells = reportTableCells(line);
        if (cells.size() < 8) {
            continue;
        }
        ProcessRow row;
        for (std::size_t i = 0; i < 8; ++i) {
            row[i] = std::move(cells[i]);
        }
        details.processes.push_back(std::move(row));
    }
    details.assemblerText = withoutTitle(sections.assembler);
    // Unlike the assembler part, the CPU part keeps its title.
    details.cpuText = sections.cpu;
    return details;
}

} // namespace hj::reports
