#include "capture/Dispatcher.h"

#include "capture/CentralHandler.h"
#include "capture/CrashPath.h"
#include "capture/RaiseHooks.h"
#include "capture/Sanitizer.h"
#include "capture/TrapSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hj::capture {

namespace {

enum State : int { Idle = 0, Pending = 1, Running = 2, Done = 3, Abandoned = 4 };

constinit std::atomic<bool> g_active{false};
constinit std::atomic<bool> g_threadRunning{false};
constinit std::atomic<bool> g_stop{false};
constinit std::atomic<int> g_state{Idle};
constinit std::atomic<int> g_outcome{0};
constinit std::atomic<bool> g_lock{false};
constinit std::atomic<long long> g_waitLimitMs{10LL * 60 * 1000};
// An instrumented build reads debug information several times slower.
#if defined(HJ_ASAN)
constinit std::atomic<long long> g_fatalLimitMs{32000};
#else
constinit std::atomic<long long> g_fatalLimitMs{8000};
#endif
// The raising thread of the handling under way when it serves nothing, and whether the
// main thread waits for another handling to end.
constinit std::atomic<pid_t> g_unservedThread{0};
constinit std::atomic<bool> g_mainOnLock{false};
// The status the process ends with while a fatal exception is handled.
constinit std::atomic<int> g_fatalStatus{0};
constinit std::atomic<pid_t> g_fatalThread{0};
constinit std::atomic<MainThreadPump> g_pump{nullptr};
constinit std::atomic<pid_t> g_mainThread{0};
constinit std::atomic<bool> g_mainWaiting{false};
constinit std::atomic<void (*)(void*)> g_posted{nullptr};
constinit std::atomic<void*> g_postedArg{nullptr};
constinit std::atomic<int> g_postedState{0}; // 0 none, 1 posted, 2 ran, 3 running
// The raising thread of the handling under way runs posted work (it does not when it
// waits in a fault handler), and whether it is held by posted work that did not return in
// time (the handling then goes on, and ends, without it).
constinit std::atomic<bool> g_raisingServes{false};
constinit std::atomic<bool> g_raisingHeld{false};
// The handler of the handling under way failed (threw); what it threw.
constinit std::atomic<bool> g_handlerFailed{false};
char g_handlerFailure[128] = {};
constinit thread_local bool t_handling = false;
constinit thread_local bool t_exceptionThread = false;

// The request being handled lives here, not in the raising thread's frame, so that a
// wait that gives up leaves nothing dangling behind.
ExceptionInfo g_request;
sem_t g_work;
pthread_t g_thread;

long long nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Last resort when no handling can be had: one line on stderr, built without allocating.
void writeFallbackLine(const ExceptionInfo& info, const char* why, const char* more = "") {
    char text[4608];
    FixedText line(text, sizeof text);
    line.add(why).add(more);
    if (info.message[0] != '\0') {
        line.add(" (").add(info.message).add(")");
    }
    writeFaultLine(info.className, info.address, line.text());
}

// Runs the work posted for the raising thread. False when that work returned only after
// the exception thread had stopped waiting for it: the handling went on without this
// thread, which leaves it without touching it.
bool runPosted() {
    int expected = 1;
    if (!g_postedState.compare_exchange_strong(expected, 3)) {
        return true;
    }
    void (*proc)(void*) = g_posted.load();
    if (proc != nullptr) {
        proc(g_postedArg.load());
    }
    expected = 3;
    return g_postedState.compare_exchange_strong(expected, 2);
}

// The status signal of an exception: its fault signal; SIGABRT for an uncaught one (it
// ends through std::terminate); 0 for one the program lives on after.
int statusSignalOf(const ExceptionInfo& info) {
    if (info.source == ExceptionSource::Signal && info.signal != 0) {
        return info.signal;
    }
    return info.fatal ? SIGABRT : 0;
}

// A stack of its own for the fault handler, so that even a handler that ran out of stack
// leaves its report.
void useOwnSignalStack() {
    constexpr std::size_t kBytes = 64 * 1024;
    void* block = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) {
        stack_t alt{};
        alt.ss_sp = block;
        alt.ss_size = kBytes;
        ::sigaltstack(&alt, nullptr);
    }
}

