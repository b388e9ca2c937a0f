// capturedemo: shows what the capture layer sees of the running program: its modules, the
// processes of the machine and the program's compiled-in capture options, as boxed
// tables of the kind the exception report holds; and makes it fail on purpose. The
// commands are those of kCommands below (`capturedemo --help` lists them).

#include "CrashDemo.h"
#include "LeakDemo.h"
#ifdef HJ_CAPTUREDEMO_GUI
#include "HangDemo.h"
#endif
#include "ReportCommands.h"
#include "SymbolsDemo.h"
#include "capture/OptionFields.h"
#include "capture/ProgramData.h"
#include "capture/SystemInfo.h"
#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"
#include "capture/TrapSupport.h"
#include "reports/ReportText.h"
#include "reports/TextRoutines.h"
#include "reports/WebErrorPage.h"

#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

using namespace hj::capture;

namespace {

// Columns a text takes in a fixed-pitch font: Chinese and other wide characters take two,
// as they did in the GBK reports, so the boxes stay aligned.
std::size_t textLength(const std::string& s) {
    return hj::reports::displayWidth(s);
}

// One cell per line: line breaks inside a value are shown as \r and \n.
std::string oneLine(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

// "<title>:", a dashed line, then the framed table; each column as wide as its widest
// cell, at least 8 and at least its head.
void printTable(const std::string& title, const std::vector<std::string>& heads,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& h : heads) {
        widths.push_back(std::max<std::size_t>(8, textLength(h)));
    }
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], textLength(row[i]));
        }
    }
    std::size_t total = 1;
    for (auto w : widths) {
        total += w + 1;
    }
    const std::string rule(total, '-');
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line = "|";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < cells.size() ? cells[i] : std::string();
            line += cell + std::string(widths[i] - textLength(cell), ' ') + "|";
        }
        std::cout << line << "\r\n";
    };
    std::cout << title << ":\r\n" << std::string(title.size() + 1, '-') << "\r\n" << rule << "\r\n";
    printRow(heads);
    std::cout << rule << "\r\n";
    for (const auto& row : rows) {
        printRow(row);
    }
    std::cout << rule << "\r\n\r\n";
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> heads(const TrapModuleOptions& options, int first, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(options.CustomText(first + i));
    }
    return list;
}

void printModules(const TrapModuleOptions& options) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& m : describeModules()) {
        rows.push_back({formatAddress(m.handle), fileNameOf(m.path), m.description, m.version,
                        SizeToKbText(m.size), hj::reports::fileDateText(m.modified), GetFileDir(m.path),
                        m.buildId});
    }
    std::vector<std::string> columns = heads(options, 126, 7);
    columns.push_back("Build ID");
    printTable(options.CustomText(10), columns, rows);
}

void printProcesses(const TrapModuleOptions& options) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& p : BuildProcessesList()) {
        // Processes of other users come with a bare name, which may itself hold a "/".
        const bool withPath = !p.FileName.empty() && p.FileName.front() == '/';
        rows.push_back({std::to_string(p.ProcessId), withPath ? fileNameOf(p.FileName) : p.FileName,
                        p.Description, p.Version, SizeToKbText(p.Memory),
                        PriorityClassToText(p.PriorityClass), IntToTextOrUnknown(p.ThreadCount),
                        withPath ? GetFileDir(p.FileName) : std::string()});
    }
    printTable(options.CustomText(12), heads(options, 133, 8), rows);
}

void printOptions(const TrapModuleOptions& options) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& field : optionFieldTexts(options)) {
        rows.push_back(
            {field.name, field.secret && !field.value.empty() ? "********" : oneLine(field.value)});
    }
    printTable("Options", {"Name", "Value"}, rows);
}

