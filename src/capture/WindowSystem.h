#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hj::capture {

// What the capture layer needs from the window system, as a small interface the program
// implements (on Qt, src/app/CaptureWindowSystem). Before the program installs one, and
// after it has removed it, there is none: window queries find nothing, the clipboard is
// left alone and message boxes are not shown.

using WindowId = std::uintptr_t; // 0: no window

struct WindowRect {
    int left = -1;
    int top = -1;
    int right = -1; // one past the last column
    int bottom = -1;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

// A top-level window of the program, as seen at one moment.
struct TopLevelWindow {
    WindowId id = 0;
    WindowId owner = 0; // the window it belongs to (a dialog's parent window), 0 for none
    int processId = 0;
    std::string className;
    bool visible = false;
    bool toolWindow = false; // a tool palette, kept off the task bar
    bool appWindow = false;  // shown on the task bar even though it is a tool window
    WindowRect rect;
};

enum class MessageBoxIcon { None, Information, Question, Warning, Stop };
enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxResult { NotShown, Ok, Yes, No };

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    MessageBoxIcon icon = MessageBoxIcon::Information;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    bool topMost = true;
};

// Implementations may be called from any thread (the capture layer calls them from its
// handling thread) and hand the work to the GUI thread. They must not wait without limit
// for a GUI thread that does not answer: a request the GUI thread has not taken up within
// a bounded time gives the empty answer (no windows, false, NotShown). None of this is
// for a fault handler.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The program's top-level windows, in the order the window system lists them.
    virtual std::vector<TopLevelWindow> topLevelWindows() = 0;
    virtual bool setClipboardText(const std::string& text) = 0;
    // Shows a modal message box on the GUI thread and waits for the answer.
    virtual MessageBoxResult showMessageBox(const MessageBoxRequest& request) = 0;
    // The GUI thread, for the hand-over of GuiHandOver.h: whether the caller is it, and
    // queueing `work` on its event loop without waiting (false: it cannot be queued).
    virtual bool isGuiThread() const { return false; }
    // The GUI thread's kernel id; 0: the main thread.
    virtual pid_t guiThreadId() const { return 0; }
    virtual bool postToGuiThread(std::function<void()> work) {
        (void)work;
        return false;
    }
};

// The installed window system (nullptr for none). Install it once the GUI exists and
// remove it (nullptr) before the GUI goes away.
void installWindowSystem(WindowSystem* windowSystem);
WindowSystem* installedWindowSystem();

// --- routines over the installed window system ---

// Class name of a window that some check holds on to.
inline constexpr const char* kApplicationWindowClass = "TApplication";
inline constexpr const char* kIdeWindowClass = "TAppBuilder";

bool IsApplicationClassWindow(const TopLevelWindow& window);
bool HasVisibleArea(const TopLevelWindow& window);
// The window can be the program's main window: visible with an area; owned by nothing
// (or by the application window, or through a tool window by it); and either no tool
// window or marked to show on the task bar. `windows` supplies the owners.
bool IsApplicationWindow(const TopLevelWindow& window, const std::vector<TopLevelWindow>& windows);
// The first window of the process that passes IsApplicationWindow, 0 when none.
WindowId FindProcessMainWindow(int processId);
// The process owns a window of the development environment (false for id 0).
bool IsIDEProcess(int processId);
// Bounding rectangle of this process's visible top-level windows at least 1 wide;
// (-1, -1, -1, -1) when there is none.
WindowRect GetApplicationWindowsRect();
bool IsCurrentProcessWindow(WindowId window);
// Remembers this process's top-level windows (before the layer opens its own dialogs).
void SaveTopLevelWindows();
bool IsWindowInSavedList(WindowId window);
// How a copy to the clipboard went.
enum class ClipboardCopy {
    NotCopied,        // nothing could take the text (or it was empty)
    WhileProgramRuns, // only the window system's clipboard has it: it goes with the program
    OutlivesProgram,  // the desktop's clipboard holds it after the program has ended
};
// Puts the text on the clipboard; nothing for an empty text. The text goes to the
// installed window system (for pasting inside the program) and is handed to the
// desktop's clipboard holder (ClipboardHolder.h), which keeps serving it after the
// program has ended, also when the program ends from a fault. A dialog that offers the
// copy says where else the text is kept unless the result is OutlivesProgram.
ClipboardCopy CopyTextToClipboard(const std::string& text);
// Shows a message box through the installed window system; NotShown without one.
MessageBoxResult showMessageBox(const MessageBoxRequest& request);

} // namespace hj::capture