void* exceptionThreadMain(void*) {
    t_exceptionThread = true;
    t_handling = true;
    useOwnSignalStack();
    // While it waits, this thread takes none of the fault signals: one sent to the process
    // with kill goes to a thread that reports it, not to this one, which would take it for
    // a fault of its own handling.
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaddset(&faults, signal);
    }
    while (true) {
        ::pthread_sigmask(SIG_BLOCK, &faults, nullptr);
        while (::sem_wait(&g_work) != 0 && errno == EINTR) {
        }
        ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
        if (g_stop.load()) {
            break;
        }
        int expected = Pending;
        if (!g_state.compare_exchange_strong(expected, Running)) {
            continue;
        }
        Outcome outcome = Outcome::Refused;
        // A handler that fails (out of memory, most likely) leaves its report as far as
        // gathered; the raising thread writes it and says so.
        const auto failed = [](const char* what) {
            FixedText(g_handlerFailure, sizeof g_handlerFailure).add(what);
            g_handlerFailed.store(true);
        };
        try {
            outcome = RunCentralHandler(g_request).outcome;
        } catch (const std::exception& e) {
            failed(e.what());
        } catch (...) {
            failed("an unknown exception");
        }
        g_outcome.store(static_cast<int>(outcome));
        if (g_raisingHeld.exchange(false)) {
            // The raising thread is still inside work of this handling that never returned:
            // the handling ends without it. A fatal exception ends the process as that
            // thread would have.
            if (const int status = g_fatalStatus.load(); status != 0) {
                endProcessWithSignal(status);
            }
            g_mainWaiting.store(false);
            g_unservedThread.store(0);
            g_state.store(Idle);
            g_lock.store(false);
            continue;
        }
        expected = Running;
        if (!g_state.compare_exchange_strong(expected, Done)) {
            // The raising thread stopped waiting: this side frees the handling.
            g_state.store(Idle);
            g_lock.store(false);
        }
    }
    g_threadRunning.store(false);
    return nullptr;
}

// A forked child has no exception thread: its dispatches fall back to the short line.
void childAfterFork() {
    g_threadRunning.store(false);
    g_state.store(Idle);
    g_lock.store(false);
}

bool takeHandlingLock(long long deadline) {
    while (true) {
        bool expected = false;
        if (g_lock.compare_exchange_strong(expected, true)) {
            return true;
        }
        if (nowMs() >= deadline) {
            return false;
        }
        sleepMs(1);
    }
}

} // namespace

namespace {

// A test run on a machine that other work keeps busy may give a fatal fault's handling
// more time than the program's own bound (an instrumented build reads names slowly there),
// and a test of what a handling that ends at its bound leaves may give it none: at most ten
// minutes.
void takeFatalLimitFromEnvironment() {
    const char* text = std::getenv(kFatalLimitVariable);
    if (text == nullptr || *text < '0' || *text > '9') {
        return;
    }
    char* end = nullptr;
    errno = 0;
    const long long limit = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return;
    }
    g_fatalLimitMs.store(std::min(limit, 10LL * 60 * 1000));
}

} // namespace

bool startExceptionThread() {
    if (g_threadRunning.load()) {
        return true;
    }
    takeFatalLimitFromEnvironment();
    static const bool forkHandler = ::pthread_atfork(nullptr, nullptr, &childAfterFork) == 0;
    (void)forkHandler;
    if (::sem_init(&g_work, 0, 0) != 0) {
        return false;
    }
    g_stop.store(false);
    g_threadRunning.store(true);
    if (createUnregisteredThread(&g_thread, &exceptionThreadMain, nullptr) != 0) {
        g_threadRunning.store(false);
        return false;
    }
    return true;
}

void stopExceptionThread() {
    waitForFatalHandling();
    if (!g_threadRunning.load()) {
        return;
    }
    // A handling under way ends first (bounded).
    const long long deadline = nowMs() + 5000;
    while (g_state.load() == Running && nowMs() < deadline) {
        sleepMs(10);
    }
    g_stop.store(true);
    ::sem_post(&g_work);
    while (g_threadRunning.load() && nowMs() < deadline + 1000) {
        sleepMs(1);
    }
    if (!g_threadRunning.load()) {
        ::pthread_join(g_thread, nullptr);
        ::sem_destroy(&g_work);
    }
}

bool exceptionThreadRunning() {
    return g_threadRunning.load();
}

void setCaptureActive(bool active) {
    g_active.store(active);
}

bool captureActive() {
    return g_active.load();
}

void setDispatchWaitLimit(std::chrono::milliseconds limit) {
    g_waitLimitMs.store(limit.count());
}

void setFatalHandlingLimit(std::chrono::milliseconds limit) {
    g_fatalLimitMs.store(limit.count());
}

std::chrono::milliseconds fatalHandlingLimit() {
    return std::chrono::milliseconds(g_fatalLimitMs.load());
}

void setMainThreadPump(MainThreadPump pump) {
    g_pump.store(pump);
}

bool mainThreadWaiting() {
    return g_mainWaiting.load();
}

void setMainThread() {
    g_mainThread.store(currentThreadId());
}

bool isMainThread() {
    return currentThreadId() == mainThreadId();
}

pid_t mainThreadId() {
    const pid_t main = g_mainThread.load();
    return main != 0 ? main : ::getpid();
}

