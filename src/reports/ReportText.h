#pragma once

#include "capture/SourceInfo.h"
#include "capture/SystemInfo.h"
#include "capture/TrapModuleOptions.h"
#include "reports/DialogModel.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::reports {

// The report text: the boxed plain text a developer reads, that the dialog shows, the log
// keeps and delivery sends. It is built from plain facts gathered beforehand (the
// exception, the call stacks, the lists, the saved registers and copies of the stack and
// the code, the system facts), so the builder itself reads no clock, no file and no
// memory of the process: the same facts always give the same bytes.
// Thread safety: reentrant. Not for fault handlers (it allocates).

// Where an address lies.
struct ReportLocation {
    capture::LocationKind kind = capture::LocationKind::Address;
    std::string module; // file name without folder
    std::string unit;
    std::string className;
    std::string procedure;
    int line = 0;
    int lineOffset = 0;                // lines after the procedure's first, shown in brackets
    std::uintptr_t procedureStart = 0; // 0 when not known
    std::uintptr_t moduleBase = 0;     // load address of the module; 0 when not known
};

struct ReportStackEntry {
    std::uintptr_t address = 0;
    ReportLocation location;
    // A row standing for frames of a deep stack that are not listed: the `repeatRows`
    // rows above repeat `repeats` more times (with repeatRows 0: `repeats` frames left out).
    std::uint64_t repeats = 0;
    std::uint32_t repeatRows = 0;
};

// One thread's part of the call-stack table; or, in a leak report, one group of leaked
// blocks with their allocation stack.
struct ReportThread {
    ThreadRole role = ThreadRole::Exception;
    std::uint64_t threadId = 0;
    std::string name; // the thread's name as the system knows it
    std::string priority;
    std::string className;
    bool mainThread = false;
    std::vector<ReportStackEntry> entries;
    // A group of leaks: "Memory Leak: Type=Data; Total size=120; Count=3" heads it.
    bool leak = false;
    std::uint64_t leakSize = 0;
    std::uint64_t leakCount = 0;
};

