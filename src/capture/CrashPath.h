#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hj::capture {

// Prepares, at installation, what handling a fault needs so that the crash path takes
// neither the dynamic loader's lock nor the allocator:
// - the emergency reserve is taken and the new-handler that gives it back on an
//   allocation failure is installed (TrapSupport.h);
// - the memory-map snapshot of the object checks is read (ObjectCheck.h);
// - the module snapshot is taken (ModuleSnapshot.h);
// - the restart's command line is built (Restart.h);
// - the working folder is kept, for relative log paths (StartFolder, TrapCore.h).
// Call once early at start, before the program's own threads; again costs only the
// re-reading. False when a step failed (the others are still done).
// Thread safety: may run beside readers of the snapshots. Not for fault handlers.
bool PrepareCrashPath();

// Reads the memory map and the module list again (after libraries were loaded).
bool RefreshCrashPathSnapshots();

// --- the report as far as it was gathered ---
//
// While an exception is handled, the handler keeps here, in fixed storage, the report as
// far as it has got (the exception and its stack, named once they are) and the report log
// it goes to. When the handling cannot finish (the handler itself faults, runs out of
// memory, or does not end in time) that text is appended to the log, so that a fault
// never ends without its report. One handling at a time (Dispatcher.h).

struct ExceptionInfo;
class FixedText;

// The report log a handling writes to until it names its own: the sink's log under the
// options in force, set when the layer is installed. Not signal-safe.
void setCrashLogFile(std::string_view path);
// A new handling: nothing gathered, nothing stored, the log the crash log. Signal-safe.
void beginGatheredReport();
// The report's first form, before anything else of the handling (FixedReport.h): the
// exception, its call stack as module + offset and the modules table, in fixed storage;
// the handling replaces it as it gathers more. Signal-safe.
void gatherFixedReport(const ExceptionInfo& info);
// The report log of this handling (empty: none). Not signal-safe.
void setGatheredLogFile(std::string_view path);
// The report as far as gathered, in the log's stored form (longer texts are cut at a line
// end). A reader in a signal handler always sees a whole text: the last one, or the one
// before. Not signal-safe.
void setGatheredReport(std::string_view text);
// The handling has dealt with the report (stored it, or chosen not to): nothing is left
// for writeGatheredReport. Signal-safe.
void markReportStored();
bool reportStored();
// Appends the gathered report to the log, once per handling and only when the handling
// has not dealt with its report; true when it was written (the report then counts as
// stored). The log's folder is made as the log makes it (owner only), and a log that is no
// plain file is not written. Signal-safe.
bool writeGatheredReport();
// The log of the handling ("" when none). Signal-safe.
const char* gatheredLogFile();
// What became of the gathered report, for the line on stderr: "; the report as far as
// gathered is in LOG", or why none could be written ("; no report could be written to LOG
// (reason)", "; no report is kept"). Signal-safe.
void describeGatheredReport(FixedText& text, bool written);
// The raising thread's stack as module + offset lines on `fd` (FixedReport.h): what stderr
// gets when no report could be written. Signal-safe.
void writeGatheredStack(int fd);

// --- its dialogs, when the handling cannot finish ---
//
// A fatal exception's dialogs are shown by the reporter program (it outlives the program).
// When the handling ends at its bound or fails before it got to them, the report as far as
// gathered goes to the reporter program all the same: its short dialog shows from the text
// alone, and the program does not end without a word.

// Prepares that hand-over: "program --frozen PID --report FILE", FILE a private file in the
// temporary folder (TMPDIR, else /tmp) written at that moment: that the program ends by
// itself, its restart as due then (Restart.h), the process, the exception's class and
// message, the terminate action of the options in force, then "[report]" and the text (the
// reporter program's file, Watchdog.h). Empty `program`: none (a program whose reports show
// no dialog). Call at start; again replaces it. Not signal-safe.
void prepareGatheredHandOver(const std::string& program);
// The dialog type the handling decided on (0: none); until it is set, the options' own.
// Signal-safe.
void setGatheredDialogType(int dialogType);
// The handling has shown its dialogs or handed them over itself: nothing is left for
// handGatheredReportOver. Signal-safe.
void markDialogsHandedOver();
// Hands the gathered report over (once per handling), unless the handling dealt with its
// dialogs, wants none, or nothing was prepared. True when the reporter program was started.
// Signal-safe: nothing allocated, no lock taken.
bool handGatheredReportOver(const ExceptionInfo& info);

// "SIGSEGV", "SIGBUS" ... for the fault signals and SIGTERM, SIGINT, SIGKILL; "signal"
// for others. Signal-safe.
const char* faultSignalName(int signal);

// The report's message for a signal that `info` says was sent, not caused by the
// instruction that ran (si_code SI_USER, SI_TKILL, SI_QUEUE ...): "Signal SIGSEGV sent by
// process 1234 (bash)", the sender's name as the system keeps it, when it can be read.
// Signal-safe.
void describeSentSignal(char* out, std::size_t capacity, int signal, const siginfo_t& info);

// Text built in a fixed buffer, for signal handlers: what does not fit is cut; the text
// is always terminated. Signal-safe.
class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity);
    FixedText& add(const char* text);
    FixedText& add(std::string_view text);
    FixedText& addNumber(long long value);
    // 16 upper-case hex digits.
    FixedText& addAddress(std::uintptr_t address);
    const char* text() const { return m_buffer; }
    std::size_t size() const { return m_used; }

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
};

// One line on stderr, "FaultTrap: <what> at $<address>: <why>", written without
// allocating. Signal-safe.
void writeFaultLine(const char* what, std::uintptr_t address, const char* why);

// Ends the process at once with the status of `signal` (its default action: a core file
// where the system keeps them), from any thread, inside a signal handler too. Nothing of
// the program runs any more. Signal-safe.
[[noreturn]] void endProcessWithSignal(int signal);

} // namespace hj::capture
