#pragma once

#include "capture/CallStack.h"
#include "capture/ThreadRegistry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <typeinfo>

namespace hj::capture {

// The one way into exception handling: the raise hooks, the signal handlers, the
// terminate handler, ExceptionManager, the hang watchdog and leak reports all fill an
// ExceptionInfo (fixed storage, no allocation) and call Dispatch. One handling at a time
// per process; a second dispatch from the same thread while it is handled is refused.
// The handling runs on the exception thread (started at installation), while the
// raising thread waits in bounded 10 ms steps: it runs procedures the handler posts to
// it and, when it is the main thread and a pump is set, lets the pump paint.
//
// Thread safety: any thread. Signal safety: Dispatch is async-signal-safe as far as the
// raising thread goes (atomics, a semaphore, nanosleep); the handling itself runs on the
// exception thread. Where that thread cannot be reached in time, the raising thread
// writes a short fault line with write(2) and gives up; for a fatal exception it first
// appends the report as far as the handling gathered it (CrashPath.h).

enum class ExceptionSource : std::uint8_t {
    Raise,     // a C++ throw that no handler of the program will catch
    Rethrow,   // the same for a rethrow
    Signal,    // a fatal signal (SEGV, BUS, FPE, ILL, ABRT)
    Terminate, // std::terminate without an earlier report
    Manager,   // ExceptionManager: a framework's last-chance handler caught it
    Hang,      // the hang watchdog
    Leak,      // a leak report (handled in the calling thread)
    Handled,   // a throw the program catches, reported because the options say so
};

// Handled kinds of the catch prediction.
inline constexpr std::uint8_t kHandledNormal = 0;
inline constexpr std::uint8_t kHandledLastChance = 2;

// The general registers where the exception was raised. A fault gives them all (the
// signal's context); a throw the ones that survive the call into the runtime (RIP, RSP
// and the callee-saved RBX, RBP, R12-R15). Plain storage: filled in signal handlers.
enum class CpuRegister : std::uint8_t {
    Rax,
    Rbx,
    Rcx,
    Rdx,
    Rsi,
    Rdi,
    Rbp,
    Rsp,
    R8,
    R9,
    R10,
    R11,
    R12,
    R13,
    R14,
    R15,
    Rip,
    Eflags,
    Count
};
struct CpuRegisters {
    std::uint64_t values[static_cast<std::size_t>(CpuRegister::Count)] = {};
    std::uint32_t known = 0; // one bit per register