// A copy of process memory taken when the exception was caught.
struct MemoryCopy {
    std::uintptr_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// The registers of the saved context; one that was not saved shows as unknown.
struct SavedRegisters {
    std::optional<std::uint64_t> rax, rbx, rcx, rdx, rsi, rdi, rsp, rip;
    std::optional<std::uint64_t> rbp, r8, r9, r10, r11, r12, r13, r14, r15, eflags;
};

struct ApplicationFacts {
    std::time_t startTime = 0;
    std::string fileName; // without folder
    std::string description;
    std::string version;
    std::string parameters;   // the command line without the program's own name
    std::time_t compiled = 0; // 0: not known (the row stays empty)
};

struct ExceptionFacts {
    std::time_t time = 0;
    std::uintptr_t address = 0;
    std::string moduleName; // file name of the module holding the address
    std::string moduleDescription;
    std::string moduleVersion;
    std::string typeName;   // empty: no valid exception object ("Unknown exception type")
    bool hasMessage = true; // false: the thrown thing is no exception ("Unknown error message.")
    std::string message;
    std::string note; // the Note row (a report cut short says so)
};

// The focused window and control, as the program sees them.
struct ActiveControlFacts {
    std::string formClass;
    std::string formText;
    std::string controlClass;
    std::string controlName; // the control's object name ("EdtChkPassWord")
    std::string caption;     // the label that names the field on its page ("支付密码")
    std::string controlText;
    bool passwordEcho = false; // the edit hides what is typed
};

// What the program knows of its screen and printer.
struct DisplayFacts {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel
    int dpi = 0;
    std::string printer; // the default printer, empty when none
    std::string printerDriver;
};

struct SystemFacts {
    // User
    std::string userId; // logon name
    std::string userName;
    std::string email;
    std::string company;
    std::vector<std::pair<std::string, bool>> privileges; // capability and whether it is in effect
    // Computer
    std::string computerName;
    std::uint64_t totalMemory = 0; // bytes
    std::uint64_t freeMemory = 0;
    bool diskKnown = false;
    std::uint64_t totalDisk = 0; // bytes of the program's file system
    std::uint64_t freeDisk = 0;
    std::int64_t systemUpTime = 0; // seconds
    std::string processor;
    std::string videoCard;
    // Operating system
    std::string osType;
    std::string osBuild;
    std::string osUpdate;
    std::string language;
    int charset = 0;
    // Network (IPv4 of the first interface that is up and not loopback)
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    bool dhcp = false;
};

struct ReportInput {
    ApplicationFacts application;
    ExceptionFacts exception;
    SystemFacts system;
    DisplayFacts display;
    ActiveControlFacts controls;
    bool windowed = true;     // neither a console nor a web program: the active-control rows
    std::string insertedText; // sections put after the General part (free text, custom data)
    // The program's custom data ("name=value" lines): the section titled text 91 ("Custom
    // Information") after the General part, when the report fields allow custom data.
    std::vector<std::string> customData;
    std::vector<ReportThread> threads; // the exception thread first
    std::vector<capture::ModuleFileInfo> modules;
    std::vector<capture::TrapProcessInfo> processes;
    SavedRegisters registers;
    std::vector<MemoryCopy> memory; // the stack from RSP on and the code around the fault
    // Names addresses of the listing (calls and the places of the code); empty: none.
    std::function<ReportLocation(std::uintptr_t)> locate;
};

struct ReportText {
    std::string text;  // the whole report
    std::string intro; // the dialog's intro, kept apart
    std::string exceptionId;
};

// Builds the report with the options' texts and field bits.
ReportText buildReportText(const ReportInput& input, const capture::TrapModuleOptions& options);

// --- parts, shared with the dialogs ---

// Sections a handling puts after the General part: a titled block of numbered rows whose
// group follows `lastGroup` (the group before it). What they hold comes from outside
// (boundedUserText): at most kMaxSectionBytes of it, in at most kMaxSectionRows rows of
// custom data of at most kMaxCustomDataLineBytes each (a group's rule is as long as its
// longest line).
inline constexpr std::size_t kMaxSectionBytes = 64 * 1024;
inline constexpr std::size_t kMaxSectionRows = 1000;
inline constexpr std::size_t kMaxCustomDataLineBytes = 4096;
// The program's custom data: a row per "name=value" line (a line without "=" is a value
// without a name); lines past the bounds are counted in a last row.
std::string customDataSection(std::string_view title, const std::vector<std::string>& lines, int lastGroup);
// A free text (the steps to reproduce) as one row labelled with the title.
std::string textSection(std::string_view title, std::string_view text, int lastGroup);
// The report as the clerk left it in the dialogs: the options' reproduce text as the
// section titled text 123 ("Request") after the General part and the sections there
// (when the text is not empty and the report has none yet), and `email` in row 3.3 (when
// it is not empty and the row is there).
std::string reportWithUsersAnswers(std::string_view report, const capture::TrapModuleOptions& options,
                                   std::string_view email);
// The same for both copies the dialogs keep (the text shown and the text sent); true when
// the text sent now differs from `stored` (the report as the log holds it).
bool takeUsersAnswers(ReportDetails& details, const capture::TrapModuleOptions& options,
                      std::string_view email, std::string_view stored);

// The exception ID: 4 hex digits of the CRC-16 over the program's name text, the module
// name text, the type and, for each entry of the exception thread named down to its line,
// unit, class, procedure and line offset.
std::string exceptionIdText(const ReportInput& input);
// "unit.class.procedure", empty names skipped with their ".".
std::string locationText(const ReportLocation& location);
// A field that holds a secret: a password edit, or a field whose name or label says so.
bool isSensitiveControl(const ActiveControlFacts& controls);
// What the report shows of a control's text: masked for sensitive fields.
std::string controlTextForReport(const ActiveControlFacts& controls);
// The listing of the code around the fault: up to ten instructions before it, the fault
// marked "<-- EXCEPTION", then on to the procedure's return (at most 20 more).
std::vector<std::string> assemblerListing(const ReportInput& input);
// The register lines and the stack and memory dump.
std::string cpuText(const ReportInput& input, const capture::TrapModuleOptions& options);
// A framed table as the report writes it: "<title>:", an underline, the frame, the heads,
// the frame, the rows, the frame. A row with fewer cells than heads is a header row
// across the table.
std::string boxedTable(std::string_view title, const std::vector<std::string>& heads,
                       const std::vector<std::vector<std::string>>& rows);
// Bytes as "1234 Mb" (rounded) and "12.34 Gb" (two decimals at most).
std::string megabytesText(std::uint64_t bytes);
std::string gigabytesText(std::uint64_t bytes);
// A file time (seconds since the epoch) as local "YYYY-MM-DD hh:mm:ss"; empty for 0.
std::string fileDateText(std::int64_t seconds);

} // namespace hj::reports
