#include "capture/ThreadRegistry.h"

#include "capture/TrapSupport.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace hj::capture {

namespace {

constinit thread_local ThreadRecord* t_record = nullptr;

ThreadBuffers* mapBuffers() {
    void* block =
        ::mmap(nullptr, sizeof(ThreadBuffers), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    // Constructed in place: the arrays stay untouched (and uncommitted) until used.
    return new (block) ThreadBuffers;
}

} // namespace

ThreadRegistry& ThreadRegistry::instance() {
    // Leaked: threads may end after static destruction began.
    static ThreadRegistry* registry = new ThreadRegistry;
    return *registry;
}

ThreadRecord* ThreadRegistry::current() {
    return t_record;
}

ThreadRecord* ThreadRegistry::reserve(void* (*start)(void*), void* parameter) {
    std::unique_lock lock(m_lock);
    for (ThreadRecord& record : m_records) {
        int expected = 0;
        if (record.state.compare_exchange_strong(expected, 1)) {
            record.threadId = 0;
            record.start = start;
            record.parameter = parameter;
            record.creatorCount = 0;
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
        record->state.store(2);
    }
    t_record = record;
    errno = savedErrno;
}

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
    attachCurrent(record);
    return record;
}

void ThreadRegistry::unregisterCurrent() {
    ThreadRecord* record = t_record;
    if (record == nullptr) {
        return;
    }
    const int savedErrno = errno;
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

std::size_t ThreadRegistry::count() const {
    std::shared_lock lock(m_lock);
    std::size_t n = 0;
    for (const ThreadRecord& record : m_records) {
        n += record.state.load() == 2 ? 1 : 0;
    }
    return n;
}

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
        info.creatorStack.assign(record.creatorStack, record.creatorStack + record.creatorCount);
        threads.push_back(std::move(info));
    }
    return threads;
}

} // namespace hj::capture