bool threadWaitsInDispatch(pid_t threadId) {
    if (threadId == 0) {
        return false;
    }
    return threadId == g_unservedThread.load() || (g_mainOnLock.load() && threadId == mainThreadId());
}

int fatalExceptionUnderWay() {
    return g_fatalStatus.load();
}

void waitForFatalHandling() {
    const int status = g_fatalStatus.load();
    const pid_t raising = g_fatalThread.load();
    if (status == 0 || raising == currentThreadId()) {
        return; // none, or the raising thread itself goes on (it ends the process)
    }
    // The raising thread ends the process once its handling is over; this thread only
    // keeps the process from ending first with another status.
    const long long deadline = nowMs() + g_fatalLimitMs.load() + 2000;
    while (nowMs() < deadline && IsThreadRunning(raising)) {
        sleepMs(10);
    }
    endProcessWithSignal(status);
}

void endAfterHandlerFault(int signal, std::uintptr_t address) {
    static constinit std::atomic<bool> ending{false};
    const int status = statusSignalOf(g_request);
    if (ending.exchange(true)) {
        endProcessWithSignal(status != 0 ? status : signal); // faulted again while ending
    }
    const bool written = writeGatheredReport();
    const bool lost = !written && !reportStored();
    char why[4608];
    FixedText text(why, sizeof why);
    text.add("the report handler failed with ").add(faultSignalName(signal)).add(" at $").addAddress(address);
    if (written || lost) {
        describeGatheredReport(text, written);
    }
    writeFaultLine(g_request.className, g_request.address, text.text());
    if (lost) {
        writeGatheredStack(2); // what can still be resolved afterwards
    }
    handGatheredReportOver(g_request); // its dialog, which the handling did not get to
    endProcessWithSignal(status != 0 ? status : signal);
}

bool threadIsHandling() {
    return t_handling;
}

bool CallInRaisingThread(void (*proc)(void*), void* arg, std::chrono::milliseconds limit) {
    return CallInRaisingThreadFor(proc, arg, limit) == RaisingThreadCall::Ran;
}

RaisingThreadCall CallInRaisingThreadFor(void (*proc)(void*), void* arg, std::chrono::milliseconds limit) {
    if (!t_exceptionThread) {
        proc(arg);
        return RaisingThreadCall::Ran;
    }
    if (!g_raisingServes.load()) {
        return RaisingThreadCall::NotServed;
    }
    if (g_raisingHeld.load()) {
        return RaisingThreadCall::NotTakenUp;
    }
    g_posted.store(proc);
    g_postedArg.store(arg);
    g_postedState.store(1);
    const long long deadline = nowMs() + limit.count();
    while (true) {
        if (g_postedState.load() == 2) {
            g_postedState.store(0);
            return RaisingThreadCall::Ran;
        }
        // A raising thread that stopped waiting takes nothing up any more.
        if (nowMs() >= deadline || g_state.load() == Abandoned) {
            int expected = 1;
            if (g_postedState.compare_exchange_strong(expected, 0)) {
                return RaisingThreadCall::NotTakenUp;
            }
            expected = 3;
            if (g_postedState.compare_exchange_strong(expected, 0)) {
                g_raisingHeld.store(true);
                return RaisingThreadCall::StillRunning;
            }
            continue; // it returned just now
        }
        sleepMs(1);
    }
}

namespace {

// A leak report runs the central handler in the calling thread (at the end of the program,
// when no exception thread is left to hand it to).
Outcome handleInPlace(ExceptionInfo& info) {
    const long long deadline = nowMs() + g_waitLimitMs.load();
    if (!takeHandlingLock(deadline)) {
        writeFallbackLine(info, "another handling did not end");
        return Outcome::Refused;
    }
    t_handling = true;
    if (info.threadId == 0) {
        info.threadId = currentThreadId();
    }
    info.mainThread = isMainThread();
    beginGatheredReport();
    Outcome outcome = Outcome::Refused;
    try {
        outcome = RunCentralHandler(info).outcome;
    } catch (const std::exception& e) {
        writeFallbackLine(info, "the handling failed: ", e.what());
    } catch (...) {
        writeFallbackLine(info, "the handling failed");
    }
    t_handling = false;
    g_lock.store(false);
    return outcome;
}

} // namespace