    void set(CpuRegister r, std::uint64_t value) {
        values[static_cast<std::size_t>(r)] = value;
        known |= 1u << static_cast<unsigned>(r);
    }
    bool has(CpuRegister r) const { return (known & (1u << static_cast<unsigned>(r))) != 0; }
    std::uint64_t get(CpuRegister r) const { return values[static_cast<std::size_t>(r)]; }
};

// One group of equal leaks of a leak report: their allocation stack (return addresses,
// the catcher's own frames left out), how many blocks and their total size.
struct LeakStack {
    const RawStack* stack = nullptr;
    std::size_t count = 0;
    std::size_t totalSize = 0;
};

struct ExceptionInfo {
    ExceptionSource source = ExceptionSource::Raise;
    int signal = 0;     // for Signal
    int signalCode = 0; // si_code
    std::uintptr_t faultAddress = 0;
    std::uintptr_t address = 0; // where it was raised (faulting instruction / caller of the throw)
    std::uintptr_t stackPointer = 0;
    CpuRegisters registers;
    const std::type_info* type = nullptr;
    const void* object = nullptr;
    char className[256] = {};
    char message[1024] = {};
    std::uint8_t handledKind = kHandledNormal;
    bool handled = false;       // the program handles it (only reported, never ends the program)
    bool fatal = false;         // the process cannot go on (fault, uncaught exception)
    bool stackOverflow = false; // a fault in a stack's guard area
    std::uint8_t displayMode = 0;
    pid_t threadId = 0;
    bool mainThread = false;
    const RawStack* stack = nullptr;      // the raising thread's captured stack
    const StackCopy* stackCopy = nullptr; // the raising thread's stack bytes
    // For Leak: the groups of leaked blocks, whose stacks the report lists in place of a
    // thread's.
    const LeakStack* leaks = nullptr;
    std::size_t leakGroups = 0;
};

// What the handling decided.
enum class Outcome : std::uint8_t {
    Handled,          // reported (or ignored); the library has dealt with it
    LetProgramHandle, // a filter lets the program's own handling go on
    Refused,          // re-entry, capture inactive, or no handling possible in time
};

// Hands the exception to the central handler and waits for it (bounded). True when the
// program's own handling is to go on (LetProgramHandle, or capture off).
// A leak report (ExceptionSource::Leak) is handled in the calling thread itself, also once
// the exception thread has ended: the layer reports leaks while it is taken down.
bool Dispatch(ExceptionInfo& info);
// The same, with the outcome.
Outcome DispatchException(ExceptionInfo& info);

// The exception thread: started by installation (StartOrder.h); Dispatch refuses while
// it is not running. stopExceptionThread waits for a running handling (bounded).
bool startExceptionThread();
void stopExceptionThread();
bool exceptionThreadRunning();

// Capture on or off (on after installation). Signal-safe to read.
void setCaptureActive(bool active);
bool captureActive();

// The longest time the raising thread waits for a handling (a dialog may be open).
void setDispatchWaitLimit(std::chrono::milliseconds limit);
// The longest time the raising thread of a fatal exception waits, for the other handling
// under way and for its own (8 s by default): nothing waits for a user then, the dialogs
// go to the reporter program. Past it the report as far as gathered is written
// (CrashPath.h) and the raising thread goes on to end the process.
void setFatalHandlingLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds fatalHandlingLimit();
// Tests set the limit through this variable of the environment (milliseconds, at most ten
// minutes): more on a busy machine, 0 for a handling that ends at its bound. Read when the
// exception thread starts. Half the limit goes to reading names (CentralHandler.cpp).
inline constexpr char kFatalLimitVariable[] = "HJ_FATAL_HANDLING_LIMIT_MS";

// Main-thread pump: called by the waiting main thread every 10 ms. The program sets one
// that paints and runs only the layer's own posted work (input is dropped with a beep,
// timers wait). Never called from a signal handler's wait. nullptr: none.
using MainThreadPump = void (*)();
void setMainThreadPump(MainThreadPump pump);
// True while the main thread waits for a handling (the pump is inside that wait).
bool mainThreadWaiting();
// Marks the calling thread as the main thread for the dispatcher.
void setMainThread();
bool isMainThread();
// The main thread's kernel id (the process id when none was marked). Signal-safe.
pid_t mainThreadId();
// The thread waits inside a dispatch and serves nothing: it raised the exception being
// handled and runs no pump (a fault handler's wait), or it is the main thread waiting for
// another handling to end. Work handed to it is never taken up. Signal-safe.
bool threadWaitsInDispatch(pid_t threadId);

// While a fatal exception is handled: the signal whose status the process ends with (the
// fault's own, SIGABRT for an uncaught exception); 0 when none is. Signal-safe.
int fatalExceptionUnderWay();
// For the places where the process would end without it (the layer's shutdown, exit):
// while a fatal exception is handled, waits for that handling to end the process, and
// ends it with the exception's status itself when it has not done so within the fatal
// limit and two seconds. Returns at once when none is under way.
void waitForFatalHandling();
// The thread of a handling faulted (the exception thread, or a raising thread while it
// waits): appends the report as far as gathered to the log, writes a line naming the
// exception and this fault on stderr and ends the process with the status of the
// exception handled (`signal`'s for one the program would have lived on after).
// Signal-safe.
[[noreturn]] void endAfterHandlerFault(int signal, std::uintptr_t address);

// Runs `proc(arg)` in the raising thread while it waits (the handler's work that must
// happen there, e.g. a dialog of the GUI thread). Bounded by `limit`; false when the
// raising thread did not run it in time. From the exception thread; any other thread (a
// handling run in place) runs it at once.
bool CallInRaisingThread(void (*proc)(void*), void* arg, std::chrono::milliseconds limit);
// What became of work handed to the raising thread.
enum class RaisingThreadCall : std::uint8_t {
    Ran,          // it ran and returned (in place, when the handling runs in this thread)
    NotTakenUp,   // it was not taken up in time, or the raising thread is held by earlier work
                  // that never returned: it never runs
    StillRunning, // it was taken up but has not returned within the limit: the raising thread
                  // is left to it (`arg` must stay valid until it returns), and the handling,
                  // once over, frees itself without that thread
    NotServed,    // the raising thread serves no such work (it waits in a fault handler): it
                  // never runs
};
RaisingThreadCall CallInRaisingThreadFor(void (*proc)(void*), void* arg, std::chrono::milliseconds limit);

// The calling thread is inside a handling (its raise hooks stay quiet). Signal-safe.
bool threadIsHandling();

} // namespace hj::capture
