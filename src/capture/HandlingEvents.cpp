/*
 * Raises the program's events for a handling in the thread that raised the exception. The event
 * and a copy of its arguments go into a shared PostedEvent. A heap-allocated share of it is handed
 * to CallInRaisingThreadFor, and the caller reads the arguments back according to how that call
 * ended. RaiseHandlingAction and SaveLogWithEvents build the action and error events of a log save
 * on top of this.
 */
#include "capture/HandlingEvents.h"

#include "capture/Installation.h"
#include "capture/LastError.h"

#include <atomic>
#include <memory>

namespace hj::capture {

namespace {

// The limit as a millisecond count in an atomic, so any thread can set and read it without a lock;
// 10000 is the 10 s default.
std::atomic<long long> g_eventLimitMs{10000};

struct PostedEvent {
    TrapEvent event;
    TrapEventArgs args;
};

// Runs in the raising thread; the event's state is shared with the waiting handler, which
// may have stopped waiting by the time the handlers return.
void raisePosted(void* arg) {
    // Takes ownership of the share allocated by RaiseHandlingEvent. The raising thread frees it
    // once the handlers return, and the PostedEvent lives until its last share is gone.
    const std::unique_ptr<std::shared_ptr<PostedEvent>> own(static_cast<std::shared_ptr<PostedEvent>*>(arg));
    PostedEvent& posted = **own;
    RaiseEvent(posted.event, posted.args);
}

} // namespace

void setEventWaitLimit(std::chrono::milliseconds limit) {
    g_eventLimitMs.store(limit.count());
}

std::chrono::milliseconds eventWaitLimit() {
    return std::chrono::milliseconds(g_eventLimitMs.load());
}

bool RaiseHandlingEvent(TrapEvent event, TrapEventArgs& args) {
    if (leakReportRunning()) {
        return false;
    }
    // A copy, so the caller's args stay as they were when the handlers outlive the wait.
    const auto posted = std::make_shared<PostedEvent>(PostedEvent{event, args});
    auto* arg = new std::shared_ptr<PostedEvent>(posted);
    switch (CallInRaisingThreadFor(&raisePosted, arg, eventWaitLimit())) {
    // The raising thread ran the procedure and freed its share; the handlers' arguments are taken
    // back.
    case RaisingThreadCall::Ran:
        args = std::move(posted->args);
        return true;
    // The procedure was not run and the share is still ours, so the event is raised in this thread
    // instead.
    case RaisingThreadCall::NotServed:
        delete arg;
        RaiseEvent(event, posted->args);
        args = std::move(posted->args);
        return true;
    // Not run and not raised: args stay untouched.
    case RaisingThreadCall::NotTakenUp:
        delete arg;
        return false;
    case RaisingThreadCall::StillRunning:
        return false; // the raising thread lets go of its share when the handlers return
    }
    return false;
}

bool RaiseHandlingAction(int action) {
    TrapEventArgs args;
    args.action = action;
    args.flag = true;
    // The result is not needed. The flag starts true, so an event nobody answered counts as a
    // go-ahead.
    RaiseHandlingEvent(TrapEvent::ActionNotify, args);
    return args.flag;
}

LogSave SaveLogWithEvents(const std::function<bool(std::string& error)>& save) {
    if (!RaiseHandlingAction(kActionBeforeLogSave)) {
        // The after-action is raised even for a skipped save, so handlers always see the pair.
        RaiseHandlingAction(kActionAfterLogSave);
        return LogSave::Skipped;
    }
    bool saved = false;
    // With kLogSaveAttempts 3: the first try fails and the retry flag is set, so there is a second
    // try; it fails and the flag is set again, so there is a third; it fails and attempt 3 ends
    // the loop with Failed.
    for (int attempt = 1; !saved; ++attempt) {
        std::string error;
        saved = save(error);
        if (saved) {
            break;
        }
        SetLastFaultTrapError(FaultTrapErrorCode::eeLogError, "[Log] " + error);
        TrapEventArgs retry;
        retry.action = kErrorLogSave;
        // It starts false, so an error event nobody answers ends the tries.
        retry.flag = false;
        RaiseHandlingEvent(TrapEvent::ErrorNotify, retry);
        if (!retry.flag || attempt >= kLogSaveAttempts) {
            break;
        }
    }
    RaiseHandlingAction(kActionAfterLogSave);
    return saved ? LogSave::Saved : LogSave::Failed;
}

} // namespace hj::capture
