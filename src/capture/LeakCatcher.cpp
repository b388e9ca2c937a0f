/*
 * Wraps a base allocator so that each block carries a header in front of the user's bytes and a
 * signature word after them. The live blocks are kept in a doubly linked list guarded by a spin
 * lock. allocate links a new header. release recognises its own blocks by an address-derived
 * cookie, checks them, unlinks them and parks them in a fixed ring before the base gets them back;
 * flushQuarantine empties that ring. groupLeaks copies the linked blocks, drops those reachable
 * from another leaked block and groups the rest by allocation stack.
 */
#include "capture/LeakCatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <time.h>
#include <unwind.h>

namespace hj::capture {

namespace {

// The magic is XORed with the block's own address, so a cookie found at any other address does not
// match there.
constexpr std::uint64_t kCookieMagic = 0x5EA1ED100FAB10C5ull;

enum : std::uint32_t { kLive = 0, kFreed = 1 };

std::uint64_t cookieFor(const void* block) {
    return kCookieMagic ^ reinterpret_cast<std::uintptr_t>(block);
}

class SystemAllocator final : public BlockAllocator {
public:
    void* allocate(std::size_t size, std::size_t alignment) noexcept override {
        // Alignments up to 16 use malloc's own alignment. Larger ones go to posix_memalign, whose
        // failure becomes nullptr.
        if (alignment <= 16) {
            return std::malloc(size);
        }
        void* p = nullptr;
        return ::posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
    }
    void release(void* block) noexcept override { std::free(block); }
};

struct UnwindState {
    std::uintptr_t* out;
    std::size_t capacity;
    std::size_t count;
};

// Called once per frame by _Unwind_Backtrace. The pointer is stored before the capacity check, so
// capacity must be at least 1, which captureAllocationStack ensures. The walk stops when the
// buffer is full or a frame reports 0.
_Unwind_Reason_Code unwindStep(_Unwind_Context* context, void* arg) {
    auto* state = static_cast<UnwindState*>(arg);
    const std::uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0) {
        return _URC_END_OF_STACK;
    }
    state->out[state->count++] = ip;
    return state->count < state->capacity ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Catchers that asked for fork handlers (a handful at most: the program's and tests').
constexpr std::size_t kMaxForkCatchers = 8;
std::atomic<const LeakCatcher*> g_forkCatchers[kMaxForkCatchers];

void forkPrepare() {
    for (auto& slot : g_forkCatchers) {
        if (const LeakCatcher* c = slot.load()) {
            c->lockList();
        }
    }
}

// Serves both parent and child: in each, the locks taken by forkPrepare belong to no thread once
// fork returns.
void forkAfter() {
    for (auto& slot : g_forkCatchers) {
        if (const LeakCatcher* c = slot.load()) {
            c->unlockList();
        }
    }
}

} // namespace

// Placed right in front of the user's bytes; the cookie is its last field, so telling a
// foreign pointer reads only the 8 bytes just before it.
struct LeakCatcher::Header {
    Header* prev;
    Header* next;
    void* base; // what the base allocator returned
    std::size_t size;
    // kLive while linked; kFreed once released into the quarantine.
    std::uint32_t state;
    // How many entries of stack hold return addresses; allocate zeroes the rest.
    std::uint32_t depth;
    std::uintptr_t stack[kLeakStackDepth];
    std::uint32_t signature;
    std::uint32_t reserved;
    std::uint64_t cookie;
};

BlockAllocator& systemBlockAllocator() {
    // Never destroyed: operator new still runs after the last static destructor.
    alignas(SystemAllocator) static unsigned char storage[sizeof(SystemAllocator)];
    static SystemAllocator* allocator = new (storage) SystemAllocator;
    return *allocator;
}

std::size_t captureAllocationStack(std::uintptr_t* out, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    UnwindState state{out, capacity, 0};
    _Unwind_Backtrace(&unwindStep, &state);
    return state.count;
}

LeakCatcher::LeakCatcher(BlockAllocator& base, AllocationStackCapture capture)
    : m_base(base), m_capture(capture) {
    // On a 64-bit target the header is 16 + 8 + 8 + 8 + 35 × 8 + 8 + 8 = 336 bytes.
    static_assert(sizeof(Header) % 16 == 0, "the header keeps the user's bytes 16-byte aligned");
}

LeakCatcher::~LeakCatcher() {
    // Quarantined blocks go back to the base first. Then only the fork slot holding this catcher
    // is cleared.
    flushQuarantine();
    for (auto& slot : g_forkCatchers) {
        const LeakCatcher* self = this;
        slot.compare_exchange_strong(self, nullptr);
    }
}

std::size_t LeakCatcher::headerSize() {
    return sizeof(Header);
}

void LeakCatcher::lockList() const noexcept {
    // Spins with sched_yield for the first 64 failed tries, then sleeps 1 ms per try.
    for (int tries = 0;; ++tries) {
        bool expected = false;
        if (m_lock.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
            return;
        }
        if (tries < 64) {
            sched_yield();
        } else {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

bool LeakCatcher::tryLockList(std::chrono::milliseconds wait) const noexcept {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (int tries = 0;; ++tries) {
        bool expected = false;
        if (m_lock.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
            return true;
        }
        // The deadline is checked only after a failed try, so a wait of zero still makes one
        // attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (tries < 64) {
            sched_yield();
        } else {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

void LeakCatcher::unlockList() const noexcept {
    m_lock.store(false, std::memory_order_release);
}

void LeakCatcher::registerForkHandlers() {
    if (m_forkRegistered) {
        return;
    }
    // The static's initialiser runs pthread_atfork once per process, however many catchers
    // register.
    static const bool installed = [] {
        pthread_atfork(&forkPrepare, &forkAfter, &forkAfter);
        return true;
    }();
    (void)installed;
    // Takes the first empty slot. With all 8 slots taken, m_forkRegistered stays false, so a later
    // call tries again.
    for (auto& slot : g_forkCatchers) {
        const LeakCatcher* empty = nullptr;
        if (slot.compare_exchange_strong(empty, this)) {
            m_forkRegistered = true;
            return;
        }
    }
}

void LeakCatcher::setFaultHandler(BlockFaultHandler handler, void* context) {
    // Both fields are set under the lock, and release copies both under it, so a handler is never
    // paired with another handler's context.
    lockList();
    m_faultHandler = handler;
    m_faultContext = context;
    unlockList();
}

// Appends at the tail, so the list runs in allocation order; groupLeaks relies on that order.
void LeakCatcher::link(Header* h) noexcept {
    h->prev = m_last;
    h->next = nullptr;
    if (m_last) {
        m_last->next = h;
    } else {
        m_first = h;
    }
    m_last = h;
    ++m_live;
}

// An end pointer stands in for a missing neighbour: unlinking the only block sets both m_first and
// m_last to nullptr.
void LeakCatcher::unlink(Header* h) noexcept {
    (h->prev ? h->prev->next : m_first) = h->next;
    (h->next ? h->next->prev : m_last) = h->prev;
    h->prev = h->next = nullptr;
    --m_live;
}

void* LeakCatcher::allocate(std::size_t size, std::size_t alignment) noexcept {
    alignment = std::max<std::size_t>(alignment, 16);
    // The header is rounded up to the alignment. With alignment 64, (336 + 63) & ~63 = 384: the
    // user's bytes start 384 bytes into the base block, and the header sits at offset 48, directly
    // in front of them.
    const std::size_t prefix = (sizeof(Header) + alignment - 1) & ~(alignment - 1);
    // Rejects any size whose total with prefix and footer would wrap past SIZE_MAX.
    if (size > SIZE_MAX - prefix - kFooterSize) {
        return nullptr;
    }
    void* base = m_base.allocate(prefix + size + kFooterSize, alignment);
    if (!base) {
        return nullptr;
    }
    auto* user = static_cast<char*>(base) + prefix;
    auto* h = reinterpret_cast<Header*>(user - sizeof(Header));
    h->base = base;
    h->size = size;
    h->state = kLive;
    h->depth = m_capture ? static_cast<std::uint32_t>(m_capture(h->stack, kLeakStackDepth)) : 0;
    std::fill(h->stack + h->depth, h->stack + kLeakStackDepth, 0);
    h->signature = kSignature;
    h->reserved = 0;
    h->cookie = cookieFor(user);
    std::memset(user, 0, std::min(size, kMaxOwnerScanBytes));
    // The footer is the signature, then zero bytes up to kFooterSize. memcpy is used because user
    // + size need not be aligned.
    std::memcpy(user + size, &kSignature, sizeof kSignature);
    std::memset(user + size + sizeof kSignature, 0, kFooterSize - sizeof kSignature);
    // The header is complete before it is linked, so a report walking the list never sees a
    // half-filled one.
    lockList();
    link(h);
    unlockList();
    return user;
}

// The 8 bytes before a foreign block belong to its allocator (a size word, or a
// sanitizer's red zone): read them as one plain load, not through the sanitizer.
__attribute__((no_sanitize_address)) LeakCatcher::Header*
LeakCatcher::headerOf(const void* block) const noexcept {
    // Every block of ours is at least 16-byte aligned, so any other pointer is foreign without
    // reading memory.
    if (!block || reinterpret_cast<std::uintptr_t>(block) % 16 != 0) {
        return nullptr;
    }
    const std::uint64_t cookie = *reinterpret_cast<const volatile std::uint64_t*>(
        static_cast<const char*>(block) - sizeof(std::uint64_t));
    if (cookie != cookieFor(block)) {
        return nullptr;
    }
    auto* h = reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(Header));
    return h->signature == kSignature ? h : nullptr;
}

bool LeakCatcher::owns(const void* block) const noexcept {
    return headerOf(block) != nullptr;
}

void LeakCatcher::release(void* block) noexcept {
    if (!block) {
        return;
    }
    Header* h = headerOf(block);
    if (!h) {
        m_base.release(block);
        return;
    }
    BlockFaultInfo fault;
    bool report = false;
    void* evicted = nullptr;
    lockList();
    // A block still in the quarantine keeps its cookie and has state kFreed. It is reported as
    // MultiFree, and nothing else changes.
    if (h->state != kLive) {
        fault.fault = BlockFault::MultiFree;
        report = true;
    } else {
        // An overrun is reported, but the block is still unlinked and quarantined like any other.
        if (std::memcmp(static_cast<char*>(block) + h->size, &kSignature, sizeof kSignature) != 0) {
            fault.fault = BlockFault::Overrun;
            report = true;
        }
        unlink(h);
        h->state = kFreed;
        // The ring overwrites its oldest entry, the block released 4096 releases ago. Its cookie
        // is zeroed so it no longer counts as ours, and its base is released only after the lock
        // is dropped.
        void*& slot = m_quarantine[m_quarantineNext];
        m_quarantineNext = (m_quarantineNext + 1) % kQuarantineCapacity;
        if (slot) {
            Header* old = headerOf(slot);
            old->cookie = 0;
            evicted = old->base;
        }
        slot = block;
    }
    fault.block = block;
    fault.size = h->size;
    fault.stack = h->stack;
    fault.depth = h->depth;
    // Handler and context are copied under the lock and called after it is released, so a handler
    // may use this catcher without spinning on its own lock.
    const BlockFaultHandler handler = m_faultHandler;
    void* const context = m_faultContext;
    unlockList();
    if (evicted) {
        m_base.release(evicted);
    }
    if (report && handler) {
        handler(fault, context);
    }
}

// Takes one block per lock hold, so each base release runs with the lock free. The loop ends when
// a pass finds every slot empty.
void LeakCatcher::flushQuarantine() noexcept {
    for (;;) {
        void* base = nullptr;
        lockList();
        for (auto& slot : m_quarantine) {
            if (slot) {
                Header* h = headerOf(slot);
                h->cookie = 0;
                base = h->base;
                slot = nullptr;
                break;
            }
        }
        unlockList();
        if (!base) {
            return;
        }
        m_base.release(base);
    }
}

std::size_t LeakCatcher::liveCount() const noexcept {
    lockList();
    const std::size_t n = m_live;
    unlockList();
    return n;
}

LeakReportError::LeakReportError(std::string_view step)
    : TrapError("Error in ELeaks \"" + std::string(step) + "\" section.") {}

namespace {

// A leaked block as the report sees it while the list is locked.
struct LeakedBlock {
    const char* user;
    std::size_t size;
    std::vector<std::uintptr_t> stack;
};

// The blocks that belong to another leaked block: one whose address another block holds
// (as an object holds the address of a member it made) and that is reached from an owner no
// other block points to. Blocks that only point to one another have no such owner: the
// first allocated of them stands for the others. Only a block's exact address counts (an
// address inside a block is far more often a position in its data than its owner's hold
// on it). Reads the blocks' bytes: call while none can be released.
std::vector<bool> ownedBlocks(const std::vector<LeakedBlock>& blocks) {
    const std::size_t n = blocks.size();
    std::vector<std::pair<std::uintptr_t, std::uint32_t>> byAddress;
    byAddress.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        byAddress.emplace_back(reinterpret_cast<std::uintptr_t>(blocks[i].user), i);
    }
    // The sorted (address, index) pairs let blockAt find each scanned word by binary search. Only
    // a word equal to a block's start matches.
    std::sort(byAddress.begin(), byAddress.end());
    const auto blockAt = [&](std::uintptr_t word) -> std::int64_t {
        const auto it =
            std::lower_bound(byAddress.begin(), byAddress.end(), std::make_pair(word, std::uint32_t(0)));
        return it != byAddress.end() && it->first == word ? static_cast<std::int64_t>(it->second) : -1;
    };
    std::vector<std::vector<std::uint32_t>> points(n);
    std::vector<bool> pointedTo(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t words =
            std::min(blocks[i].size, LeakCatcher::kMaxOwnerScanBytes) / sizeof(std::uintptr_t);
        for (std::size_t k = 0; k < words; ++k) {
            std::uintptr_t word;
            std::memcpy(&word, blocks[i].user + k * sizeof word, sizeof word);
            const std::int64_t j = blockAt(word);
            // A block holding its own address is ignored, so it can still be an owner.
            if (j >= 0 && static_cast<std::uint32_t>(j) != i) {
                points[i].push_back(static_cast<std::uint32_t>(j));
                pointedTo[static_cast<std::size_t>(j)] = true;
            }
        }
    }
    std::vector<bool> owned(n, false);
    std::vector<bool> seen(n, false);
    std::vector<std::uint32_t> pending;
    const auto ownAllFrom = [&](std::uint32_t owner) {
        seen[owner] = true;
        pending.assign(1, owner);
        while (!pending.empty()) {
            const std::uint32_t at = pending.back();
            pending.pop_back();
            for (const std::uint32_t member : points[at]) {
                if (!seen[member]) {
                    seen[member] = true;
                    owned[member] = true;
                    pending.push_back(member);
                }
            }
        }
    };
    // Example: A holds B's address and B holds C's. Only A is pointed to by no block, so
    // ownAllFrom(A) marks B and C owned, and A alone is reported.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!pointedTo[i]) {
            ownAllFrom(i);
        }
    }
    // What remains unseen lies on cycles no owner reaches. If X and Y hold each other's addresses,
    // the lower index starts the walk, so Y is owned and X is reported.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!seen[i]) {
            ownAllFrom(i);
        }
    }
    return owned;
}

} // namespace

