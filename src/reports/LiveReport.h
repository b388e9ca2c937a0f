#pragma once

#include "capture/Dispatcher.h"
#include "capture/SystemInfo.h"
#include "reports/ReportText.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <ucontext.h>
#include <vector>

namespace hj::reports {

// The facts of a report gathered from the running process, for the handling thread once
// the capture side has frozen the exception (its record, stacks and saved registers).
// Memory is read through safe reads: an unreadable stack or code gives no copy, never a
// fault. Not for fault handlers (allocates, reads files).

// The time the program started: taken once by markProgramStart() (early at start);
// before that, the start time of the process as the system knows it.
void markProgramStart();
std::time_t programStartTime();

// Where an address lies, from the debug information loaded for the modules (the
// innermost inlined call names the line; the procedure that holds the code its start).
ReportLocation locateAddress(std::uintptr_t address);
// A call-stack entry for the address.
ReportStackEntry stackEntryAt(std::uintptr_t address);

// The program: file name, description, version, the arguments after its own name.
ApplicationFacts gatherApplicationFacts();
// The module holding `address`: its file name, description and version into `facts`.
void describeExceptionModule(ExceptionFacts& facts);

// The registers of a context a signal handler was given (or getcontext filled).
// Signal-safe.
SavedRegisters registersOf(const ucontext_t& context);
// The registers the capture side saved with an exception (the unknown ones stay unset).
SavedRegisters registersOf(const capture::CpuRegisters& saved);

// Copies of the 128 bytes of stack from `stackPointer` on and of the code around
// `address` (as much of 512 bytes around it as can be read).
std::vector<MemoryCopy> copyMemoryAround(std::uintptr_t stackPointer, std::uintptr_t address);

// A whole input: the given exception, threads and registers with everything else read
// from the process and the system (the lists only when the options log them, the screen,
// printer and focused control from the installed program facts). `processes`: the list
// the handler already made; nullptr: read now. The optional parts (the process list, the
// network, the screen and printer, the focused control) that cannot be read are left
// out and named in the Note row after `leftOut` (what the handler left out already):
// "Left out: the process list (std::bad_alloc); ...". The rest of the report is made all
// the same.
ReportInput liveReportInput(ExceptionFacts exception, std::vector<ReportThread> threads,
                            const SavedRegisters& registers, std::uint8_t logOptions,
                            const std::vector<capture::TrapProcessInfo>* processes = nullptr,
                            std::vector<std::string> leftOut = {});

} // namespace hj::reports
