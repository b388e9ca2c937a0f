#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace hj::capture {

// What the raise hook decided for one exception (whether a handler of the program will
// catch it), kept so that the same raise at the same place is not classified twice.
struct ExceptionDecision {
    std::uint8_t caught = 0;
    std::int32_t value = 0;
    std::uint8_t kind = 0;
    std::uint8_t extra = 0;

    bool operator==(const ExceptionDecision&) const = default;
};

// The last 10 decisions, oldest first, keyed by the exception's class reference (nullptr
// for no object), the exception address and the frame. Adding an 11th drops the oldest.
// Thread safety: lock-free. Readers take a consistent copy under a sequence counter; a
// writer that finds another writer at work (another thread, or this very thread
// re-entering on a nested fault) leaves the decision uncached instead of waiting, and a
// reader that cannot get a consistent copy finds nothing. Nothing allocates, so a raise
// hook may use the cache on a nested allocation failure. Signal safety: the forms keyed
// by class reference are async-signal-safe.
class DecisionCache {
public:
    static constexpr std::size_t kCapacity = 10;

    constexpr DecisionCache() = default;

    bool FindCachedExceptionAction(const std::type_info* cls, std::uintptr_t address, std::uintptr_t frame,
                                   ExceptionDecision& decision) const;
    // False when the decision was left out because another write was under way.
    bool CacheExceptionAction(const std::type_info* cls, std::uintptr_t address, std::uintptr_t frame,
                              const ExceptionDecision& decision);
    // The same keyed by an exception object (its class found safely, ObjectCheck.h;
    // nullptr when it is no valid object).
    bool FindCachedExceptionAction(const void* object, std::uintptr_t address, std::uintptr_t frame,
                                   ExceptionDecision& decision) const;
    bool CacheExceptionAction(const void* object, std::uintptr_t address, std::uintptr_t frame,
                              const ExceptionDecision& decision);
    std::size_t count() const;
    void clear();

    // The process's cache.
    static DecisionCache& instance();

private:
    struct Slot {
        std::atomic<const std::type_info*> cls{nullptr};
        std::atomic<std::uintptr_t> address{0};
        std::atomic<std::uintptr_t> frame{0};
        std::atomic<std::uint64_t> decision{0};
    };
    struct Entry {
        const std::type_info* cls;
        std::uintptr_t address;
        std::uintptr_t frame;
        std::uint64_t decision;
    };
    // A consistent copy of the entries; false when none could be taken.
    bool snapshot(Entry (&entries)[kCapacity], std::size_t& count) const;
    bool beginWrite();
    void endWrite();

    Slot m_slots[kCapacity];
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic_flag m_writing{};
};

} // namespace hj::capture