std::vector<LeakGroup> LeakCatcher::groupLeaks(std::chrono::milliseconds lockWait) const {
    // When the wait runs out, this TrapError becomes a LeakReportError naming the step. The lock
    // is not held then, so nothing needs unlocking.
    runLeakReportStep("Lock AllocatedList_Lock", [&] {
        if (!tryLockList(lockWait)) {
            throw TrapError("the list stayed locked");
        }
    });
    std::vector<LeakedBlock> leaks;
    {
        // Releases the lock when this scope ends, including when a step throws.
        struct Unlock {
            const LeakCatcher* catcher;
            ~Unlock() { catcher->unlockList(); }
        } unlock{this};
        runLeakReportStep("RemoveExtraLeaks", [&] {
            leaks.reserve(std::min(m_live, kMaxReportedLeaks));
            std::size_t n = 0;
            // Walks from the head, the oldest block, copying at most the 1025 oldest blocks. Only
            // the depth valid stack entries are copied.
            for (const Header* h = m_first; h && n < kMaxReportedLeaks; h = h->next, ++n) {
                leaks.push_back({reinterpret_cast<const char*>(h) + sizeof(Header), h->size,
                                 std::vector<std::uintptr_t>(h->stack, h->stack + h->depth)});
            }
        });
        // While no block can be released: their bytes are read.
        runLeakReportStep("RemoveLeaksSons", [&] {
            const std::vector<bool> owned = ownedBlocks(leaks);
            std::size_t at = 0;
            // The counter pairs each block with its flag by position.
            std::erase_if(leaks, [&](const LeakedBlock&) { return owned[at++]; });
        });
    }
    // Runs after the lock is released; it reads only the copies.
    return runLeakReportStep("CountAllLeaks", [&] {
        std::map<std::vector<std::uintptr_t>, std::size_t> index;
        std::vector<LeakGroup> groups;
        for (auto& leak : leaks) {
            // The map gives each distinct stack an index into groups. The first block with that
            // stack, the oldest, becomes the group's firstBlock.
            auto [it, fresh] = index.try_emplace(leak.stack, groups.size());
            if (fresh) {
                groups.push_back({std::move(leak.stack), 0, 0, leak.user});
            }
            LeakGroup& g = groups[it->second];
            ++g.count;
            g.totalSize += leak.size;
        }
        // The sort is stable, so groups with equal totals keep their first-seen order. Two
        // 100-byte blocks from one stack and one 150-byte block from another give a 200-byte
        // group, then a 150-byte one.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const LeakGroup& a, const LeakGroup& b) { return a.totalSize > b.totalSize; });
        return groups;
    });
}

} // namespace hj::capture
