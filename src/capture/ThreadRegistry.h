#pragma once

#include "capture/CallStack.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <shared_mutex>
#include <sys/types.h>
#include <vector>

namespace hj::capture {

// Every thread of the program, with its stack bounds, its creator's return addresses and
// the fixed buffers its fault and raise paths fill (its own call stack, its own stack
// copy, its alternate signal stack). The pthread_create wrapper (RaiseHooks.h) registers
// a thread before its first line and removes it after its last; std::thread, QThread
// and raw pthreads all pass through it. The main thread registers at installation.
//
// Thread safety: changes under the exclusive side of a reader/writer lock; snapshot()
// under the shared side, with a bounded wait. Signal safety: current() and the record it
// gives are async-signal-safe (a thread-local pointer, no lock); nothing else is.

inline constexpr std::size_t kMaxThreads = 512;
inline constexpr std::size_t kCreatorFrames = 32;
inline constexpr std::size_t kAltStackBytes = 64 * 1024;

// A copy of a thread's stack, taken when it raises (one per thread: a handled throw in
// one thread never lands in another's report).
struct StackCopy {
    pid_t threadId = 0;
    std::uintptr_t address = 0; // the exception address
    std::uintptr_t from = 0;    // stack position the copy starts at
    std::size_t size = 0;
    std::uint8_t bytes[kMaxStackScanBytes];
};

// Fixed storage of one thread, mapped when it registers.
struct ThreadBuffers {
    RawStack stack;
    RawStack peerStack; // read for another thread's report
    StackCopy copy;
    alignas(16) std::uint8_t altStack[kAltStackBytes];
};

struct ThreadRecord {
    std::atomic<int> state{0}; // 0 free, 1 reserved by a creator, 2 live
    pid_t threadId = 0;
    pthread_t handle{};
    std::uintptr_t stackLow = 0; // lowest usable address
    std::uintptr_t stackHigh = 0;
    std::size_t guardSize = 0;
    void* (*start)(void*) = nullptr;
    void* parameter = nullptr;
    pid_t creatorId = 0; // the thread that created it; 0 when registered without a creator
    std::uintptr_t creatorStack[kCreatorFrames]{};
    std::size_t creatorCount = 0;
    ThreadBuffers* buffers = nullptr;
    bool main = false;
    std::atomic<int> peerState{0}; // 1 asked for its stack, 2 delivered
};

// What a report shows of a thread.
struct ThreadInfo {
    pid_t threadId = 0;
    std::uintptr_t stackLow = 0;
    std::uintptr_t stackHigh = 0;
    std::uintptr_t start = 0;
    bool main = false;
    pid_t creatorId = 0;
    std::vector<std::uintptr_t> creatorStack;
};

// Another thread's call stack, read at a handling.
struct ThreadStack {
    ThreadInfo thread;
    RawStack* stack = nullptr; // owned by the caller of captureStacks (freed with it)
};

class ThreadRegistry {
public:
    static ThreadRegistry& instance();

    // Creator side: a free record, filled with the start routine, its parameter and the
    // creator's return addresses; nullptr when the registry is full.
    ThreadRecord* reserve(void* (*start)(void*), void* parameter);
    // The thread could not be created.
    void release(ThreadRecord* record);
    // New thread, before the start routine: makes the record live for the calling thread
    // (id, stack bounds, buffers, alternate signal stack).
    void attachCurrent(ThreadRecord* record);
    // Registers the calling thread without a creator (the main thread, threads that
    // started before installation). Returns the record, nullptr when full.
    ThreadRecord* registerCurrentThread(bool mainThread);
    // Removes the calling thread's record (after its last line).
    void unregisterCurrent();

    // The calling thread's record, nullptr when it is not registered. Signal-safe.
    static ThreadRecord* current();
    bool isRegistered(pid_t threadId) const;
    std::size_t count() const;
    // Copies of the live records; empty when the lock could not be had within `wait`.
    std::vector<ThreadInfo> snapshot(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) const;
    // The call stacks of every registered thread but `except` and the caller: each is
    // interrupted by a signal only while it walks its own stack (into its fixed buffer),
    // then runs on. Threads that do not answer within `wait` are left out. The stacks are
    // copied out (allocates); not for fault handlers.
    std::vector<std::pair<ThreadInfo, std::vector<std::uintptr_t>>>
    captureStacks(pid_t except, std::chrono::milliseconds wait = std::chrono::milliseconds(300));
    // Installs the signal handler that captureStacks uses (installation does).
    static bool installStackSignal();
    static void uninstallStackSignal();

private:
    void fillCurrent(ThreadRecord& record);
    ThreadRecord m_records[kMaxThreads];
    mutable std::shared_timed_mutex m_lock;
};

} // namespace hj::capture
