#pragma once

#include <chrono>
#include <functional>

namespace hj::capture {

// Hands work to the GUI thread with bounded waits: how a thread other than the GUI thread
// gets the exception dialogs (and the send window) shown. The GUI thread is reached
// through the installed window system (WindowSystem.h), which queues the work on the GUI
// thread's event loop.
//
// - On the GUI thread itself the work runs at once.
// - Without a window system, or one that cannot queue work, nothing runs: NoGuiThread.
// - When the GUI thread does not take the work up within `pickup` (it is hung, or busy in
//   a long step), the work is withdrawn and never runs: NotTakenUp. The caller falls back
//   (to the reporter program, or to no dialog). A GUI thread that waits in a dispatch
//   serving nothing (it faulted, Dispatcher.h) never takes work up: NotTakenUp at once,
//   also when it comes to wait there while the work is pending.
// - Once taken up, the caller waits for the end up to `finish` (a dialog waits for the
//   user; the default is no limit). NotFinished: the work still runs on the GUI thread, so
//   it must own what it uses (shared pointers, copies), never the caller's stack.
// A failure thrown by the work is caught on the GUI thread and counts as Done.
// Thread safety: any thread. Not for fault handlers (it allocates and takes locks).

enum class HandOverResult { Done, NoGuiThread, NotTakenUp, NotFinished };

struct HandOverLimits {
    std::chrono::milliseconds pickup{5000};
    std::chrono::milliseconds finish = std::chrono::milliseconds::max();
};

class WindowSystem;

// Through `windowSystem` (nullptr: NoGuiThread).
HandOverResult HandOver(WindowSystem* windowSystem, std::function<void()> work, HandOverLimits limits = {});
// Through the installed window system.
HandOverResult RunOnGuiThread(std::function<void()> work, HandOverLimits limits = {});

const char* handOverResultName(HandOverResult result);

} // namespace hj::capture