Outcome DispatchException(ExceptionInfo& info) {
    if (info.source == ExceptionSource::Leak) {
        return t_handling ? Outcome::Refused : handleInPlace(info);
    }
    if (!g_active.load()) {
        return Outcome::Refused;
    }
    if (t_handling) {
        // Raised again while this thread's exception is handled.
        return Outcome::Refused;
    }
    const int savedErrno = errno;
    if (const int status = statusSignalOf(info); info.fatal && status != 0) {
        int none = 0;
        if (g_fatalStatus.compare_exchange_strong(none, status)) {
            g_fatalThread.store(currentThreadId());
        }
    }
    ReleaseEmergencyMemory();
    // A fatal exception waits for no user: its handling is bounded tightly, the wait for
    // another handling included.
    const long long limit =
        info.fatal ? std::min(g_waitLimitMs.load(), g_fatalLimitMs.load()) : g_waitLimitMs.load();
    const long long deadline = nowMs() + limit;
    info.mainThread = isMainThread();
    if (info.mainThread) {
        g_mainOnLock.store(true);
    }
    const bool locked = takeHandlingLock(deadline);
    g_mainOnLock.store(false);
    if (!locked) {
        writeFallbackLine(info, "another handling did not end");
        errno = savedErrno;
        return Outcome::Refused;
    }
    t_handling = true;
    if (info.threadId == 0) {
        info.threadId = currentThreadId();
    }
    Outcome outcome = Outcome::Refused;
    if (!g_threadRunning.load()) {
        writeFallbackLine(info, "no exception thread");
        g_lock.store(false);
    } else {
        std::memcpy(static_cast<void*>(&g_request), &info, sizeof info);
        beginGatheredReport();
        g_handlerFailed.store(false);
        // The stack as module + offset and the modules, before the handling begins: what
        // the log gets whatever becomes of it.
        gatherFixedReport(g_request);
        g_outcome.store(static_cast<int>(Outcome::Refused));
        // The pump is for ordinary raises; a signal handler's wait only sleeps.
        const MainThreadPump pump =
            info.mainThread && info.source != ExceptionSource::Signal ? g_pump.load() : nullptr;
        if (pump == nullptr) {
            g_unservedThread.store(currentThreadId());
        }
        // A fault handler's wait runs none of the handler's work: that may allocate and lock.
        const bool serves = info.source != ExceptionSource::Signal;
        g_raisingServes.store(serves);
        g_state.store(Pending);
        ::sem_post(&g_work);
        if (info.mainThread) {
            g_mainWaiting.store(true);
        }
        bool finished = false;
        while (true) {
            if (g_state.load() == Done) {
                finished = true;
                break;
            }
            if (serves && !runPosted()) {
                // Work of the handling held this thread past its bound; the handling went
                // on without it and frees itself.
                t_handling = false;
                if (!info.fatal) {
                    ReserveEmergencyMemory();
                }
                errno = savedErrno;
                return Outcome::Handled;
            }
            if (pump != nullptr) {
                pump();
            }
            if (nowMs() >= deadline) {
                break;
            }
            sleepMs(10);
        }
        g_mainWaiting.store(false);
        g_unservedThread.store(0);
        const bool failed = finished && g_handlerFailed.load();
        if ((info.fatal || failed) && !reportStored()) {
            // The handling did not deal with the report it began (it failed, or is still at
            // it): what was gathered goes to the log, and stderr says so; when nothing can
            // be written, stderr gets the stack as module + offset.
            const bool written = writeGatheredReport();
            if (written || !finished || failed) {
                char why[4608];
                FixedText text(why, sizeof why);
                if (failed) {
                    text.add("the handling failed (").add(g_handlerFailure).add(")");
                } else {
                    text.add("the handling did not finish");
                }
                describeGatheredReport(text, written);
                writeFallbackLine(info, text.text());
                if (!written) {
                    writeGatheredStack(2);
                }
            }
            // The dialog the handling did not get to: the program ends now.
            if (info.fatal && (!finished || failed)) {
                handGatheredReportOver(info);
            }
        }
        if (finished) {
            outcome = static_cast<Outcome>(g_outcome.load());
            g_state.store(Idle);
            g_lock.store(false);
        } else {
            int expected = Pending;
            if (g_state.compare_exchange_strong(expected, Idle)) {
                g_lock.store(false); // never started
            } else {
                expected = Running;
                if (!g_state.compare_exchange_strong(expected, Abandoned)) {
                    outcome = static_cast<Outcome>(g_outcome.load()); // ended just now
                    g_state.store(Idle);
                    g_lock.store(false);
                }
            }
            if (!info.fatal) {
                writeFallbackLine(info, "the handling did not end in time");
            }
        }
    }
    t_handling = false;
    // The reserve is taken again for the next handling; a fault handler leaves it, as
    // the process ends anyway.
    if (info.source != ExceptionSource::Signal && !info.fatal) {
        ReserveEmergencyMemory();
    }
    errno = savedErrno;
    return outcome;
}

bool Dispatch(ExceptionInfo& info) {
    const Outcome outcome = DispatchException(info);
    return outcome == Outcome::LetProgramHandle || (outcome == Outcome::Refused && !g_active.load());
}

} // namespace hj::capture
