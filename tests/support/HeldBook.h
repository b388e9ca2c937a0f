#pragma once

// The address book held back, for tests of what the program does while the book is still
// being read: the model's reading of it waits until the test releases it (or until the
// reading is stopped, or the test has waited long enough, so that a window that froze
// cannot hang the run).
#include "mainwindow/MainModel.h"
#include "records/AddressBook.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace hj::test {

class HeldBook {
public:
    // Made before the model begins to read its lists.
    explicit HeldBook(hj::mainwindow::MainModel& model) : m_state(std::make_shared<State>()) {
        model.setListReader([state = m_state](const QString& path, const std::atomic<bool>* stop) {
            if (path.endsWith(hj::records::AddressBook::fileName())) {
                std::unique_lock lock(state->mutex);
                state->asked = true;
                state->changed.notify_all();
                // Woken every so often to see whether the reading was stopped.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!state->released && !(stop && stop->load()) &&
                       std::chrono::steady_clock::now() < until) {
                    state->changed.wait_for(lock, std::chrono::milliseconds(20));
                }
            }
            return hj::records::ListFile::read(path, stop);
        });
    }
    ~HeldBook() { release(); }
    HeldBook(const HeldBook&) = delete;
    HeldBook& operator=(const HeldBook&) = delete;

    void release() {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }
    // Whether the reading of the book has begun.
    bool asked() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->asked;
    }
    // Waits until it has begun; false when it did not within `limit`.
    bool waitAsked(std::chrono::milliseconds limit) const {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, limit, [this] { return m_state->asked; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace hj::test
