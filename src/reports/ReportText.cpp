/*
 * Builds the plain-text report of a caught exception from a ReportInput and the module options,
 * plus helpers that later fold the user's answers into a finished report. buildReportText joins
 * the parts with blank CRLF lines: the general groups, optional custom data and inserted text, the
 * call stack, then modules, processes, the assembler listing and the CPU dump as LogOptions bits
 * ask. Tables go through boxedTable. Memory is read only from the input's MemoryCopy blocks, and
 * source places come from its locate callback when set.
 */
#include "reports/ReportText.h"

#include "capture/CallStack.h"
#include "capture/DisAsm.h"
#include "capture/InstructionLength.h"
#include "capture/TrapConsts.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "digest/Crc.h"
#include "reports/ReportLog.h"
#include "reports/TextLines.h"
#include "reports/TextRoutines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace hj::reports {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Customisable texts by number.
constexpr int kCallStackTitle = 8;
constexpr int kModulesTitle = 10;
constexpr int kProcessesTitle = 12;
constexpr int kAssemblerTitle = 14;
constexpr int kGroupApplication = 37; // each group's rows follow its title text
constexpr int kGroupException = 44;
constexpr int kGroupUser = 55;
constexpr int kGroupControls = 61;
constexpr int kGroupComputer = 66;
constexpr int kGroupSystem = 78;
constexpr int kGroupNetwork = 84;
// Matches the seven titles generalText adds; customDataSection gets it as the group count its
// LogItem starts from.
constexpr int kGeneralGroups = 7;
constexpr int kCustomDataTitle = 91;
constexpr int kRequestTitle = 123;
constexpr int kCallStackHeads = 92;
constexpr int kMainThread = 98;
constexpr int kMemoryLeak = 105; // then "Data", "Type", "Total size", "Count"
constexpr int kExceptionThread = 99;
constexpr int kThreadId = 102;
constexpr int kRegistersTitle = 141;
constexpr int kStackTitle = 142;
constexpr int kDumpTitle = 143;

// Field bits of the options (the order of reportFieldName).
namespace field {
// Only each group's first bit is named, and generalText's rows take the following bits in turn. So
// the six application rows use bits 0 to 5 and the ten exception rows use bits 6 to 15.
constexpr int StartDate = 0;
constexpr int ExceptionDate = 6;
constexpr int UserId = 16;
constexpr int UserPrivileges = 19;
constexpr int UserCompany = 20;
constexpr int FormClass = 21;
constexpr int ComputerName = 25;
constexpr int OsType = 36;
constexpr int IpAddress = 41;
constexpr int CustomData = 47;
} // namespace field

// LogOptions bits of the report's parts.
constexpr std::uint8_t kWithModulesAndProcesses = 1u << 4;
constexpr std::uint8_t kWithAssemblerAndCpu = 1u << 5;

constexpr std::size_t kListingBefore = 10;
constexpr std::size_t kListingAfter = 20;
constexpr std::size_t kStackLines = 16;
constexpr const char* kBuildIdHead = "Build ID";

// Sixteen upper-case hex digits with leading zeros, e.g. 0x1A gives 000000000000001A, so addresses
// line up in columns.
std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// A zero time stands for unknown and yields an empty cell rather than a date.
std::string dateText(std::time_t when) {
    return when == 0 ? std::string() : capture::DateTimeToRFC822(when);
}

std::string fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string nameWithDescription(const std::string& name, const std::string& description) {
    return description.empty() ? name : name + " - (" + description + ")";
}

std::string addressOrEmpty(std::uintptr_t address) {
    return address == 0 ? std::string() : hex16(address);
}

std::string networkAddress(const std::string& address) {
    return address.empty() ? std::string("000.000.000.000") : address;
}

std::string exceptionTypeText(const ExceptionFacts& e) {
    return e.typeName.empty() ? std::string("Unknown exception type") : e.typeName;
}

std::string exceptionMessageText(const ExceptionFacts& e) {
    if (!e.hasMessage) {
        return "Unknown error message.";
    }
    std::string message = e.message;
    // Line breaks stay; other control characters would break the row.
    for (char& c : message) {
        // Chars are compared as unsigned, so bytes of multi-byte UTF-8 text, which are 128 or
        // above, are left alone.
        if (static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n') {
            c = ' ';
        }
    }
    // For example "Disk full" becomes "Disk full.", and an empty message becomes ".".
    if (message.empty() || message.back() != '.') {
        // A message ending in a Chinese full stop needs no second one.
        const bool fullStop = message.size() >= 3 && message.compare(message.size() - 3, 3, "。") == 0;
        if (!fullStop) {
            message += '.';
        }
    }
    return message;
}

