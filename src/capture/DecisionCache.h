#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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
// Thread safety: guarded by its own lock. Signal safety: none (takes a lock).
class DecisionCache {
public:
    static constexpr std::size_t kCapacity = 10;

    bool FindCachedExceptionAction(const std::type_info* cls, std::uintptr_t address, std::uintptr_t frame,
                                   ExceptionDecision& decision) const;
    void CacheExceptionAction(const std::type_info* cls, std::uintptr_t address, std::uintptr_t frame,
                              const ExceptionDecision& decision);
    // The same keyed by an exception object (its class found safely; nullptr when it is
    // no valid object).
    bool FindCachedExceptionAction(const void* object, std::uintptr_t address, std::uintptr_t frame,
                                   ExceptionDecision& decision) const;
    void CacheExceptionAction(const void* object, std::uintptr_t address, std::uintptr_t frame,
                              const ExceptionDecision& decision);
    std::size_t count() const;
    void clear();

    // The process's cache.
    static DecisionCache& instance();

private:
    struct Entry {
        const std::type_info* cls;
        std::uintptr_t address;
        std::uintptr_t frame;
        ExceptionDecision decision;
    };
    mutable std::mutex m_lock;
    Entry m_entries[kCapacity] = {};
    std::size_t m_count = 0;
};

} // namespace hj::capture
