#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hj::capture {

// Prepares, at installation, what handling a fault needs so that the crash path takes
// neither the dynamic loader's lock nor the allocator:
// - the emergency reserve is taken and the new-handler that gives it back on an
//   allocation failure is installed (TrapSupport.h);
// - the memory-map snapshot of the object checks is read (ObjectCheck.h);
// - the module snapshot is taken (ModuleSnapshot.h);
// - the restart's command line is built (Restart.h).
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

// A new handling: nothing gathered, nothing stored. Signal-safe.
void beginGatheredReport();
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
// has not dealt with its report; true when it was written. Signal-safe.
bool writeGatheredReport();
// The log of the handling ("" when none). Signal-safe.
const char* gatheredLogFile();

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