// Names are padded to 31 columns so the ON and OFF marks line up; lines are joined by CRLF with
// none after the last.
std::string privilegesText(const std::vector<std::pair<std::string, bool>>& privileges) {
    std::string out;
    for (const auto& [name, on] : privileges) {
        if (!out.empty()) {
            out += kCrLf;
        }
        out += PadRight(name, 31) + (on ? " - ON" : " - OFF");
    }
    return out;
}

// A plain scan of every start position, comparing bytes through tolower, so only ASCII letters
// ignore case; an empty word matches any text.
bool containsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < word.size() && same; ++k) {
            same = std::tolower(static_cast<unsigned char>(text[i + k])) ==
                   std::tolower(static_cast<unsigned char>(word[k]));
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// Writes the seven general groups in a fixed order into one LogItem. Each row's visibility comes
// from its ReportFields bit, and `bit` is reset to each group's named first field.
std::string generalText(const ReportInput& in, const capture::TrapModuleOptions& options,
                        const std::string& exceptionId) {
    const std::uint64_t fields = options.ReportFields();
    const auto on = [&](int bit) { return (fields >> bit & 1u) != 0; };
    const auto text = [&](int number) { return options.CustomText(number); };
    LogItem item(0);
    int bit = 0;
    // Rows in their order; each takes the next field bit unless given one.
    const auto row = [&](int label, const std::string& value, bool extra = true) {
        // A row is flagged visible only when its field bit is set and `extra` holds. The bit
        // advances either way, so a hidden row still uses up its bit.
        item.AddRow(text(label), value, on(bit) && extra);
        ++bit;
    };

    const ApplicationFacts& app = in.application;
    item.AddTitle(text(kGroupApplication));
    bit = field::StartDate;
    row(38, dateText(app.startTime));
    row(39, nameWithDescription(app.fileName, app.description));
    row(40, app.version);
    row(41, app.parameters);
    // A point in time like the others: the date text shows it in local time.
    row(42, dateText(app.compiled));
    // The uptime at the exception is given only when the start time is known and not after the
    // exception; otherwise the cell is empty.
    row(43, in.exception.time >= app.startTime && app.startTime != 0
                ? DurationText(in.exception.time - app.startTime)
                : std::string());

    const ExceptionFacts& e = in.exception;
    item.AddTitle(text(kGroupException));
    bit = field::ExceptionDate;
    row(45, dateText(e.time));
    row(46, addressOrEmpty(e.address));
    row(47, nameWithDescription(e.moduleName, e.moduleDescription));
    row(48, e.moduleVersion);
    row(49, exceptionTypeText(e));
    row(50, exceptionMessageText(e));
    row(51, exceptionId);
    row(52, "1");
    row(53, "New");
    row(54, e.note);

    const SystemFacts& s = in.system;
    item.AddTitle(text(kGroupUser));
    bit = field::UserId;
    row(56, s.userId);
    row(57, s.userName);
    row(58, s.email);
    // Company and privileges swap places in the field bits.
    item.AddRow(text(59), s.company, on(field::UserCompany));
    item.AddRow(text(60), privilegesText(s.privileges), on(field::UserPrivileges));

    item.AddTitle(text(kGroupControls));
    bit = field::FormClass;
    // The four control rows also need `in.windowed`, so they are hidden whenever it is false,
    // whatever the field bits say.
    row(62, in.controls.formClass, in.windowed);
    row(63, RemoveControlChars(in.controls.formText), in.windowed);
    row(64, in.controls.controlClass, in.windowed);
    row(65, RemoveControlChars(controlTextForReport(in.controls)), in.windowed);

    const DisplayFacts& d = in.display;
    item.AddTitle(text(kGroupComputer));
    bit = field::ComputerName;
    row(67, s.computerName);
    row(68, megabytesText(s.totalMemory));
    row(69, megabytesText(s.freeMemory));
    row(70, s.diskKnown ? gigabytesText(s.totalDisk) : std::string());
    row(71, s.diskKnown ? gigabytesText(s.freeDisk) : std::string());
    row(72, DurationText(s.systemUpTime));
    row(73, s.processor.empty() ? std::string("Unknown processor") : s.processor);
    row(74,
        std::to_string(d.width) + " x " + std::to_string(d.height) + ", " + std::to_string(d.depth) + " bit");
    row(75, std::to_string(d.dpi));
    row(76, s.videoCard);
    // The printer cell is empty with no printer and the bare name with no driver; otherwise it
    // reads like "Office (driver PCL)".
    row(77, d.printer.empty()         ? std::string()
            : d.printerDriver.empty() ? d.printer
                                      : d.printer + " (driver " + d.printerDriver + ")");

    item.AddTitle(text(kGroupSystem));
    bit = field::OsType;
    row(79, s.osType);
    row(80, s.osBuild);
    row(81, s.osUpdate);
    row(82, s.language);
    row(83, std::to_string(s.charset));

    item.AddTitle(text(kGroupNetwork));
    bit = field::IpAddress;
    row(85, networkAddress(s.ipAddress));
    row(86, networkAddress(s.subnetMask));
    row(87, networkAddress(s.gateway));
    row(88, networkAddress(s.dns1));
    row(89, networkAddress(s.dns2));
    row(90, s.dhcp ? "ON" : "OFF");
    return item.GetText();
}

// Builds the one-line heading of a thread block. A leak block lists data type, total size and
// block count. Any other thread gets its role's title, name ("-" when unnamed), id, priority and
// class.
std::string threadHeader(const ReportThread& t, const capture::TrapModuleOptions& options) {
    const auto text = [&](int number) { return options.CustomText(number); };
    if (t.leak) {
        // The leaked blocks are plain data blocks: their type is text 106.
        return text(kMemoryLeak) + ": " + text(kMemoryLeak + 2) + "=" + text(kMemoryLeak + 1) + "; " +
               text(kMemoryLeak + 3) + "=" + std::to_string(t.leakSize) + "; " + text(kMemoryLeak + 4) + "=" +
               std::to_string(t.leakCount);
    }
    // The role's numeric value offsets kExceptionThread, e.g. a role whose value is 1 uses text
    // 100.
    const int title = kExceptionThread + static_cast<int>(t.role);
    std::string header = text(title) + ": " + (t.name.empty() ? std::string("-") : t.name) + "; " +
                         text(kThreadId) + "=" + std::to_string(t.threadId) + "; " + text(kThreadId + 1) +
                         "=" + t.priority + "; " + text(kThreadId + 2) + "=" + t.className;
    if (t.mainThread) {
        header += "; " + text(kMainThread);
    }
    return header;
}

// Each ReportThread adds a header row and one row per stack entry, in the order given. Single-cell
// rows are drawn by boxedTable as one line across the table.
std::string callStackTable(const ReportInput& in, const capture::TrapModuleOptions& options) {
    std::vector<std::string> heads;
    for (int i = 0; i < 6; ++i) {
        heads.push_back(options.CustomText(kCallStackHeads + i));
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < in.threads.size(); ++i) {
        const ReportThread& t = in.threads[i];
        // A calling thread follows the thread it started directly; others are set apart.
        if (i > 0 && t.role != ThreadRole::Calling) {
            // A single empty cell becomes a blank spanned line that separates thread blocks.
            rows.push_back({""});
        }
        rows.push_back({threadHeader(t, options)});
        for (const ReportStackEntry& entry : t.entries) {
            const ReportLocation& l = entry.location;
            // An entry with a nonzero repeats count stands for skipped frames; only the procedure
            // column holds the gap text.
            if (entry.repeats != 0) {
                rows.push_back({"", "", "", "", capture::gapText(entry.repeats, entry.repeatRows), ""});
                continue;
            }
            std::string line;
            // The line column reads line[offset], e.g. 120[3], and stays empty when no line is
            // known.
            if (l.line > 0) {
                line = std::to_string(l.line) + "[" + std::to_string(l.lineOffset) + "]";
            }
            std::string procedure = l.procedure;
            // A frame nothing names: where it lies in its module.
            if (l.kind <= capture::LocationKind::Module && procedure.empty() && l.moduleBase != 0 &&
                entry.address >= l.moduleBase) {
                char offset[24];
                std::snprintf(offset, sizeof offset, "+0x%llX",
                              static_cast<unsigned long long>(entry.address - l.moduleBase));
                procedure = offset;
            }
            rows.push_back({hex16(entry.address), l.module, l.unit, l.className, procedure, line});
        }
    }
    return boxedTable(options.CustomText(kCallStackTitle), heads, rows);
}

// Seven customisable headings start at ModulesHandle, followed by the fixed Build ID heading. Each
// loaded module gets one row.
std::string modulesTable(const ReportInput& in, const capture::TrapModuleOptions& options) {
    std::vector<std::string> heads;
    for (int i = 0; i < 7; ++i) {
        heads.push_back(options.CustomText(capture::text::ModulesHandle + i));
    }
    // The build id ties a module to its debug information; a column after the others,
    // so that readers of the first seven are unchanged.
    heads.push_back(kBuildIdHead);
    std::vector<std::vector<std::string>> rows;
    for (const capture::ModuleFileInfo& m : in.modules) {
        rows.push_back({hex16(m.handle), fileNameOf(m.path), m.description, m.version,
                        capture::SizeToKbText(m.size), fileDateText(m.modified), capture::GetFileDir(m.path),
                        m.buildId});
    }
    return boxedTable(options.CustomText(kModulesTitle), heads, rows);
}

std::string processesTable(const ReportInput& in, const capture::TrapModuleOptions& options) {
    std::vector<std::string> heads;
    for (int i = 0; i < 8; ++i) {
        heads.push_back(options.CustomText(capture::text::ProcessesId + i));
    }
    std::vector<std::vector<std::string>> rows;
    for (const capture::TrapProcessInfo& p : in.processes) {
        // Processes of other users come with a bare name, which may itself hold a "/".
        const bool withPath = !p.FileName.empty() && p.FileName.front() == '/';
        rows.push_back({std::to_string(p.ProcessId), withPath ? fileNameOf(p.FileName) : p.FileName,
                        p.Description, p.Version, capture::SizeToKbText(p.Memory),
                        capture::PriorityClassToText(p.PriorityClass),
                        capture::IntToTextOrUnknown(p.ThreadCount),
                        withPath ? capture::GetFileDir(p.FileName) : std::string()});
    }
    return boxedTable(options.CustomText(kProcessesTitle), heads, rows);
}

// The copy holding [address, address + size), or nullptr.
const std::uint8_t* copiedBytes(const ReportInput& in, std::uintptr_t address, std::size_t size,
                                std::size_t* available = nullptr) {
    // The first two tests keep the offset inside the copy without wrapping. The third needs all
    // `size` bytes in this one copy, so a range split across copies is not found.
    for (const MemoryCopy& copy : in.memory) {
        if (address >= copy.address && address - copy.address <= copy.bytes.size() &&
            copy.bytes.size() - (address - copy.address) >= size) {
            if (available != nullptr) {
                *available = copy.bytes.size() - (address - copy.address);
            }
            return copy.bytes.data() + (address - copy.address);
        }
    }
    return nullptr;
}

// The copy holding `address` and where it begins.
const MemoryCopy* copyHolding(const ReportInput& in, std::uintptr_t address) {
    for (const MemoryCopy& copy : in.memory) {
        if (address >= copy.address && address - copy.address < copy.bytes.size()) {
            return &copy;
        }
    }
    return nullptr;
}

// Carries the input through the disassembler's void* context so nameAddress can reach locate.
struct NamerContext {
    const ReportInput* input;
};

// The address namer handed to the disassembler writes unit.class.procedure, plus the line when
// above 1. A missing locate callback, zero capacity or a location coarser than procedure gives
// false.
bool nameAddress(void* context, std::uint64_t address, char* out, std::size_t capacity) {
    const ReportInput& in = *static_cast<NamerContext*>(context)->input;
    if (!in.locate || capacity == 0) {
        return false;
    }
    const ReportLocation l = in.locate(static_cast<std::uintptr_t>(address));
    if (l.kind < capture::LocationKind::Procedure) {
        return false;
    }
    std::string text = locationText(l);
    if (l.line > 1) {
        text += " (Line=" + std::to_string(l.line) + ")";
    }
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n > 0;
}

struct ListingLine {
    std::uintptr_t address;
    std::string text;
    bool fault;
};

// The text the disassembler gives, with its naming comment as the report writes comments.
std::string instructionText(const capture::DisAsm& disasm, const std::uint8_t* code, std::size_t available,
                            std::uintptr_t address, std::size_t& length) {
    char text[capture::DisAsm::kLineCapacity];
    length = disasm.DisassembleLine(code, available, address, text, sizeof text);
    std::string line = text;
    const std::size_t comment = line.find("  // ");
    if (comment != std::string::npos) {
        line.replace(comment, 5, "  ; ");
    }
    return line;
}

// True for the primary-map opcodes C2, C3, CA and CB, the near and far return forms; an
// undecodable instruction counts as no return.
bool isReturn(const std::uint8_t* code, std::size_t available) {
    capture::DecodedInstruction info;
    if (!capture::GetInstructionLength(code, available, info, capture::CpuMode::Bits64)) {
        return false;
    }
    const std::uint8_t op = info.opcode;
    return info.map == 0 && (op == 0xC2 || op == 0xC3 || op == 0xCA || op == 0xCB);
}

// Starts of the instructions that lead exactly to `fault` from `from`; empty when the
// decoding from there passes over it.
std::vector<std::uintptr_t> startsUpTo(const std::uint8_t* base, std::uintptr_t baseAddress,
                                       std::uintptr_t from, std::uintptr_t fault, std::size_t size) {
    std::vector<std::uintptr_t> starts;
    std::uintptr_t at = from;
    // Walks one instruction at a time; a length of zero is treated as one so the walk always moves
    // forward.
    while (at < fault) {
        capture::DecodedInstruction info;
        const std::size_t offset = at - baseAddress;
        capture::GetInstructionLength(base + offset, size - offset, info, capture::CpuMode::Bits64);
        // A byte that does not decode makes this start useless, so the whole list is dropped.
        if (!info.valid) {
            return {};
        }
        starts.push_back(at);
        at += std::max<std::size_t>(info.length, 1);
    }
    // Overshooting means the decoding straddles the fault, e.g. from 0x100 with lengths 3 and 5
    // the walk lands on 0x108 and misses a fault at 0x106.
    if (at != fault) {
        return {};
    }
    return starts;
}

std::string padTo(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

// Seconds since the epoch, shown in local time as YYYY-MM-DD HH:MM:SS; zero gives an empty text.
std::string fileDateText(std::int64_t seconds) {
    if (seconds == 0) {
        return {};
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Joins the non-empty unit, class and procedure with dots, e.g. unit Main, no class and procedure
// Run give Main.Run.
std::string locationText(const ReportLocation& location) {
    std::string out;
    for (const std::string* part : {&location.unit, &location.className, &location.procedure}) {
        if (part->empty()) {
            continue;
        }
        if (!out.empty()) {
            out += '.';
        }
        out += *part;
    }
    return out;
}

// The id is a CRC-16 shown as four hex digits. It is taken over the application and module names
// with their descriptions, the exception type, and the line-level frames of the first
// Exception-role thread only. Each of those frames contributes its unit, class, procedure and line
// offset, but not its line number.
std::string exceptionIdText(const ReportInput& in) {
    std::string text = nameWithDescription(in.application.fileName, in.application.description) +
                       nameWithDescription(in.exception.moduleName, in.exception.moduleDescription) +
                       exceptionTypeText(in.exception);
    for (const ReportThread& t : in.threads) {
        if (t.role != ThreadRole::Exception) {
            continue;
        }
        for (const ReportStackEntry& entry : t.entries) {
            const ReportLocation& l = entry.location;
            if (l.kind == capture::LocationKind::Line) {
                text += l.unit + l.className + l.procedure + std::to_string(l.lineOffset);
            }
        }
        break;
    }
    char id[5];
    std::snprintf(id, sizeof id, "%04X", digest::crc16OfBytes(text));
    return id;
}

// A control counts as sensitive when it echoes a password mask, or when its name or caption holds
// one of the listed words; the name and English caption checks ignore ASCII case.
bool isSensitiveControl(const ActiveControlFacts& c) {
    return c.passwordEcho || c.caption.find("密码") != std::string::npos ||
           containsNoCase(c.controlName, "password") || containsNoCase(c.controlName, "pwd") ||
           containsNoCase(c.caption, "password");
}

std::string controlTextForReport(const ActiveControlFacts& c) {
    if (c.controlText.empty() || !isSensitiveControl(c)) {
        return c.controlText;
    }
    // A fixed mask: the length of the secret is not told either.
    return "********";
}

// Draws a titled ASCII table with CRLF line ends and no line break after the closing rule. Each
// column is at least 8 wide and as wide as its widest full row. A row with fewer cells than heads
// is drawn as its first cell spanning the table.
std::string boxedTable(std::string_view title, const std::vector<std::string>& heads,
                       const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const std::string& head : heads) {
        widths.push_back(std::max<std::size_t>(8, displayWidth(head)));
    }
    std::size_t longestHeader = 0;
    for (const auto& row : rows) {
        if (row.size() < widths.size()) {
            // Short rows do not size the columns; only their first cell's width is kept for the
            // spanning check below.
            longestHeader = std::max(longestHeader, row.empty() ? 0 : displayWidth(row[0]));
            continue;
        }
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    std::size_t total = 1;
    for (std::size_t w : widths) {
        total += w + 1;
    }
    // For example, two 8-wide columns give a total of 1 + 9 + 9 = 19. A 30-wide spanned cell needs
    // 32, so the last column grows by 13 to 21 and the total becomes 32.
    if (!widths.empty() && longestHeader + 2 > total) {
        widths.back() += longestHeader + 2 - total;
        total = longestHeader + 2;
    }
    const std::string rule(total, '-');
    const auto line = [&](const std::vector<std::string>& cells) {
        if (cells.size() < widths.size()) {
            return "|" + PadRight(cells.empty() ? "" : cells[0], total - 2) + "|\r\n";
        }
        std::string text = "|";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            text += PadRight(cells[i], widths[i]) + "|";
        }
        return text + "\r\n";
    };
    // The title's underline is one longer than its display width, to cover the colon.
    std::string out = std::string(title) + ":\r\n" + std::string(displayWidth(title) + 1, '-') + "\r\n" +
                      rule + "\r\n" + line(heads) + rule + "\r\n";
    for (const auto& row : rows) {
        out += line(row);
    }
    return out + rule;
}

// Rounds to the nearest MiB, e.g. 1572864 bytes gives (1572864 + 524288) / 1048576 = 2, shown as
// "2 Mb".
std::string megabytesText(std::uint64_t bytes) {
    return std::to_string((bytes + 524288) / 1048576) + " Mb";
}

std::string gigabytesText(std::uint64_t bytes) {
    // Hundredths, rounded; trailing zeros of the fraction dropped ("0.##").
    const std::uint64_t hundredths = (bytes * 100 + 536870912) / 1073741824;
    std::string text = std::to_string(hundredths / 100);
    const std::uint64_t fraction = hundredths % 100;
    if (fraction != 0) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(fraction));
        std::string f = digits;
        if (f.back() == '0') {
            f.pop_back();
        }
        text += "." + f;
    }
    return text + " Gb";
}

// Disassembles captured code around the fault into report lines. It lists instructions before the
// fault, then the marked fault and what follows up to a return. A zero or uncaptured fault address
// gives no lines. A dashed rule and a place line precede each change of source place.
std::vector<std::string> assemblerListing(const ReportInput& in) {
    const std::uintptr_t fault = in.exception.address;
    const MemoryCopy* copy = fault == 0 ? nullptr : copyHolding(in, fault);
    if (copy == nullptr) {
        return {};
    }
    const std::uint8_t* base = copy->bytes.data();
    const std::uintptr_t baseAddress = copy->address;
    const std::size_t size = copy->bytes.size();

    // Instruction starts before the fault: from the procedure's start when the copy
    // reaches back to it, else from the earliest byte whose decoding meets the fault.
    std::vector<std::uintptr_t> starts;
    const ReportLocation faultPlace = in.locate ? in.locate(fault) : ReportLocation{};
    // The procedure start is used only when it lies inside the copy and not after the fault.
    if (faultPlace.procedureStart != 0 && faultPlace.procedureStart >= baseAddress &&
        faultPlace.procedureStart <= fault) {
        starts = startsUpTo(base, baseAddress, faultPlace.procedureStart, fault, size);
    }
    if (starts.empty()) {
        // The fallback looks at most 64 bytes back, clipped to the copy's start. The earliest
        // start whose decoding lands exactly on the fault wins; if none does, nothing before the
        // fault is listed.
        const std::uintptr_t earliest = fault - baseAddress > 64 ? fault - 64 : baseAddress;
        for (std::uintptr_t from = earliest; from < fault && starts.empty(); ++from) {
            starts = startsUpTo(base, baseAddress, from, fault, size);
        }
    }
    // Only the last ten starts, the ones nearest the fault, are kept.
    if (starts.size() > kListingBefore) {
        starts.erase(starts.begin(), starts.end() - static_cast<std::ptrdiff_t>(kListingBefore));
    }

    capture::DisAsm disasm(capture::CpuMode::Bits64);
    NamerContext context{&in};
    disasm.setAddressNamer(&nameAddress, &context);
    std::vector<ListingLine> lines;
    for (std::uintptr_t at : starts) {
        std::size_t length = 0;
        const std::size_t offset = at - baseAddress;
        lines.push_back({at, instructionText(disasm, base + offset, size - offset, at, length), false});
    }
    std::uintptr_t at = fault;
    // At most twenty-one instructions are listed from the fault on, stopping at the copy's end; a
    // return is listed and then ends the listing.
    for (std::size_t n = 0; n <= kListingAfter && at - baseAddress < size; ++n) {
        std::size_t length = 0;
        const std::size_t offset = at - baseAddress;
        lines.push_back({at, instructionText(disasm, base + offset, size - offset, at, length), at == fault});
        if (isReturn(base + offset, size - offset)) {
            break;
        }
        at += length;
    }

    std::vector<std::string> texts;
    std::size_t width = 0;
    for (ListingLine& line : lines) {
        line.text = hex16(line.address) + "  " + line.text;
        if (line.fault) {
            // When the text already carries a "  ; " comment, the marker is appended without a
            // second semicolon.
            line.text +=
                line.text.find("  ; ") == std::string::npos ? "  ; <-- EXCEPTION" : "  <-- EXCEPTION";
        }
        width = std::max(width, line.text.size());
    }
    // Where the place in the source changes, a rule and the new place.
    std::string lastPlace;
    // Places come from locate at procedure level or finer, with line and offset added when known,
    // e.g. "Line=12 - Offset=3 (Unit, Class.Proc)".
    for (const ListingLine& line : lines) {
        if (in.locate) {
            const ReportLocation l = in.locate(line.address);
            if (l.kind >= capture::LocationKind::Procedure) {
                std::string place = "(" + (l.unit.empty() ? l.module : l.unit) + ", " +
                                    (l.className.empty() ? l.procedure : l.className + "." + l.procedure) +
                                    ")";
                if (l.line > 0) {
                    place = "Line=" + std::to_string(l.line) + " - Offset=" + std::to_string(l.lineOffset) +
                            " " + place;
                }
                if (place != lastPlace) {
                    texts.push_back(std::string(width, '-'));
                    texts.push_back("; " + place);
                    lastPlace = place;
                }
            }
        }
        texts.push_back(line.text);
    }
    return texts;
}

// Writes the register block, then pairs 16 stack slots from RSP with a 16-line dump of memory
// around the fault. A register the context lacks prints as sixteen question marks.
std::string cpuText(const ReportInput& in, const capture::TrapModuleOptions& options) {
    const SavedRegisters& r = in.registers;
    const auto reg = [](const std::optional<std::uint64_t>& value) {
        return value ? hex16(*value) : std::string(16, '?');
    };
    std::string out = options.CustomText(kRegistersTitle) + ":\r\n-----------------------------\r\n";
    out += "RAX: " + reg(r.rax) + "   RDI: " + reg(r.rdi) + "\r\n";
    out += "RBX: " + reg(r.rbx) + "   RSI: " + reg(r.rsi) + "\r\n";
    out += "RCX: " + reg(r.rcx) + "   RSP: " + reg(r.rsp) + "\r\n";
    out += "RDX: " + reg(r.rdx) + "   RIP: " + reg(r.rip) + "\r\n";
    // The registers a 64-bit context adds, in the same two columns.
    out += "RBP: " + reg(r.rbp) + "   EFL: " + reg(r.eflags) + "\r\n";
    out += "R8 : " + reg(r.r8) + "   R9 : " + reg(r.r9) + "\r\n";
    out += "R10: " + reg(r.r10) + "   R11: " + reg(r.r11) + "\r\n";
    out += "R12: " + reg(r.r12) + "   R13: " + reg(r.r13) + "\r\n";
    out += "R14: " + reg(r.r14) + "   R15: " + reg(r.r15) + "\r\n";
    out += kCrLf;

    // Stack column: "address: value"; memory column: "address:  bytes  characters".
    constexpr std::size_t kStackWidth = 16 + 2 + 16;
    // A dump line has a 16-digit address, ": ", 16 bytes as " XX", a space and 16 characters, so
    // 16 + 2 + 48 + 1 + 16 = 83.
    constexpr std::size_t kDumpWidth = 16 + 2 + 16 * 3 + 1 + 16;
    // The stack title is padded to the stack column plus the three-space gap, so the dump title
    // starts over its column.
    out += padTo(options.CustomText(kStackTitle) + ":", kStackWidth + 3) + options.CustomText(kDumpTitle) +
           ":\r\n";
    out += std::string(kStackWidth, '-') + "   " + std::string(kDumpWidth, '-') + "\r\n";

    // The fault address is rounded down to 16, e.g. 0x40123B gives 0x401230, so the dump starts at
    // a row boundary.
    const std::uintptr_t block = in.exception.address & ~std::uintptr_t(15);
    const std::uint8_t* stack = r.rsp ? copiedBytes(in, *r.rsp, kStackLines * 8) : nullptr;
    // Each needs one whole copy: 128 stack bytes from RSP and 256 bytes from the block.
    const std::uint8_t* memory =
        in.exception.address == 0 ? nullptr : copiedBytes(in, block, kStackLines * 16);
    // Without both copies, only the registers and the column headings are written.
    if (stack == nullptr || memory == nullptr) {
        return out;
    }
    for (std::size_t i = 0; i < kStackLines; ++i) {
        std::uint64_t value = 0;
        std::memcpy(&value, stack + i * 8, 8);
        std::string line = hex16(*r.rsp + i * 8) + ": " + hex16(value) + "   " + hex16(block + i * 16) + ": ";
        std::string chars;
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint8_t byte = memory[i * 16 + k];
            char digits[4];
            std::snprintf(digits, sizeof digits, " %02X", byte);
            line += digits;
            chars += byte < 32 || byte > 126 ? '.' : static_cast<char>(byte);
        }
        out += line + " " + chars + "\r\n";
    }
    return out;
}

