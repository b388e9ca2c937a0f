#pragma once

#include "capture/TrapErrors.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::capture {

// The leak and overrun catcher: blocks handed out through it carry a header with the
// stack of their allocation and a footer signature. A write past a block's end and a
// second release of a block are found when it is released; the blocks still live at the
// end are the leaks, grouped by allocation stack.
//
// The catcher sits on a base allocator (injectable, so tests can watch it). A pointer
// that did not come from the catcher is recognised by the missing cookie in the 8 bytes
// just before it and passed to the base unchanged; nothing further in front is read.
// Released blocks wait in a bounded quarantine before they go back to the base, so that
// a second release of one of them is recognised as such and does nothing else.
//
// Thread safety: all methods may be called from any thread; the list of live blocks is
// guarded by a spin lock that fork() cannot leave held in the child (registerForkHandlers).
// Not for fault handlers.

class BlockAllocator {
public:
    virtual ~BlockAllocator() = default;
    // `size` bytes aligned to `alignment` (a power of two, at least 16); nullptr when out
    // of memory.
    virtual void* allocate(std::size_t size, std::size_t alignment) noexcept = 0;
    virtual void release(void* block) noexcept = 0;
};
// malloc, posix_memalign and free.
BlockAllocator& systemBlockAllocator();

inline constexpr std::size_t kLeakStackDepth = 35;

// Fills up to `capacity` return addresses of the calling thread, innermost first.
using AllocationStackCapture = std::size_t (*)(std::uintptr_t* out, std::size_t capacity);
// The unwind tables' walk (allocation-free); the catcher's own frames are included.
std::size_t captureAllocationStack(std::uintptr_t* out, std::size_t capacity);

enum class BlockFault { Overrun = 1, MultiFree = 2 };
struct BlockFaultInfo {
    BlockFault fault = BlockFault::Overrun;
    const void* block = nullptr; // the user's pointer
    std::size_t size = 0;
    const std::uintptr_t* stack = nullptr; // the block's allocation stack
    std::size_t depth = 0;
};
// Called outside the catcher's lock, in the releasing thread.
using BlockFaultHandler = void (*)(const BlockFaultInfo& info, void* context);

// Live blocks with the same allocation stack.
struct LeakGroup {
    std::vector<std::uintptr_t> stack;
    std::size_t count = 0;
    std::size_t totalSize = 0;
    const void* firstBlock = nullptr;
};

// A step of the leak report that failed: "Error in ELeaks "<step>" section." (the step's
// name in double quotes).
class LeakReportError : public TrapError {
public:
    explicit LeakReportError(std::string_view step);
};

// Runs one named step of the leak report: whatever it throws becomes a LeakReportError
// naming the step (one of an inner step passes unchanged).
template <typename Step> auto runLeakReportStep(std::string_view name, Step&& step) -> decltype(step()) {
    try {
        return std::forward<Step>(step)();
    } catch (const LeakReportError&) {
        throw;
    } catch (...) {
        throw LeakReportError(name);
    }
}

class LeakCatcher {
public:
    static constexpr std::uint32_t kSignature = 0x100FAB10;
    static constexpr std::size_t kFooterSize = 8;
    static constexpr std::size_t kQuarantineCapacity = 4096;
    // Leaks beyond this many (in allocation order) are left out of the report.
    static constexpr std::size_t kMaxReportedLeaks = 1025;
    // How long the report waits for the list's lock (a thread stopped while it held it
    // must not hold up the program's end).
    static constexpr std::chrono::milliseconds kReportLockWait{5000};
    // Of a leaked block, at most this many bytes are searched for the addresses of others. A
    // block's first bytes up to this many start out zero: what is found there was written
    // by the program, not left by an earlier block in the same place.
    static constexpr std::size_t kMaxOwnerScanBytes = std::size_t(64) << 10;

    explicit LeakCatcher(BlockAllocator& base, AllocationStackCapture capture = &captureAllocationStack);
    ~LeakCatcher();
    LeakCatcher(const LeakCatcher&) = delete;
    LeakCatcher& operator=(const LeakCatcher&) = delete;

    static std::size_t headerSize();

    // A block of `size` bytes aligned to `alignment` (at least 16), its first bytes zero
    // (kMaxOwnerScanBytes); nullptr when the base has no room.
    void* allocate(std::size_t size, std::size_t alignment = 16) noexcept;
    // Releases a block: a foreign one goes to the base unchanged; one of ours is checked
    // (overrun, second release), unlinked and put into the quarantine. A second release
    // is reported and changes nothing.
    void release(void* block) noexcept;
    // The block came from this catcher (live or in the quarantine).
    bool owns(const void* block) const noexcept;

    void setFaultHandler(BlockFaultHandler handler, void* context);
    // Hands every quarantined block back to the base.
    void flushQuarantine() noexcept;

    std::size_t liveCount() const noexcept;
    // The live blocks grouped by allocation stack, largest total first. The report's
    // steps, each named in the LeakReportError it raises when it fails:
    // "Lock AllocatedList_Lock" (waits at most `lockWait`), "RemoveExtraLeaks" (only the
    // first kMaxReportedLeaks blocks in allocation order count), "RemoveLeaksSons" (a block
    // whose address another leaked block holds belongs to that block and is no leak of its
    // own: only the owners are reported; of blocks that only point to one another the first
    // allocated stands for them), "CountAllLeaks" (the groups), then
    // "Unlock AllocatedList_Lock". The lists themselves are allocated through the caller's
    // allocator (call with the catcher bypassed when it serves operator new).
    std::vector<LeakGroup> groupLeaks(std::chrono::milliseconds lockWait = kReportLockWait) const;

    // Holds the list lock (a report, or a test). Pair every lockList with unlockList.
    void lockList() const noexcept;
    // lockList waiting at most `wait`; false when the lock stayed taken.
    bool tryLockList(std::chrono::milliseconds wait) const noexcept;
    void unlockList() const noexcept;
    // pthread_atfork handlers: the lock is taken before fork and given free in both
    // processes after, so the child never inherits a lock held by a thread it lacks.
    // Registers once per catcher; the catcher must then live as long as the process.
    void registerForkHandlers();

private:
    struct Header;
    Header* headerOf(const void* block) const noexcept;
    void link(Header* h) noexcept;
    void unlink(Header* h) noexcept;

    BlockAllocator& m_base;
    AllocationStackCapture m_capture;
    mutable std::atomic<bool> m_lock{false};
    Header* m_first = nullptr;
    Header* m_last = nullptr;
    std::size_t m_live = 0;
    void* m_quarantine[kQuarantineCapacity] = {};
    std::size_t m_quarantineNext = 0;
    BlockFaultHandler m_faultHandler = nullptr;
    void* m_faultContext = nullptr;
    bool m_forkRegistered = false;
};

} // namespace hj::capture
