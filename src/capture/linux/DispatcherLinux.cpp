#include "capture/Dispatcher.h"

#include "capture/CentralHandler.h"
#include "capture/RaiseHooks.h"
#include "capture/TrapSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <semaphore.h>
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
constinit std::atomic<MainThreadPump> g_pump{nullptr};
constinit std::atomic<pid_t> g_mainThread{0};
constinit std::atomic<bool> g_mainWaiting{false};
constinit std::atomic<void (*)(void*)> g_posted{nullptr};
constinit std::atomic<void*> g_postedArg{nullptr};
constinit std::atomic<int> g_postedState{0}; // 0 none, 1 posted, 2 ran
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

void writeText(const char* text) {
    const std::size_t n = std::strlen(text);
    [[maybe_unused]] const auto written = ::write(2, text, n);
}

// Last resort when no handling can be had: one line on stderr, built without allocating.
void writeFallbackLine(const ExceptionInfo& info, const char* why) {
    char address[17];
    formatAddress(info.address, address);
    writeText("FaultTrap: ");
    writeText(info.className[0] != '\0' ? info.className : "exception");
    writeText(" at $");
    writeText(address);
    writeText(" (");
    writeText(why);
    writeText(")\n");
}

void runPosted() {
    if (g_postedState.load() == 1) {
        void (*proc)(void*) = g_posted.load();
        if (proc != nullptr) {
            proc(g_postedArg.load());
        }
        g_postedState.store(2);
    }
}

void* exceptionThreadMain(void*) {
    t_exceptionThread = true;
    t_handling = true;
    while (true) {
        while (::sem_wait(&g_work) != 0 && errno == EINTR) {
        }
        if (g_stop.load()) {
            break;
        }
        int expected = Pending;
        if (!g_state.compare_exchange_strong(expected, Running)) {
            continue;
        }
        Outcome outcome = Outcome::Refused;
        try {
            outcome = RunCentralHandler(g_request).outcome;
        } catch (...) {
            outcome = Outcome::Refused;
        }
        g_outcome.store(static_cast<int>(outcome));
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

bool startExceptionThread() {
    if (g_threadRunning.load()) {
        return true;
    }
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
    const pid_t main = g_mainThread.load();
    return main != 0 ? main == currentThreadId() : currentThreadId() == ::getpid();
}

bool threadIsHandling() {
    return t_handling;
}

bool CallInRaisingThread(void (*proc)(void*), void* arg, std::chrono::milliseconds limit) {
    if (!t_exceptionThread) {
        proc(arg);
        return true;
    }
    g_posted.store(proc);
    g_postedArg.store(arg);
    g_postedState.store(1);
    const long long deadline = nowMs() + limit.count();
    while (g_postedState.load() != 2) {
        if (nowMs() >= deadline) {
            int expected = 1;
            if (g_postedState.compare_exchange_strong(expected, 0)) {
                return false;
            }
        }
        sleepMs(1);
    }
    g_postedState.store(0);
    return true;
}

Outcome DispatchException(ExceptionInfo& info) {
    if (!g_active.load()) {
        return Outcome::Refused;
    }
    if (t_handling) {
        // Raised again while this thread's exception is handled.
        return Outcome::Refused;
    }
    const int savedErrno = errno;
    ReleaseEmergencyMemory();
    const long long limit = g_waitLimitMs.load();
    const long long deadline = nowMs() + limit;
    if (!takeHandlingLock(deadline)) {
        writeFallbackLine(info, "another handling did not end");
        errno = savedErrno;
        return Outcome::Refused;
    }
    t_handling = true;
    if (info.threadId == 0) {
        info.threadId = currentThreadId();
    }
    info.mainThread = isMainThread();
    Outcome outcome = Outcome::Refused;
    if (!g_threadRunning.load()) {
        writeFallbackLine(info, "no exception thread");
        g_lock.store(false);
    } else {
        std::memcpy(static_cast<void*>(&g_request), &info, sizeof info);
        g_outcome.store(static_cast<int>(Outcome::Refused));
        g_state.store(Pending);
        ::sem_post(&g_work);
        // The pump is for ordinary raises; a signal handler's wait only sleeps.
        const MainThreadPump pump =
            info.mainThread && info.source != ExceptionSource::Signal ? g_pump.load() : nullptr;
        if (info.mainThread) {
            g_mainWaiting.store(true);
        }
        bool finished = false;
        while (true) {
            if (g_state.load() == Done) {
                finished = true;
                break;
            }
            runPosted();
            if (pump != nullptr) {
                pump();
            }
            if (nowMs() >= deadline) {
                break;
            }
            sleepMs(10);
        }
        g_mainWaiting.store(false);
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
            writeFallbackLine(info, "the handling did not end in time");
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