// Turns name=value lines into rows of a titled section, bounded in bytes and rows. Lines past
// either limit are only counted, and one closing row reports how many. A line without '=' gets an
// empty name.
std::string customDataSection(std::string_view title, const std::vector<std::string>& lines, int lastGroup) {
    LogItem item(lastGroup);
    item.AddTitle(title);
    std::size_t used = 0;
    std::size_t left = 0;
    for (const std::string& line : lines) {
        if (used >= kMaxSectionBytes || static_cast<std::size_t>(item.row()) + 1 >= kMaxSectionRows) {
            ++left;
            continue;
        }
        // Each line is bounded by the per-line cap, or by the bytes still left in the section when
        // that is smaller.
        const std::string clean =
            boundedUserText(line, std::min(kMaxCustomDataLineBytes, kMaxSectionBytes - used));
        used += clean.size();
        const std::size_t eq = clean.find('=');
        std::string name = eq == std::string::npos ? std::string() : clean.substr(0, eq);
        // A name is one line, and its ": " would be taken for the row's own.
        for (char& c : name) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        // Blanks are trimmed and ": " becomes ":_", e.g. "Build: 7=x" gives the name "Build:_7"
        // and the value "x".
        name = capture::ReplaceText(trimBlanks(name), ": ", ":_");
        item.AddRow(name, eq == std::string::npos ? clean : clean.substr(eq + 1));
    }
    if (left != 0) {
        item.AddRow("", "(" + std::to_string(left) + " more lines left out)");
    }
    return item.GetText();
}

