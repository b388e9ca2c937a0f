#pragma once

#include "capture/Events.h"

#include <chrono>
#include <functional>
#include <string>

namespace hj::capture {

// The program's events as a handling raises them (Events.h): in the thread that raised
// the exception, which waits for the handling meanwhile (CallInRaisingThreadFor); here when
// that thread waits in a fault handler (it runs nothing then) or the handling runs in this
// thread; not at all during the leak report at the program's end. Bounded: an event whose
// handlers have not returned within eventWaitLimit() counts as not answered (its
// arguments stay as they were) and the handling goes on; the raising thread stays with
// that handler, so the handling raises no further events.
// Thread safety: the handling's thread, one handling at a time. Not for fault handlers.

// The actions of the handling itself; the delivery's are 4-7 (reports' ReportDelivery.h).
enum HandlingAction : int {
    kActionBeforeDialog = 0,
    kActionAfterDialog = 1,
    kActionBeforeLogSave = 2,
    kActionAfterLogSave = 3,
};
// The error event's number for a log save that failed.
inline constexpr int kErrorLogSave = 3;
// Tries of one log save, those the error event asks for included.
inline constexpr int kLogSaveAttempts = 3;

// How long one event may take (10 s unless set).
void setEventWaitLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds eventWaitLimit();

// True when the event was raised and its handlers returned; `args` then holds what they
// left.
bool RaiseHandlingEvent(TrapEvent event, TrapEventArgs& args);
// The action event with its flag set: the go-ahead of the step, which a handler clears to
// have the step left out. The flag as the handlers left it.
bool RaiseHandlingAction(int action);

enum class LogSave { Saved, Skipped, Failed };
// A save of the report log between the action events 2 and 3: a handler of action 2 that
// clears its flag has the save left out; a failed save is recorded as the library's error
// eeLogError ("[Log] " and why, from `save`) and raises error event 3, whose retry flag
// has it tried again, at most kLogSaveAttempts times in all.
LogSave SaveLogWithEvents(const std::function<bool(std::string& error)>& save);

} // namespace hj::capture
