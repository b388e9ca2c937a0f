/*
 * Runs a piece of work on the GUI thread and waits for it within limits. HandOver runs the work at
 * once on the GUI thread itself; from any other thread it wraps the work in a shared Handover,
 * queues a lambda holding one share on the window system, and waits under the Handover's lock. The
 * caller first waits for pickup in steps of at most kLookAgain, then for the end. The state field,
 * changed only under the lock, decides whether the queued lambda or the caller's withdrawal wins.
 * The shared ownership lets the state outlive an early return.
 */
#include "capture/GuiHandOver.h"

#include "capture/Dispatcher.h"
#include "capture/WindowSystem.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace hj::capture {

namespace {

// The longest single wait while the caller waits for pickup, so a GUI thread that starts waiting
// in a dispatch is seen within about 10 ms.
constexpr std::chrono::milliseconds kLookAgain{10};

// One piece of work between the two threads. Whoever changes the state first decides:
// the GUI thread moves Pending to Running, the caller Pending to Withdrawn.
struct Handover {
    enum class State { Pending, Running, Done, Withdrawn };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::Pending;
    // Owned here and reset after it runs, so what it captured is released on the GUI thread even
    // when the caller no longer waits.
    std::function<void()> work;
};

} // namespace

HandOverResult HandOver(WindowSystem* windowSystem, std::function<void()> work, HandOverLimits limits) {
    if (windowSystem == nullptr) {
        return HandOverResult::NoGuiThread;
    }
    // Queuing from the GUI thread and then waiting would block the very loop that has to run the
    // work.
    if (windowSystem->isGuiThread()) {
        try {
            work();
        } catch (...) {
        }
        return HandOverResult::Done;
    }
    // A guiThreadId of 0 means the window system names no thread; the main thread is taken
    // instead.
    const pid_t guiThread = windowSystem->guiThreadId() != 0 ? windowSystem->guiThreadId() : mainThreadId();
    // Checked before queuing, so nothing is posted to a thread that will serve no events.
    if (threadWaitsInDispatch(guiThread)) {
        return HandOverResult::NotTakenUp;
    }
    // The lambda holds its own share, so the state stays alive after this function returns
    // NotTakenUp or NotFinished.
    auto handover = std::make_shared<Handover>();
    handover->work = std::move(work);
    const bool queued = windowSystem->postToGuiThread([handover] {
        {
            std::lock_guard lock(handover->lock);
            // This check and the caller's Withdrawn are both made under the lock, so only one of
            // them can win.
            if (handover->state != Handover::State::Pending) {
                return; // withdrawn: the caller has gone on without it
            }
            handover->state = Handover::State::Running;
        }
        // Wakes the pickup loop at once instead of at its next 10 ms step.
        handover->changed.notify_all();
        try {
            handover->work();
        } catch (...) {
        }
        handover->work = nullptr;
        {
            std::lock_guard lock(handover->lock);
            handover->state = Handover::State::Done;
        }
        handover->changed.notify_all();
    });
    if (!queued) {
        return HandOverResult::NoGuiThread;
    }
    // Held across the loop; wait_for lets go of it while waiting so the lambda can change the
    // state.
    std::unique_lock lock(handover->lock);
    // Looked at in short steps: the GUI thread may fault while the work waits for it.
    const auto pickupEnd = std::chrono::steady_clock::now() + limits.pickup;
    const auto takenUp = [&] { return handover->state != Handover::State::Pending; };
    while (!takenUp()) {
        const auto now = std::chrono::steady_clock::now();
        // Withdrawn is set under the lock, so a lambda that runs later sees it and returns without
        // running the work.
        if (now >= pickupEnd || threadWaitsInDispatch(guiThread)) {
            handover->state = Handover::State::Withdrawn;
            return HandOverResult::NotTakenUp;
        }
        // For example, 4 ms left before the pickup limit gives a 4 ms wait, and 2 s left gives a
        // 10 ms wait.
        handover->changed.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(pickupEnd - now, kLookAgain), takenUp);
    }
    const auto done = [&] { return handover->state == Handover::State::Done; };
    // max() means no limit; it is waited for without a timeout rather than passed to wait_for.
    if (limits.finish == std::chrono::milliseconds::max()) {
        handover->changed.wait(lock, done);
        return HandOverResult::Done;
    }
    // On NotFinished the lambda still holds its share and sets Done later; nobody waits for it
    // then.
    return handover->changed.wait_for(lock, limits.finish, done) ? HandOverResult::Done
                                                                 : HandOverResult::NotFinished;
}

HandOverResult RunOnGuiThread(std::function<void()> work, HandOverLimits limits) {
    return HandOver(installedWindowSystem(), std::move(work), limits);
}

const char* handOverResultName(HandOverResult result) {
    switch (result) {
    case HandOverResult::Done:
        return "Done";
    case HandOverResult::NoGuiThread:
        return "NoGuiThread";
    case HandOverResult::NotTakenUp:
        return "NotTakenUp";
    case HandOverResult::NotFinished:
        return "NotFinished";
    }
    return "?";
}

} // namespace hj::capture
