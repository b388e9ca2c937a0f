/*
 * Keeps the raise hook's recent decisions in a fixed array of atomic slots guarded by a sequence
 * lock, so that lookups and inserts take no lock and never allocate. Writers claim m_writing with
 * a test-and-set, move m_sequence to an odd value while they change the slots, and return it to
 * even when done. Readers copy every slot between two equal, even readings of the sequence,
 * retrying a bounded number of times. The object-keyed forms turn the object into its class
 * reference through classOfObject and then take the class-keyed path. All callers share one
 * constant-initialized instance.
 */
#include "capture/DecisionCache.h"

#include "capture/ObjectCheck.h"

#include <thread>

namespace hj::capture {

namespace {

// Lays the decision out in 56 bits: caught in bits 0-7, value in 8-39, kind in 40-47, extra in
// 48-55. The value passes through uint32 so that a negative one cannot sign-extend into the fields
// above it; caught 1 with value -1 gives 0xFFFFFFFF01 below kind and extra.
std::uint64_t pack(const ExceptionDecision& d) {
    return std::uint64_t(d.caught) | std::uint64_t(static_cast<std::uint32_t>(d.value)) << 8 |
           std::uint64_t(d.kind) << 40 | std::uint64_t(d.extra) << 48;
}

// Reverses pack field by field; each field fits its bit range, so an unpacked decision compares
// equal to the one that was packed.
ExceptionDecision unpack(std::uint64_t v) {
    ExceptionDecision d;
    d.caught = static_cast<std::uint8_t>(v);
    d.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 8));
    d.kind = static_cast<std::uint8_t>(v >> 40);
    d.extra = static_cast<std::uint8_t>(v >> 48);
    return d;
}

// A reader retries this often while a write is under way; a writer that stopped half-way
// (a thread suspended during fault handling) then makes it find nothing.
constexpr int kReadAttempts = 64;

// constinit together with the constexpr constructor makes the cache ready before any dynamic
// initialization runs, so a raise hook can reach it at any point during start-up.
constinit DecisionCache g_cache;

} // namespace

bool DecisionCache::snapshot(Entry (&entries)[kCapacity], std::size_t& count) const {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // An odd sequence means a writer is between beginWrite and endWrite, so this attempt is
        // skipped.
        const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before % 2 != 0) {
            continue;
        }
        count = m_count.load(std::memory_order_relaxed);
        // A count read during a write can be torn; a value above capacity would overrun entries,
        // so the attempt is dropped.
        if (count > kCapacity) {
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            entries[i] = Entry{m_slots[i].cls.load(std::memory_order_relaxed),
                               m_slots[i].address.load(std::memory_order_relaxed),
                               m_slots[i].frame.load(std::memory_order_relaxed),
                               m_slots[i].decision.load(std::memory_order_relaxed)};
        }
        // The fence keeps the relaxed slot loads ahead of the second sequence read. An unchanged
        // even value proves that no write overlapped the copy.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before) {
            return true;
        }
    }
    return false;
}

bool DecisionCache::beginWrite() {
    // The claim does not block: a second writer, including this same thread re-entering on a
    // nested fault, gets false instead of deadlocking.
    if (m_writing.test_and_set(std::memory_order_acquire)) {
        return false;
    }
    // Only the holder of m_writing changes m_sequence, so a plain load and store is enough. The
    // release fence orders the odd value before the slot stores that follow.
    m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    return true;
}

void DecisionCache::endWrite() {
    // Returns the sequence to even with release, which publishes the slot stores to readers that
    // see this value; the flag is then freed for the next writer.
    m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_writing.clear(std::memory_order_release);
}

bool DecisionCache::FindCachedExceptionAction(const std::type_info* cls, std::uintptr_t address,
                                              std::uintptr_t frame, ExceptionDecision& decision) const {
    Entry entries[kCapacity];
    std::size_t count = 0;
    if (!snapshot(entries, count)) {
        return false;
    }
    // Linear search over at most 10 entries. Caching never checks whether a key is already
    // present, so a key can be stored twice; the oldest copy then answers.
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].cls == cls && entries[i].address == address && entries[i].frame == frame) {
            decision = unpack(entries[i].decision);
            return true;
        }
    }
    return false;
}

bool DecisionCache::CacheExceptionAction(const std::type_info* cls, std::uintptr_t address,
                                         std::uintptr_t frame, const ExceptionDecision& decision) {
    if (!beginWrite()) {
        return false;
    }
    std::size_t count = m_count.load(std::memory_order_relaxed);
    const auto copy = [&](std::size_t to, std::size_t from) {
        m_slots[to].cls.store(m_slots[from].cls.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_slots[to].address.store(m_slots[from].address.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        m_slots[to].frame.store(m_slots[from].frame.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
        m_slots[to].decision.store(m_slots[from].decision.load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
    };
    // When the array is full, slots 1-9 shift down to 0-8, dropping the oldest entry, and the new
    // entry goes into slot 9.
    if (count >= kCapacity) {
        for (std::size_t i = 1; i < kCapacity; ++i) {
            copy(i - 1, i);
        }
        count = kCapacity - 1;
    }
    m_slots[count].cls.store(cls, std::memory_order_relaxed);
    m_slots[count].address.store(address, std::memory_order_relaxed);
    m_slots[count].frame.store(frame, std::memory_order_relaxed);
    m_slots[count].decision.store(pack(decision), std::memory_order_relaxed);
    // The count is stored inside the odd window too, so readers never pair the new count with the
    // old slots.
    m_count.store(count + 1, std::memory_order_relaxed);
    endWrite();
    return true;
}

bool DecisionCache::FindCachedExceptionAction(const void* object, std::uintptr_t address,
                                              std::uintptr_t frame, ExceptionDecision& decision) const {
    // A null object gives the nullptr key, the same key as a null class.
    return FindCachedExceptionAction(object ? classOfObject(object) : nullptr, address, frame, decision);
}

bool DecisionCache::CacheExceptionAction(const void* object, std::uintptr_t address, std::uintptr_t frame,
                                         const ExceptionDecision& decision) {
    return CacheExceptionAction(object ? classOfObject(object) : nullptr, address, frame, decision);
}

std::size_t DecisionCache::count() const {
    Entry entries[kCapacity];
    std::size_t count = 0;
    // Also 0 when no consistent copy could be taken.
    return snapshot(entries, count) ? count : 0;
}

void DecisionCache::clear() {
    // Not for the raise path: waits for a writer of another thread.
    while (!beginWrite()) {
        std::this_thread::yield();
    }
    m_count.store(0, std::memory_order_relaxed);
    endWrite();
}

DecisionCache& DecisionCache::instance() {
    return g_cache;
}

} // namespace hj::capture
