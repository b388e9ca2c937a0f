/*
 * Builds a fixed crash-report text that the report tests parse and colour. boxedTable sizes each
 * column from its head and from the full-width rows, then frames a title, the heads and the rows
 * between dash rules; a row with fewer cells than heads is printed as one cell spanning the frame.
 * sampleReport fills a reports::LogItem with the general rows, taking the exception's module,
 * type, message, ID and count and the header's version from SampleReportFacts. It then appends
 * three boxed tables and literal assembler, register and memory-dump blocks, all with CRLF line
 * ends.
 */
#include "SampleReport.h"

#include "reports/ReportLog.h"
#include "reports/TextRoutines.h"

#include <algorithm>

namespace hj::test {

// Widths are measured in display columns, so a Chinese character counts twice; every line ends in
// CRLF except the final rule, which the caller separates from the next part.
std::string boxedTable(const std::string& title, const std::vector<std::string>& heads,
                       const std::vector<std::vector<std::string>>& rows) {
    // One width per head; rows never add columns, so a row with more cells than heads has its
    // extra cells dropped by line().
    std::vector<std::size_t> widths;
    for (const auto& h : heads) {
        // Each column is at least 8 wide, even for a short head such as "Line".
        widths.push_back(std::max<std::size_t>(8, reports::displayWidth(h)));
    }
    for (const auto& row : rows) {
        // Only rows with exactly one cell per head widen columns; spanning rows are left out so a
        // long thread line does not stretch the first column.
        for (std::size_t i = 0; row.size() == widths.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], reports::displayWidth(row[i]));
        }
    }
    // Frame width is one leading pipe plus each column and its trailing pipe: widths 8 and 10 give
    // 1 + 9 + 11 = 21.
    std::size_t total = 1;
    for (auto w : widths) {
        total += w + 1;
    }
    const std::string rule(total, '-');
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "|";
        if (cells.size() < widths.size()) { // a header row spans the table
            // The spanning text is padded to total - 2 so that with both pipes the line is as wide
            // as the rule, 19 + 2 = 21 in the example above; PadRight does not cut, so a longer
            // text runs past the right frame. An empty cell list prints a blank framed line.
            return "|" + reports::PadRight(cells.empty() ? "" : cells[0], total - 2) + "|\r\n";
        }
        for (std::size_t i = 0; i < widths.size(); ++i) {
            text += reports::PadRight(cells[i], widths[i]) + "|";
        }
        return text + "\r\n";
    };
    // The underline counts the title's bytes plus one for the colon, so "Modules Information" gets
    // 20 dashes; a non-ASCII title gets more dashes than its display width.
    std::string out = title + ":\r\n" + std::string(title.size() + 1, '-') + "\r\n" + rule + "\r\n" +
                      line(heads) + rule + "\r\n";
    for (const auto& row : rows) {
        out += line(row);
    }
    return out + rule;
}

