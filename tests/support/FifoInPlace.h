#pragma once

// A named pipe where a file should be, for readers (or, with Meant::Writers, writers) that
// must not wait on one. Nobody else uses it: a reader still waiting on it after `patience`
// is let go (the pipe is opened for writing and closed again, which ends the reader's open
// and gives its read an end of file); for writers the pipe is opened for reading then,
// which ends a writer's wait in its open, and what it writes is drained. waitedOn() says
// whether that happened. One that would hang thus fails its test instead of hanging the
// run; one that refuses the pipe never meets the patience.
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hj::test {

class FifoInPlace {
public:
    enum class Meant { Readers, Writers };

    explicit FifoInPlace(std::string path, Meant meant = Meant::Readers,
                         std::chrono::seconds patience = std::chrono::seconds(20))
        : m_path(std::move(path)) {
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        m_releaser = std::thread([this, meant, patience] {
            std::unique_lock lock(m_mutex);
            if (m_stopAsked.wait_for(lock, patience, [this] { return m_stop; })) {
                return;
            }
            // Every one that has the pipe open, now and later, until the test ends.
            const int drain =
                meant == Meant::Writers ? ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            while (!m_stop) {
                if (meant == Meant::Readers) {
                    const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        m_waitedOn = true;
                        ::close(fd);
                    }
                }
                char bytes[4096];
                while (drain >= 0 && ::read(drain, bytes, sizeof bytes) > 0) {
                    m_waitedOn = true;
                }
                m_stopAsked.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop; });
            }
            if (drain >= 0) {
                ::close(drain);
            }
        });
    }
    ~FifoInPlace() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopAsked.notify_all();
        m_releaser.join();
    }
    FifoInPlace(const FifoInPlace&) = delete;
    FifoInPlace& operator=(const FifoInPlace&) = delete;

    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }
    // A reader was still waiting on the pipe when the patience ran out.
    bool waitedOn() {
        const std::lock_guard lock(m_mutex);
        return m_waitedOn;
    }

private:
    std::string m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_stopAsked;
    bool m_stop = false;
    bool m_waitedOn = false;
    std::thread m_releaser;
};

} // namespace hj::test