int showTables(int argc, char** argv) {
    TrapModuleOptions options(GetApplicationExeName());
    std::string error;
    if (!loadProgramOptions(options, &error)) {
        std::cerr << "capturedemo: " << error << "\n";
        return 1;
    }
    bool modules = argc == 1;
    bool processes = argc == 1;
    bool showOptions = argc == 1;
    for (int i = 1; i < argc; ++i) {
        const bool isModules = std::strcmp(argv[i], "modules") == 0;
        const bool isProcesses = std::strcmp(argv[i], "processes") == 0;
        const bool isOptions = std::strcmp(argv[i], "options") == 0;
        if (!isModules && !isProcesses && !isOptions) {
            std::cerr << "capturedemo: unknown table \"" << argv[i] << "\" (see capturedemo --help)\n";
            return 2;
        }
        modules = modules || isModules;
        processes = processes || isProcesses;
        showOptions = showOptions || isOptions;
    }
    std::string description, version;
    GetApplicationVersionInfo(description, version);
    std::cout << fileNameOf(GetApplicationExeName()) << " - (" << description << ") " << version << ", "
              << DateTimeToRFC822(std::time(nullptr)) << "\r\n\r\n";
    if (modules) {
        printModules(options);
    }
    if (processes) {
        printProcesses(options);
    }
    if (showOptions) {
        printOptions(options);
    }
    return 0;
}

// One command: its first word, the forms it takes with what each does, and what runs it
// (with the whole command line).
struct Command {
    const char* name;
    std::vector<std::pair<const char*, const char*>> forms;
    int (*run)(int argc, char** argv);
};

// The commands, in the order the help lists them; the one table they are looked up in.
const std::vector<Command>& commands() {
    static const std::vector<Command> kCommands = {
        {"modules",
         {{"[modules] [processes] [options]",
           "the modules, the processes and the capture options as the report's tables (all three "
           "without arguments)"}},
         &showTables},
        {"processes", {}, &showTables},
        {"options", {}, &showTables},
        {"report",
         {{"report xml LOG OUT.xml", "the report log as XML"},
          {"report zip LOG OUT.zip [--password P]", "the report log packed"},
          {"report send LOG --smtp HOST:PORT --to ADDRESS [--from ADDRESS] [--subject TEXT]",
           "the log's last report mailed with its zip"}},
         [](int argc, char** argv) { return runReportCommand(argc - 2, argv + 2); }},
        {"stack",
         {{"stack", "the symbolised stack of a call three deep"}},
         [](int, char**) { return runStackDemo(); }},
        {"disasm", {{"disasm --32|--64 HEXBYTES", "LENGTH<TAB>TEXT per instruction"}}, &runDisasmDemo},
        {"crash",
         {{"crash MODE --log DIR", "fails as MODE says (below), with the capture layer on"}},
         &runCrashDemo},
        {"leak",
         {{"leak [--clean] [--overrun] [--twice] [--log DIR] [--reporter PROGRAM]",
           "leaks three blocks (none with --clean), reported at exit; --overrun writes past a block's "
           "end, --twice frees one twice; PROGRAM shows the leak dialog"}},
         [](int argc, char** argv) { return hj::capturedemo::runLeakDemo(argc - 2, argv + 2); }},
#ifdef HJ_CAPTUREDEMO_GUI
        {"hang",
         {{"hang --timeout-ms N --block-ms M --log DIR [--reporter PROGRAM] [--terminate-action 1|2]",
           "a window whose GUI thread blocks once for M ms, watched with a time-out of N ms"}},
         [](int argc, char** argv) { return hj::capturedemo::runHangDemo(argc - 2, argv + 2); }},
#endif
    };
    return kCommands;
}

void printHelp(std::ostream& out) {
    out << "capturedemo: what the capture layer sees of the running program, and faults made on purpose.\n\n"
           "usage:\n";
    for (const Command& command : commands()) {
        for (const auto& [words, what] : command.forms) {
            out << "  capturedemo " << words << "\n      " << what << "\n";
        }
    }
    out << "  capturedemo --help\n      this list\n\nMODE of crash:\n";
    printCrashModes(out);
}

} // namespace

int main(int argc, char** argv) {
    hj::reports::setConsoleApp(true);
    if (argc == 1) {
        return showTables(argc, argv);
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp(std::cout);
        return 0;
    }
    for (const Command& command : commands()) {
        if (std::strcmp(argv[1], command.name) == 0) {
            return command.run(argc, argv);
        }
    }
    std::cerr << "capturedemo: unknown command \"" << argv[1] << "\"\n\n";
    printHelp(std::cerr);
    return 2;
}