// The parts follow in this fixed order with blank lines between them; the RichText test splits
// this text into general, call-stack and CPU parts and relies on that layout.
std::string sampleReport(const SampleReportFacts& f) {
    // GetText renders the titles and rows added here; the RichText test expects the first row to
    // come out numbered "1.1" with its value after ": ".
    reports::LogItem general(0);
    general.AddTitle("Application");
    general.AddRow("Start Date", "Tue, 5 Mar 2024 14:03:09 +0800");
    general.AddRow("Name/Description", "Brevanta - (衡笺通用票据打印软件)");
    general.AddRow("Version Number", "1.0.0.0");
    general.AddRow("Parameters", "");
    general.AddRow("Compilation Date", "", false);
    general.AddRow("Up Time", "1 minute, 5 seconds");
    general.AddTitle("Exception");
    general.AddRow("Date", "Tue, 5 Mar 2024 14:04:14 +0800");
    general.AddRow("Address", "0000555555556A2C");
    // These five rows and the version are the only values taken from the facts; every other row is
    // the same in each report.
    general.AddRow("Module Name", f.module);
    general.AddRow("Module Version", "1.0.0.0");
    general.AddRow("Type", f.type);
    general.AddRow("Message", f.message);
    general.AddRow("ID", f.id);
    general.AddRow("Count", f.count);
    general.AddRow("Status", "New");
    general.AddRow("Note", "");
    general.AddTitle("User");
    general.AddRow("ID", "clerk");
    general.AddRow("Name", "张三");
    general.AddRow("Email", "");
    general.AddRow("Company", "");
    general.AddRow("Privileges",
                   "CAP_CHOWN                       - OFF\r\nCAP_KILL                        - ON");
    general.AddTitle("Active Controls");
    general.AddRow("Form Class", "", false);

    // Each frame row has six cells like the heads and so sizes the columns; the one-cell rows,
    // including the empty ones that leave a blank framed line between threads, span the table.
    const std::string callStack = boxedTable(
        "Call Stack Information", {"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"},
        {{"Exception Thread: main; ID=4660; Priority=Normal; Class=; Main"},
         {"0000555555556A2C", "Brevanta", "ChequePage.cpp", "ChequePage", "BtnChkPrnClick", "412[3]"},
         {"0000555555557000", "Brevanta", "main.cpp", "", "main", "108[0]"},
         {""},
         {"Running Thread: worker; ID=4661; Priority=Normal; Class=HttpWorker"},
         {"Calling Thread: main; ID=4660; Priority=Normal; Class="},
         {"00007FFFF7A00000", "libc.so.6", "", "", "start_thread", ""},
         {""},
         {"Running Thread: watchdog; ID=4662; Priority=Low; Class=Watchdog"},
         {"00007FFFF7A01000", "libc.so.6", "", "", "clock_nanosleep", ""}});
    const std::string modules = boxedTable(
        "Modules Information", {"Handle", "Name", "Description", "Version", "Size", "Modified", "Path"},
        {{"0000555555554000", "Brevanta", "衡笺通用票据打印软件", "1.0.0.0", "8517 Kb", "2024-03-05 14:00:00",
          "/opt/衡笺"},
         {"00007FFFF7A00000", "libc.so.6", "", "2.36", "1888 Kb", "2023-10-01 10:00:00",
          "/lib/x86_64-linux-gnu"}});
    // As in the modules table, every row matches its heads in count, so all rows take part in the
    // column widths.
    const std::string processes = boxedTable(
        "Processes Information",
        {"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"},
        {{"1", "systemd", "", "", "", "Normal", "1", ""},
         {"4660", "Brevanta", "衡笺通用票据打印软件", "1.0.0.0", "51200 Kb", "Normal", "5", "/opt/衡笺"}});
    // These blocks are written literally rather than through boxedTable; the assembler's last line
    // has no CRLF because the join below adds the blank line.
    const std::string assembler = "Assembler Information:\r\n-----------------------\r\n"
                                  "0000555555556A28  mov rax, qword ptr [rbp-8]\r\n"
                                  "0000555555556A2C  mov eax, dword ptr [rax]  ; <-- EXCEPTION\r\n"
                                  "; Line=412 - Offset=3 (ChequePage.cpp, BtnChkPrnClick)";
    const std::string registers = "Registers:\r\n-----------------------------\r\n"
                                  "RAX: 0000000000000000   RDI: 00007FFFFFFFE010\r\n"
                                  "RBX: 0000555555558000   RSI: ????????????????\r\n"
                                  "RCX: 0000000000000001   RSP: 00007FFFFFFFDF00\r\n"
                                  "RDX: 0000000000000002   RIP: 0000555555556A2C\r\n";
    const std::string dump =
        "Stack:             Memory Dump:\r\n"
        "------------------   ---------------------------------------------------------------------------\r\n"
        "00007FFFFFFFDF00: 0000000000000001   0000555555556A20:  48 8B 45 F8 8B 00 5D C3 90 90 90 90 "
        "90 90 90 90 H.E...].........\r\n"
        "00007FFFFFFFDF08: 0000555555557000   0000555555556A30:  55 48 89 E5 48 83 EC 10 89 7D FC 48 "
        "89 75 F0 B8 UH..H....}.H.u..\r\n";
    // The first line is the fixed tool name and the facts' version; registers already ends in
    // CRLF, so a single CRLF puts the dump directly below it with no blank line.
    return "FaultTrap " + f.version + "\r\n\r\n" + general.GetText() + "\r\n\r\n" + callStack + "\r\n\r\n" +
           modules + "\r\n\r\n" + processes + "\r\n\r\n" + assembler + "\r\n\r\n" + registers + "\r\n" + dump;
}

} // namespace hj::test
