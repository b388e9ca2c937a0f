#pragma once

#include <atomic>

namespace hj::capture {

// A value held in two fixed copies: readers use the published copy without locks or
// allocation; an update fills the other copy and publishes it. An update never waits:
// it gives up (false) while another update runs or while a reader still holds the copy
// it would overwrite, so neither a reader nor an update can block a thread that is
// handling a fault, even one that re-enters on the same thread.
// Declare instances `constinit` at namespace scope, so that no lazy initialisation (and
// its guard lock) runs on first use. `T` must be default-constructible at compile time.
// Thread safety: any number of readers and updaters. Signal safety: reading is
// async-signal-safe; an update is as safe as the fill function.
template <class T> class Published {
public:
    constexpr Published() = default;
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // Holds the published copy while it lives; get() is nullptr when nothing was
    // published yet.
    class Reader {
    public:
        explicit Reader(const Published& p) : m_owner(p) {
            // A copy may be swapped away between reading the index and counting
            // ourselves in; then count out and look again.
            for (int tries = 0; tries < 16; ++tries) {
                const int slot = p.m_current.load();
                if (slot < 0) {
                    return;
                }
                p.m_readers[slot].fetch_add(1);
                if (p.m_current.load() == slot) {
                    m_slot = slot;
                    return;
                }
                p.m_readers[slot].fetch_sub(1);
            }
        }
        ~Reader() {
            if (m_slot >= 0) {
                m_owner.m_readers[m_slot].fetch_sub(1);
            }
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const T* get() const { return m_slot < 0 ? nullptr : &m_owner.m_copies[m_slot]; }

    private:
        const Published& m_owner;
        int m_slot = -1;
    };

    // Calls fill(T&) on the spare copy and publishes it when fill returns true.
    template <class F> bool update(F&& fill) {
        if (m_updating.test_and_set()) {
            return false;
        }
        const int current = m_current.load();
        const int spare = current == 0 ? 1 : 0;
        bool published = false;
        if (m_readers[spare].load() == 0 && fill(m_copies[spare])) {
            m_current.store(spare);
            published = true;
        }
        m_updating.clear();
        return published;
    }

    bool empty() const { return m_current.load() < 0; }

private:
    T m_copies[2]{};
    std::atomic<int> m_current{-1};
    mutable std::atomic<int> m_readers[2]{};
    std::atomic_flag m_updating{};
};

// Marks the calling thread as inside the capture layer's own work while it lives, so
// that a nested call on the same thread (a fault or a failed allocation inside that
// work that leads back into the layer) takes only the lock-free, allocation-free paths.
// Signal safety: async-signal-safe (a thread-local counter of the executable).
class ReentryGuard {
public:
    ReentryGuard() : m_nested(depth() > 0) { ++depth(); }
    ~ReentryGuard() { --depth(); }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;
    // Another guard of this thread was already alive.
    bool nested() const { return m_nested; }
    // Whether the calling thread is inside such work now.
    static bool active() { return depth() > 0; }

private:
    static int& depth() {
        static thread_local int value = 0;
        return value;
    }
    bool m_nested;
};

} // namespace hj::capture
