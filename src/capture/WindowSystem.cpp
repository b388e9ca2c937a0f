/*
 * Keeps the installed WindowSystem in one atomic pointer and answers window, clipboard and
 * message-box questions through it, falling back to an empty answer (no window, NotCopied,
 * NotShown) while none is installed. Each window query takes a fresh copy of the top-level windows
 * through currentWindows and works only on that copy, so two calls may see different windows.
 * SaveTopLevelWindows and IsWindowInSavedList share one id list guarded by a mutex, which stays
 * empty until the first save.
 */
#include "capture/WindowSystem.h"

#include "capture/ClipboardHolder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unistd.h>

namespace hj::capture {

namespace {

// Atomic because installing or removing can happen while the handling thread reads it; each
// routine loads it once and uses that pointer for the whole call.
std::atomic<WindowSystem*> g_windowSystem{nullptr};
std::mutex g_savedLock;
// Ids of this process's windows from the last SaveTopLevelWindows, replaced whole on each save.
std::vector<WindowId> g_saved;

std::vector<TopLevelWindow> currentWindows() {
    WindowSystem* ws = g_windowSystem.load();
    return ws ? ws->topLevelWindows() : std::vector<TopLevelWindow>();
}

// Returns a pointer into `windows`, usable only while that vector lives; when an id appears twice,
// the first match wins.
const TopLevelWindow* findWindow(WindowId id, const std::vector<TopLevelWindow>& windows) {
    for (const auto& w : windows) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace

void installWindowSystem(WindowSystem* windowSystem) {
    g_windowSystem.store(windowSystem);
}

WindowSystem* installedWindowSystem() {
    return g_windowSystem.load();
}

bool IsApplicationClassWindow(const TopLevelWindow& window) {
    return window.className == kApplicationWindowClass;
}

bool HasVisibleArea(const TopLevelWindow& window) {
    return window.rect.width() > 0 && window.rect.height() > 0;
}

bool IsApplicationWindow(const TopLevelWindow& window, const std::vector<TopLevelWindow>& windows) {
    if (!window.visible || !HasVisibleArea(window)) {
        return false;
    }
    // Only one step is taken through a tool window: a non-application tool-window owner is
    // replaced by its own owner. A dialog owned by a tool palette that the application window owns
    // passes, while one owned by any other plain window fails. An owner missing from the snapshot
    // counts as none.
    const TopLevelWindow* owner = window.owner ? findWindow(window.owner, windows) : nullptr;
    if (owner != nullptr && !IsApplicationClassWindow(*owner) && owner->toolWindow) {
        owner = owner->owner ? findWindow(owner->owner, windows) : nullptr;
    }
    if (owner != nullptr && !IsApplicationClassWindow(*owner)) {
        return false;
    }
    return !window.toolWindow || window.appWindow;
}

WindowId FindProcessMainWindow(int processId) {
    const auto windows = currentWindows();
    for (const auto& w : windows) {
        if (w.processId == processId && IsApplicationWindow(w, windows)) {
            return w.id;
        }
    }
    return 0;
}

bool IsIDEProcess(int processId) {
    if (processId == 0) {
        return false;
    }
    const auto windows = currentWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const TopLevelWindow& w) {
        return w.processId == processId && w.className == kIdeWindowClass;
    });
}

// Example: visible windows (0,0,100,50) and (200,10,300,400) give (0,0,300,400); with no
// qualifying window the default rectangle of -1s is returned.
WindowRect GetApplicationWindowsRect() {
    WindowRect box;
    bool any = false;
    const int pid = static_cast<int>(::getpid());
    for (const auto& w : currentWindows()) {
        if (w.processId != pid || !w.visible || w.rect.width() < 1) {
            continue;
        }
        if (!any) {
            box = w.rect;
            any = true;
        } else {
            box.left = std::min(box.left, w.rect.left);
            box.top = std::min(box.top, w.rect.top);
            box.right = std::max(box.right, w.rect.right);
            box.bottom = std::max(box.bottom, w.rect.bottom);
        }
    }
    return any ? box : WindowRect{};
}

bool IsCurrentProcessWindow(WindowId window) {
    const auto windows = currentWindows();
    const TopLevelWindow* w = findWindow(window, windows);
    return w != nullptr && w->processId == static_cast<int>(::getpid());
}

void SaveTopLevelWindows() {
    std::vector<WindowId> ids;
    const int pid = static_cast<int>(::getpid());
    for (const auto& w : currentWindows()) {
        if (w.processId == pid) {
            ids.push_back(w.id);
        }
    }
    // The list is built before locking, so the window system is not called while the mutex is
    // held.
    std::lock_guard<std::mutex> lock(g_savedLock);
    g_saved = std::move(ids);
}

bool IsWindowInSavedList(WindowId window) {
    std::lock_guard<std::mutex> lock(g_savedLock);
    return std::find(g_saved.begin(), g_saved.end(), window) != g_saved.end();
}

ClipboardCopy CopyTextToClipboard(const std::string& text) {
    if (text.empty()) {
        return ClipboardCopy::NotCopied;
    }
    bool set = false;
    if (WindowSystem* ws = g_windowSystem.load()) {
        set = ws->setClipboardText(text);
    }
    // After the window system: on X11 the holder then owns the selection, and the
    // program's clipboard reads the same text back from it.
    if (handToClipboardHolder(text)) {
        return ClipboardCopy::OutlivesProgram;
    }
    return set ? ClipboardCopy::WhileProgramRuns : ClipboardCopy::NotCopied;
}

MessageBoxResult showMessageBox(const MessageBoxRequest& request) {
    WindowSystem* ws = g_windowSystem.load();
    return ws ? ws->showMessageBox(request) : MessageBoxResult::NotShown;
}

} // namespace hj::capture
