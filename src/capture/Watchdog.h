#pragma once

#include "capture/CallStack.h"
#include "capture/TrapModuleOptions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <string>
#include <sys/types.h>

namespace hj::capture {

// The hang watchdog. A thread of its own posts a heartbeat to the GUI thread and watches
// for the answer. When none comes within the time-out, it samples the main thread (a
// signal makes that thread copy its registers and walk its stack into fixed storage),
// lets it run on, and only then builds the report: an EFrozenApplication dispatched as
// a hang of the main thread. It then starts the reporter program (the GUI thread cannot
// show the dialog), which can end or restart the frozen process.
//
// A report after each time-out while the main thread stays blocked: the first when it has
// not answered for the time-out, a further one after each further time-out from the end
// of the last report (the log counts them as duplicates as it counts any). The reporter
// program's dialog belongs to its report: while it is open, no time-out runs.
//
// Thread safety: start, stop and applyOptions from any thread but not concurrently with
// each other. The sampling signal handler is async-signal-safe.

// How the watchdog reaches the GUI thread (on Qt a queued call to the application
// object). Implementations are called from the watchdog thread.
class HeartbeatTarget {
public:
    virtual ~HeartbeatTarget() = default;
    // Queues `answer` to run on the GUI thread; false when there is no GUI thread to post
    // to (yet), which counts as neither an answer nor a hang.
    virtual bool post(void (*answer)()) = 0;
};

// What the watchdog took of the frozen main thread.
struct HangSample {
    pid_t threadId = 0;
    std::uintptr_t ip = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t bp = 0;
    std::uintptr_t registers[23] = {}; // the general registers in the kernel's order
    RawStack stack;
};

// The report side of a hang (the default dispatches it and starts the reporter). Runs on
// the watchdog thread while the main thread runs on.
using HangReporter = void (*)(const HangSample& sample, void* context);

class Watchdog {
public:
    static Watchdog& instance();

    // Records the calling thread as the main thread to watch (its id, handle and stack
    // top). Installation calls it on the main thread.
    void recordMainThread();
    void setTarget(HeartbeatTarget* target);                // nullptr: none (nothing is watched)
    void setReporter(HangReporter reporter, void* context); // nullptr: the default
    // The reporter program started after a hang report (empty: none).
    void setReporterProgram(std::string path);

    // Starts watching with the time-out (no-op when running).
    bool start(std::chrono::milliseconds timeout);
    // Stops and joins the thread (bounded by the thread's 50 ms steps).
    void stop();
    bool running() const { return m_running; }
    // Running when capture and freeze detection are both on (FreezeTimeout seconds),
    // stopped otherwise.
    void applyOptions(const TrapModuleOptions& options);

    // Hangs reported since start.
    std::uint64_t reports() const { return m_reports.load(); }

    // The default reporter: dispatches the sample as an EFrozenApplication with
    // customised text 156 and, when the report was written, starts the reporter program
    // with the report in a file and waits until it has ended (or the watchdog stops).
    static void dispatchHang(const HangSample& sample, void* context);

private:
    Watchdog() = default;
    void run(std::chrono::milliseconds timeout);
    bool sampleMainThread();

    // A thread of the layer (RaiseHooks.h): not registered, so no report lists it.
    pthread_t m_thread{};
    std::atomic<bool> m_running{false};
    std::chrono::milliseconds m_timeout{0};
    std::atomic<bool> m_stop{false};
    std::atomic<HeartbeatTarget*> m_target{nullptr};
    HangReporter m_reporter = nullptr;
    void* m_reporterContext = nullptr;
    std::atomic<std::uint64_t> m_reports{0};
    std::string m_reporterProgram;
    pid_t m_mainThreadId = 0;
    pthread_t m_mainThread{};
    std::uintptr_t m_mainStackTop = 0;
};

// Options whose capture and freeze-detection setters start and stop the watchdog, and
// whose change notification publishes them (SharedOptionsArea.h).
class TrapModuleOptionsEx : public TrapModuleOptions {
public:
    using TrapModuleOptions::TrapModuleOptions;
    void setActive(bool value) override;
    void setFreezeActive(bool value) override;
    void changeNotification() override;
    void reload() override;
};

// The reporter's file of a frozen program: "key=value" lines (pid, message, class, action)
// and, after a line "[report]", the report text.
struct FrozenReport {
    int processId = 0;
    std::string className;
    std::string message;
    std::string reportText;
    // The frozen program's terminate action (1 end, 2 restart); -1 when the file does not say.
    int terminateAction = -1;
};
std::string formatFrozenReport(const FrozenReport& report);
// False for a file that is no such file: no "[report]" line, a field with a NUL byte, a pid
// that is not a process id or an action other than 0, 1 or 2 (digits only, nothing after).
bool parseFrozenReport(const std::string& text, FrozenReport& report);

} // namespace hj::capture
