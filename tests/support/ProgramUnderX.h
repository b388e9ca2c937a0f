#pragma once

// The real program (Brevanta, with its map and the Reporter program beside it) on a
// virtual X server, for the tests and benchmarks that make it fail as a bug would: gdb,
// attached by id, has one of its threads write through a null pointer or jump to a wild
// address, or stops it at a chosen routine first.
#include "support/ScratchDir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace hj::test {

// An X server of its own (Xvfb, numbered by the server); ended when the object goes.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N"; empty when none could be started.
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// openbox managing the windows of a display, so that windows are framed, placed, focused
// and closed as a user's desktop does it; ended when the object goes.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // True once it manages the display's windows.
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// A window's rectangle on the screen, frame included, as the X server and the window
// manager have it.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
    bool valid() const { return width > 0 && height > 0; }
};
// The frame of window `id` on `display`: the client's place (xwininfo) with the frame the
// window manager announces (_NET_FRAME_EXTENTS); invalid when it cannot be told.
ScreenRect windowFrame(const std::string& display, unsigned long id);
// The same once the window manager has framed the window and the frame has stayed put for
// a few looks in a row (a window is mapped, then framed, and may be moved once more); invalid
// when it does not settle within `limit`.
ScreenRect settledFrame(const std::string& display, unsigned long id,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
// The whole screen of `display`.
ScreenRect screenRect(const std::string& display);
// The test binary's own X server, started on first use and ended with the binary; its
// name, empty when none could be started.
const std::string& sharedDisplay();

// One copy of the program in a scratch program folder outside the temporary folder, with a
// temporary folder, home and runtime folder of its own, started in a work folder of its
// own. Whatever it started that still runs when the object goes (the program, a copy a
// restart started, the Reporter program) is ended then, each by its id.
class ProgramUnderX {
public:
    // `program` and `reporter`: the built files; the map is taken from beside the program.
    ProgramUnderX(const std::string& display, const std::string& program, const std::string& reporter);
    ~ProgramUnderX();
    ProgramUnderX(const ProgramUnderX&) = delete;
    ProgramUnderX& operator=(const ProgramUnderX&) = delete;

    // A variable of the program's environment (set before start).
    void setEnv(const std::string& name, const std::string& value);
    bool start(const std::vector<std::string>& arguments = {});
    // Waits until the main window shows on the display.
    bool waitForWindow(std::chrono::milliseconds limit = std::chrono::seconds(60));
    pid_t pid() const { return m_pid; }
    // Gives the main window the keyboard focus, as a click into it would under a window
    // manager (the virtual X server has none).
    bool focusWindow();

    const std::filesystem::path& programFolder() const { return m_programFolder; }
    const std::filesystem::path& workFolder() const { return m_workFolder; }
    std::string programFile() const { return (m_programFolder / "Brevanta").string(); }
    // The report log beside the program, and what the program wrote to stderr.
    std::string logText() const;
    std::string errorText() const;

    // gdb attached to the program runs `commands` one after the other and detaches. Its
    // output; the monotonic clock's nanoseconds when it let the program run again are
    // returned in `resumedAt` (0 when it did not get there).
    std::string gdb(const std::vector<std::string>& commands, long long* resumedAt = nullptr);
    // The same with gdb attached to another process of this copy (the Reporter program).
    std::string gdbOn(pid_t pid, const std::vector<std::string>& commands, long long* resumedAt = nullptr);
    // The gdb command that selects the thread with the kernel id `tid`.
    static std::string selectThread(pid_t tid);
    // A thread of the program whose system name is `name` ("QXcbEventQueue"); 0 when none.
    pid_t threadNamed(const std::string& name) const;
    // gdb has thread `tid` (0: the GUI thread) write through a null pointer (memset of
    // address 0), then lets the program go on. The monotonic nanoseconds it resumed at.
    long long nullWrite(pid_t tid = 0);

    // Waits until the Reporter program this copy started shows its dialog, gives it the
    // keyboard focus and types `keys` into it (xdotool key names, "Tab", "space", "Return").
    bool typeIntoReporter(const std::vector<std::string>& keys,
                          std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits until the Reporter program this copy started shows a window: its X window id
    // (empty when none came within `limit`), and the Reporter's process id in `reporter`.
    std::string reporterWindow(std::chrono::milliseconds limit = std::chrono::seconds(60),
                               pid_t* reporter = nullptr);

    // The program's shown windows whose title contains `title` (all with an empty one),
    // the newest last.
    std::vector<unsigned long> windows(const std::string& title = {}) const;
    // Waits until a window whose title contains `title` shows and is not one of `known`:
    // its id, or 0 when none came (the program ended, or `limit` passed).
    unsigned long waitForNewWindow(const std::string& title, const std::vector<unsigned long>& known,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits until window `id` is gone from the screen; false after `limit`.
    bool waitUntilGone(unsigned long id, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Activates window `id` as a click on it would (the window manager raises and focuses
    // it) and presses `keys` (xdotool key names: "Return", "alt+F4", "y") into it.
    bool pressKeys(unsigned long id, const std::vector<std::string>& keys);
    // Types `text` into window `id` (activated first), as the keyboard would.
    bool typeText(unsigned long id, const std::string& text);

    // Waits for the program to end: its wait status, or -1 while it still runs.
    int waitForEnd(std::chrono::milliseconds limit);
    // Other processes running this folder's program file (a restarted copy).
    std::vector<pid_t> otherCopies() const;

private:
    ScratchDir m_scratch;
    std::string m_display;
    std::filesystem::path m_programFolder;
    std::filesystem::path m_workFolder;
    std::string m_runtimeFolder;
    std::vector<std::pair<std::string, std::string>> m_env;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The processes whose program file is `file`.
std::vector<pid_t> processesRunning(const std::string& file);
// The monotonic clock's nanoseconds (gdb's and the steady clock's clock).
long long monotonicNanoseconds();
// How many reports a report log holds.
int reportCount(const std::string& log);

} // namespace hj::test
