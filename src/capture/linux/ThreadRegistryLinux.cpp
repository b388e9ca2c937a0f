/*
 * Keeps a fixed table of thread records so that the program's threads and their stacks can be
 * listed. A record's state goes from free (0) to reserved (1) under the exclusive lock.
 * attachCurrent then fills the record on its own thread, maps its buffers and alternate signal
 * stack, and marks it attached (2); unregisterCurrent frees it. captureStacks sends each attached
 * thread a real-time signal whose handler walks that thread's own stack into its buffers, with
 * peerState moving 0, 1, 2, then 0.
 */
#include "capture/ThreadRegistry.h"

#include "capture/TrapSupport.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <thread>

namespace hj::capture {

namespace {

// The calling thread's record, read inside the signal handler; constinit rules out lazy
// initialisation on access.
constinit thread_local ThreadRecord* t_record = nullptr;

// Uses mmap rather than the heap. It returns null on failure, and the thread then has no buffers
// or alternate stack.
ThreadBuffers* mapBuffers() {
    void* block =
        ::mmap(nullptr, sizeof(ThreadBuffers), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    // Constructed in place: the arrays stay untouched (and uncommitted) until used.
    return new (block) ThreadBuffers;
}

int stackSignal() {
    return SIGRTMIN + 5;
}

struct sigaction g_previousStackSignal;
bool g_stackSignalInstalled = false;

// Answers only a pending request (peerState 1) on a thread with buffers, and publishes 2 after the
// stack is written. errno is restored because the handler can interrupt any call.
void stackSignalHandler(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    ThreadRecord* record = t_record;
    if (record != nullptr && record->buffers != nullptr && record->peerState.load() == 1) {
        ThreadBuffers& b = *record->buffers;
        walkStackFromContext(*static_cast<const ucontext_t*>(context), record->stackHigh, b.peerStack);
        record->peerState.store(2);
    }
    errno = savedErrno;
}

} // namespace

bool ThreadRegistry::installStackSignal() {
    if (g_stackSignalInstalled) {
        return true;
    }
    struct sigaction action {};
    action.sa_sigaction = &stackSignalHandler;
    // SA_ONSTACK runs the handler on the alternate stack set in fillCurrent. The previous action
    // is saved for uninstallStackSignal.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    g_stackSignalInstalled = ::sigaction(stackSignal(), &action, &g_previousStackSignal) == 0;
    return g_stackSignalInstalled;
}

void ThreadRegistry::uninstallStackSignal() {
    if (g_stackSignalInstalled) {
        ::sigaction(stackSignal(), &g_previousStackSignal, nullptr);
        g_stackSignalInstalled = false;
    }
}

std::vector<std::pair<ThreadInfo, std::vector<std::uintptr_t>>>
ThreadRegistry::captureStacks(pid_t except, std::chrono::milliseconds wait) {
    std::vector<std::pair<ThreadInfo, std::vector<std::uintptr_t>>> stacks;
    if (!g_stackSignalInstalled) {
        return stacks;
    }
    // A busy registry yields an empty result after wait instead of blocking. Holding the shared
    // lock keeps unregisterCurrent from unmapping the buffers read below.
    std::shared_lock lock(m_lock, std::defer_lock);
    if (!lock.try_lock_for(wait)) {
        return stacks;
    }
    const pid_t self = currentThreadId();
    std::vector<ThreadRecord*> asked;
    for (ThreadRecord& record : m_records) {
        // Skips records not attached, the excluded id, the calling thread and records without
        // buffers.
        if (record.state.load() != 2 || record.threadId == except || record.threadId == self ||
            record.buffers == nullptr) {
            continue;
        }
        record.peerState.store(1);
        if (::pthread_kill(record.handle, stackSignal()) == 0) {
            asked.push_back(&record);
        } else {
            record.peerState.store(0);
        }
    }
    // One deadline covers all threads: a 100 ms wait bounds the whole loop, not each thread.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (ThreadRecord* record : asked) {
        while (record->peerState.load() != 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        int delivered = 2;
        // The compare-exchange claims an answer by moving 2 to 0. A thread still at 1 is reset to
        // 0, so a handler running afterwards finds no request.
        if (!record->peerState.compare_exchange_strong(delivered, 0)) {
            record->peerState.store(0); // too late: its answer is not waited for
            continue;
        }
        ThreadInfo info;
        info.threadId = record->threadId;
        info.stackLow = record->stackLow;
        info.stackHigh = record->stackHigh;
        info.start = reinterpret_cast<std::uintptr_t>(record->start);
        info.main = record->main;
        info.creatorId = record->creatorId;
        info.creatorStack.assign(record->creatorStack, record->creatorStack + record->creatorCount);
        const RawStack& raw = record->buffers->peerStack;
        stacks.emplace_back(std::move(info),
                            std::vector<std::uintptr_t>(raw.addresses, raw.addresses + raw.count));
    }
    return stacks;
}

ThreadRegistry& ThreadRegistry::instance() {
    // Leaked: threads may end after static destruction began.
    static ThreadRegistry* registry = new ThreadRegistry;
    return *registry;
}

ThreadRecord* ThreadRegistry::current() {
    return t_record;
}

// Claims the first free record by moving its state from 0 to 1, and returns null when every record
// is taken.
ThreadRecord* ThreadRegistry::reserve(void* (*start)(void*), void* parameter) {
    std::unique_lock lock(m_lock);
    for (ThreadRecord& record : m_records) {
        int expected = 0;
        if (record.state.compare_exchange_strong(expected, 1)) {
            record.threadId = 0;
            record.start = start;
            record.parameter = parameter;
            record.creatorCount = 0;
            // The caller creates the thread: the report names it as the calling thread.
            record.creatorId = currentThreadId();
            record.buffers = nullptr;
            record.main = false;
            return &record;
        }
    }
    return nullptr;
}

void ThreadRegistry::release(ThreadRecord* record) {
    if (record != nullptr) {
        std::unique_lock lock(m_lock);
        record->state.store(0);
    }
}

// Runs on the thread being recorded. Stack bounds stay unchanged if pthread_getattr_np fails, and
// the alternate stack lives in the mapped buffers.
void ThreadRegistry::fillCurrent(ThreadRecord& record) {
    record.threadId = currentThreadId();
    record.handle = ::pthread_self();
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        void* base = nullptr;
        std::size_t size = 0;
        std::size_t guard = 0;
        if (::pthread_attr_getstack(&attr, &base, &size) == 0) {
            record.stackLow = reinterpret_cast<std::uintptr_t>(base);
            record.stackHigh = record.stackLow + size;
        }
        ::pthread_attr_getguardsize(&attr, &guard);
        record.guardSize = guard;
        ::pthread_attr_destroy(&attr);
    }
    record.buffers = mapBuffers();
    if (record.buffers != nullptr) {
        stack_t alt{};
        alt.ss_sp = record.buffers->altStack;
        alt.ss_size = kAltStackBytes;
        ::sigaltstack(&alt, nullptr);
    }
}

void ThreadRegistry::attachCurrent(ThreadRecord* record) {
    const int savedErrno = errno;
    fillCurrent(*record);
    {
        std::unique_lock lock(m_lock);
        // State 2 is published only after the fields are filled, so readers under the lock never
        // see a half-filled attached record.
        record->state.store(2);
    }
    t_record = record;
    errno = savedErrno;
}

// Repeated calls return the same record, and mainThread can only turn main on.
ThreadRecord* ThreadRegistry::registerCurrentThread(bool mainThread) {
    if (t_record != nullptr) {
        t_record->main = t_record->main || mainThread;
        return t_record;
    }
    ThreadRecord* record = reserve(nullptr, nullptr);
    if (record == nullptr) {
        return nullptr;
    }
    record->main = mainThread;
    record->creatorId = 0; // registers itself: no creator known
    attachCurrent(record);
    return record;
}

void ThreadRegistry::unregisterCurrent() {
    ThreadRecord* record = t_record;
    if (record == nullptr) {
        return;
    }
    const int savedErrno = errno;
    // Clearing t_record first makes the handler ignore this thread. The alternate stack is
    // disabled before its memory is unmapped.
    t_record = nullptr;
    ThreadBuffers* buffers = nullptr;
    {
        std::unique_lock lock(m_lock);
        buffers = record->buffers;
        record->buffers = nullptr;
        record->threadId = 0;
        record->state.store(0);
    }
    if (buffers != nullptr) {
        stack_t alt{};
        alt.ss_flags = SS_DISABLE;
        ::sigaltstack(&alt, nullptr);
        ::munmap(buffers, sizeof(ThreadBuffers));
    }
    errno = savedErrno;
}

bool ThreadRegistry::isRegistered(pid_t threadId) const {
    std::shared_lock lock(m_lock);
    for (const ThreadRecord& record : m_records) {
        if (record.state.load() == 2 && record.threadId == threadId) {
            return true;
        }
    }
    return false;
}

// Counts attached records only; reserved ones are not counted.
std::size_t ThreadRegistry::count() const {
    std::shared_lock lock(m_lock);
    std::size_t n = 0;
    for (const ThreadRecord& record : m_records) {
        n += record.state.load() == 2 ? 1 : 0;
    }
    return n;
}

// Copies attached records without stacks, and returns empty if the lock is not obtained within
// wait.
std::vector<ThreadInfo> ThreadRegistry::snapshot(std::chrono::milliseconds wait) const {
    std::vector<ThreadInfo> threads;
    std::shared_lock lock(m_lock, std::defer_lock);
    if (!lock.try_lock_for(wait)) {
        return threads;
    }
    for (const ThreadRecord& record : m_records) {
        if (record.state.load() != 2) {
            continue;
        }
        ThreadInfo info;
        info.threadId = record.threadId;
        info.stackLow = record.stackLow;
        info.stackHigh = record.stackHigh;
        info.start = reinterpret_cast<std::uintptr_t>(record.start);
        info.main = record.main;
        info.creatorId = record.creatorId;
        info.creatorStack.assign(record.creatorStack, record.creatorStack + record.creatorCount);
        threads.push_back(std::move(info));
    }
    return threads;
}

} // namespace hj::capture
