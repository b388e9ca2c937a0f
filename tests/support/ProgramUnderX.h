#pragma once

// The real program (Brevanta, with its map and the Reporter program beside it) on a
// virtual X server, for the tests and benchmarks that make it fail as a bug would: gdb,
// attached by id, has one of its threads write through a null pointer or jump to a wild
// address, or stops it at a chosen routine first.
#include "support/ScratchDir.h"

#include <chrono>
#include <filesystem>
#include <functional>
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
    // The same for a window of the program itself whose title begins with `title` (a dialog).
    bool typeIntoProgramWindow(const std::string& title, const std::vector<std::string>& keys,
                               std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Waits for the program to end: its wait status, or -1 while it still runs.
    int waitForEnd(std::chrono::milliseconds limit);
    // Other processes running this folder's program file (a restarted copy).
    std::vector<pid_t> otherCopies() const;

private:
    // Waits for a visible window of one of `processes()` whose title matches `name` (a
    // regular expression), focuses it and types `keys`.
    bool typeInto(const std::function<std::vector<pid_t>()>& processes, const std::string& name,
                  const std::vector<std::string>& keys, std::chrono::milliseconds limit);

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

} // namespace hj::test