// A one-row section whose row label repeats the title and whose value is the text bounded to
// kMaxSectionBytes.
std::string textSection(std::string_view title, std::string_view text, int lastGroup) {
    LogItem item(lastGroup);
    item.AddTitle(title);
    item.AddRow(title, boundedUserText(text, kMaxSectionBytes));
    return item.GetText();
}

// Adds the reproduce steps from the options as a section unless the general part already holds
// that heading. When `email` is given, it also sets the row addressed "3.3" to it.
std::string reportWithUsersAnswers(std::string_view report, const capture::TrapModuleOptions& options,
                                   std::string_view email) {
    std::string out(report);
    const std::string& steps = options.ReproduceText();
    const std::string title = options.CustomText(kRequestTitle);
    if (!steps.empty() &&
        splitReportSections(out).general.find("\r\n" + title + ":\r\n-") == std::string::npos) {
        out = insertReportSection(out, textSection(title, steps, lastReportGroup(out)));
    }
    if (!email.empty()) {
        out = ReplaceReportRowValue(out, "3.3", email);
    }
    return out;
}

// Applies the answers to both the sent and the kept text. It returns true when the sent text now
// differs from `stored`, so the stored report needs updating.
bool takeUsersAnswers(ReportDetails& details, const capture::TrapModuleOptions& options,
                      std::string_view email, std::string_view stored) {
    details.sentText = reportWithUsersAnswers(details.sentText, options, email);
    details.reportText = reportWithUsersAnswers(details.reportText, options, email);
    return details.sentText != stored;
}

