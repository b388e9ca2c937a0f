#include "capture/DecisionCache.h"

#include "capture/ObjectCheck.h"

namespace hj::capture {

bool DecisionCache::FindCachedExceptionAction(const std::type_info* cls, std::uintptr_t address,
                                              std::uintptr_t frame, ExceptionDecision& decision) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[i];
        if (e.cls == cls && e.address == address && e.frame == frame) {
            decision = e.decision;
            return true;
        }
    }
    return false;
}

void DecisionCache::CacheExceptionAction(const std::type_info* cls, std::uintptr_t address,
                                         std::uintptr_t frame, const ExceptionDecision& decision) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count == kCapacity) {
        for (std::size_t i = 1; i < kCapacity; ++i) {
            m_entries[i - 1] = m_entries[i];
        }
        --m_count;
    }
    m_entries[m_count++] = Entry{cls, address, frame, decision};
}

bool DecisionCache::FindCachedExceptionAction(const void* object, std::uintptr_t address,
                                              std::uintptr_t frame, ExceptionDecision& decision) const {
    return FindCachedExceptionAction(object ? classOfObject(object) : nullptr, address, frame, decision);
}

void DecisionCache::CacheExceptionAction(const void* object, std::uintptr_t address, std::uintptr_t frame,
                                         const ExceptionDecision& decision) {
    CacheExceptionAction(object ? classOfObject(object) : nullptr, address, frame, decision);
}

std::size_t DecisionCache::count() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

void DecisionCache::clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_count = 0;
}

DecisionCache& DecisionCache::instance() {
    static DecisionCache cache;
    return cache;
}

} // namespace hj::capture
