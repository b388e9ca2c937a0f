#pragma once

#include "capture/Dispatcher.h"

#include <cstdint>
#include <exception>
#include <pthread.h>
#include <typeinfo>

namespace hj::capture {

// What the capture layer puts in front of the C++ runtime and the thread library:
//  - __cxa_throw, __cxa_rethrow and std::rethrow_exception are interposed (defined in
//    the program, forwarding to the C++ runtime's own). At each throw the layer predicts,
//    by a phase-one search of the unwind tables and the call-site tables, whether a
//    handler of the program will catch it; one that no handler catches, or only a
//    last-chance handler, is dispatched at once, with the live stack;
//  - pthread_create is interposed: every thread is registered (ThreadRegistry.h);
//  - signal handlers for SEGV, BUS, FPE, ILL and ABRT on per-thread alternate stacks; a
//    fault in a stack's guard area counts as a stack overflow; after the report the
//    program ends with the signal's status (or restarts when the options say so);
//  - std::set_terminate: an uncaught exception that was not reported yet is reported.
// The hooks keep errno, take no lock and do not allocate on the raising path.

// Installs the signal handlers, the terminate handler and arms the raise hooks. The
// exception thread must already run (Dispatcher.h). `faultSignals`: false leaves the fault
// signals alone (under a sanitizer that has its own).
bool installRaiseHooks(bool faultSignals = true);
void uninstallRaiseHooks();
bool raiseHooksInstalled();

// A handler in the function starting at `functionStart` is a last-chance handler (the
// framework's notify override, a thread's outermost catch): an exception that only it
// catches is dispatched at the throw with handled kind 2.
void registerLastChanceHandler(const void* functionStart);

// The catch prediction, for tests and the raise hook: whether a handler of the program
// (outside the layer) catches an exception of `type` thrown from the caller's frame.
struct CatchPrediction {
    bool caught = false;
    std::uint8_t handledKind = kHandledNormal;
    bool terminates = false; // a noexcept boundary or a throw() list stops it
};
CatchPrediction predictCatch(const std::type_info* type, void* object, std::size_t skipFrames = 0);

// Whether a handled throw is also reported (the options' bit for handled exceptions,
// which installation and every change of the program's options apply).
void setReportHandledExceptions(bool report);
inline constexpr std::uint16_t kReportHandledExceptionsBit = 0x0100; // BehaviourOptions bit 8
inline bool reportsHandledExceptions(std::uint16_t behaviourOptions) {
    return (behaviourOptions & kReportHandledExceptionsBit) != 0;
}

// The framework's last-chance handler caught an exception: reports it unless the raise
// hook already did. `displayMode` as for dispatch. True when the framework's own handling
// is to go on. Serialised; call from inside the catch block.
bool ExceptionManager(std::exception_ptr exception, std::uintptr_t address, std::uint8_t displayMode);

// Starts a thread of the layer itself: not registered and not wrapped.
int createUnregisteredThread(pthread_t* thread, void* (*start)(void*), void* parameter);

// Per-thread raise state (zeroed when a handling ends). Signal-safe.
struct RaiseState {
    bool raiseGuard = false;            // the raise hook runs in this thread
    const void* lastReported = nullptr; // object of the last dispatched exception
    bool ending = false;                // this thread is ending the process after a report
    std::uintptr_t raiseFrame = 0;
};
RaiseState& raiseState();

// Counters of the hooks, for tests.
struct RaiseCounters {
    std::uint64_t throws = 0;
    std::uint64_t dispatched = 0;
    std::uint64_t predictedCaught = 0;
};
RaiseCounters raiseCounters();

} // namespace hj::capture
