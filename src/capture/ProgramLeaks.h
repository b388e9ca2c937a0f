#pragma once

#include "capture/LeakCatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hj::capture {

// The program's leak catcher behind the global operator new and delete. The replacements
// live in the object library hj_operator_new, which only executables link (tests of the
// catcher use the class itself). Until installProgramLeakCatcher runs, and whenever the
// catcher is off, every form of new goes straight to malloc; delete always recognises
// the catcher's blocks by their cookie, so turning the catcher on late is safe.
// A write past a block's end or a second release, found when the block is released, is
// dispatched (Dispatcher.h) in the releasing thread as an EMemoryOverrun or EMultiFree
// with the options' texts 155 and 154, its stack starting where the program released
// the block; the program goes on (a second release changes nothing). The block's
// allocation stack goes to stderr.

// True when this executable carries the replacements.
bool operatorNewReplaced();
// Turns the catcher on (once; later calls do nothing). Call from an early constructor,
// before the program's threads. False when the executable lacks the replacements.
bool installProgramLeakCatcher();
bool programLeakCatcherActive();
// The installed catcher, nullptr before installProgramLeakCatcher.
LeakCatcher* programLeakCatcher();

// While one lives, the calling thread's allocations bypass the catcher (plain malloc
// blocks, which delete passes on as foreign). The leak report holds one, since it holds
// the catcher's lock while it copies the list.
class LeakCatcherBypass {
public:
    LeakCatcherBypass();
    ~LeakCatcherBypass();
    LeakCatcherBypass(const LeakCatcherBypass&) = delete;
    LeakCatcherBypass& operator=(const LeakCatcherBypass&) = delete;

private:
    bool m_previous;
};

// Entry points of the replacements. `caller`: the return address into the code that
// released the block (where a report of an overrun or a second release points).
namespace detail {
void* programAllocate(std::size_t size, std::size_t alignment) noexcept;
void programRelease(void* block, const void* caller = nullptr) noexcept;
} // namespace detail

// --- the leak report ---

// One frame of a leak's allocation stack, named.
struct LeakFrame {
    std::uintptr_t address = 0;
    std::string module;
    std::string unit;
    std::string className;
    std::string procedure;
    std::uint32_t line = 0;
};
struct NamedLeakGroup {
    std::vector<LeakFrame> frames; // the catcher's own frames left out
    std::size_t count = 0;
    std::size_t totalSize = 0;
};
struct LeakReport {
    std::vector<NamedLeakGroup> groups;
    std::size_t totalCount = 0;
    std::size_t totalSize = 0;
    // "Memory Leak: Total size=N - Count=N"
    std::string message() const;
    // What stderr shows: "<program>: <message>", then per group its "Memory Leak: Type=Data;
    // Total size=N; Count=N" line and its frames, one a line.
    std::string text(const std::string& programName) const;
};

// Names the groups' frames (DebugInfoRegistry) and keeps the groups whose first named
// frame outside the capture and report layers lies in `ownModule` (a module handle, the
// main program by default): the toolkit's allocations for the life of the process are
// no leaks of ours. Allocates; run it with a LeakCatcherBypass when the catcher serves
// operator new.
LeakReport nameLeakGroups(const std::vector<LeakGroup>& groups, std::uintptr_t ownModule = 0);

// At the end of the program: groups the catcher's live blocks and, when any of them is a
// leak of ours, lists them on stderr and reports them as an EMemoryLeak through the central
// handler, in this thread (Dispatcher.h): the report of the full form, which the sink in
// force stores in the log as any other. Then `sink` (may be null) gets the report's text
// and the named groups, for the dialog. False when there was nothing to report. Names
// only what the leaks' stacks pass through (as a fault's report does). A step that fails
// raises its LeakReportError (LeakCatcher.h; the naming and the report are the step
// "HandleAnyLeak").
using LeakReportSink = void (*)(const std::string& text, const LeakReport& report);
bool reportProgramLeaks(LeakReportSink sink);

// The leak list as the reporter program reads it (the program has ended by the time its
// dialog shows): per group a line "group=SIZE<TAB>COUNT" and its frames
// "frame=ADDRESS<TAB>MODULE<TAB>UNIT<TAB>CLASS<TAB>PROCEDURE<TAB>LINE", then after a line
// "[report]" the report text. Tabs and line breaks inside names become blanks.
std::string formatLeakFile(const LeakReport& report, const std::string& reportText);
// The totals are those of the groups read. False when the text is no leak list (no
// "[report]" line, or no group).
bool parseLeakFile(const std::string& text, LeakReport& report, std::string& reportText);

} // namespace hj::capture