// Assembles the parts in a fixed order, each after a blank line. The exception id is computed
// first so the general part can show it.
ReportText buildReportText(const ReportInput& in, const capture::TrapModuleOptions& options) {
    ReportText result;
    result.intro = options.CustomText(capture::text::ErrorIntro);
    result.exceptionId = exceptionIdText(in);

    std::string text = "FaultTrap " + std::string(capture::kLibraryVersion) + "\r\n\r\n";
    text += generalText(in, options, result.exceptionId);
    if (!in.customData.empty() && (options.ReportFields() >> field::CustomData & 1u) != 0) {
        text += "\r\n\r\n" +
                customDataSection(options.CustomText(kCustomDataTitle), in.customData, kGeneralGroups);
    }
    if (!in.insertedText.empty()) {
        text += "\r\n\r\n" + in.insertedText;
    }
    text += "\r\n\r\n" + callStackTable(in, options);
    if ((options.LogOptions() & kWithModulesAndProcesses) != 0) {
        text += "\r\n\r\n" + modulesTable(in, options);
        text += "\r\n\r\n" + processesTable(in, options);
    }
    if ((options.LogOptions() & kWithAssemblerAndCpu) != 0) {
        const std::string title = options.CustomText(kAssemblerTitle);
        // The assembler heading and its underline are written even when the listing comes back
        // empty.
        text += "\r\n\r\n" + title + ":\r\n" + std::string(displayWidth(title) + 1, '-');
        for (const std::string& line : assemblerListing(in)) {
            text += "\r\n" + line;
        }
        text += "\r\n\r\n" + cpuText(in, options);
    }
    result.text = std::move(text);
    return result;
}

} // namespace hj::reports
