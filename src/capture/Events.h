#pragma once

#include "capture/Dispatcher.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hj::capture {

// The events through which a handling tells the program what happens and asks it for
// data. Each event has three forms:
// - Do: the handlers this module registered run, last registered first, then the event's
//   global handler. They share one argument set, so a later handler sees what an earlier
//   one set; an event nobody handles leaves its arguments as they were.
// - Call: the export of the module that holds the exception address (found by dladdr,
//   the export by dlsym), when that is another module carrying its own copy of this
//   layer with a compatible data version; that module's Do form runs on a local copy of
//   the record and the arguments are copied back (lists cleared, then line by line).
// - Raise: Call first, then Do; what the central handler and the report side use.
// A handler (or another module's export) that throws is passed over; the others still run.
// Thread safety: events run in one thread at a time (the raising thread while the
// exception thread waits); registration takes a lock. Not for fault handlers.

enum class TrapEvent : std::uint8_t {
    ExceptionNotify,        // flag: handled (in/out)
    HandledExceptionNotify, // flag: handled (in/out)
    ActionNotify,           // action (0 before the dialog, 1 after, 2 before the log is saved, 3 after;
                            // 4-7 the delivery's; 8 before ending at the user's request), flag
    ErrorNotify,            // action (3: saving the log failed), flag: retry the step
    PasswordRequest,        // text: the password
    CustomDataRequest,      // list: custom data lines
    AttachedFilesRequest,   // list: file names
    CustomWebFieldsRequest, // list: name=value fields
    CustomButtonClick,      // flag: close the dialog
};
inline constexpr std::size_t kTrapEventCount = 9;

struct TrapEventArgs {
    int action = 0;
    bool flag = false;
    std::string text;
    std::vector<std::string> list;
};

using TrapEventHandler = std::function<void(const ExceptionInfo& record, TrapEventArgs& args)>;
// One registered set: an empty function is an event this set does not handle.
using TrapEventHandlers = std::array<TrapEventHandler, kTrapEventCount>;

// Registers a set; the id unregisters it.
int registerEventHandlers(TrapEventHandlers handlers);
void unregisterEventHandlers(int id);
// The global handler of an event (empty: none).
void setGlobalEventHandler(TrapEvent event, TrapEventHandler handler);

// The record of the handling under way, which the events pass on (nullptr: none; the
// events then do nothing). Not owned.
void setCurrentExceptionRecord(const ExceptionInfo* record);
const ExceptionInfo* currentExceptionRecord();

void DoEvent(TrapEvent event, TrapEventArgs& args);
// False when no other module's export was called.
bool CallEvent(TrapEvent event, TrapEventArgs& args);
void RaiseEvent(TrapEvent event, TrapEventArgs& args);

// The export name of an event ("FaultTrap_ExceptionNotifyEvent" ...).
const char* eventExportName(TrapEvent event);

// Runs `proc(arg)` in the raising thread (Dispatcher.h), waiting at most `limit`; does
// nothing and gives false while the leak report at the end runs.
bool CallInRaisingThreadChecked(void (*proc)(void*), void* arg,
                                std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace hj::capture
