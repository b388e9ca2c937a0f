#pragma once

// The address book as a named pipe, for tests of what the program does while the book is
// still being read: reading it waits until the test writes it.
#include "platform/Gbk.h"
#include "records/AddressBook.h"

#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hj::test {

// Writes the sample book into the pipe; with O_NONBLOCK only when someone has it open for
// reading (false otherwise).
inline bool writeSampleBook(const QString& pipe, int flags) {
    const int fd = ::open(QFile::encodeName(pipe).constData(), flags);
    if (fd < 0) {
        return false;
    }
    QByteArray bytes;
    hj::platform::Gbk::encode(
        hj::records::AddressBook::sampleLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), bytes);
    (void)!::write(fd, bytes.constData(), std::size_t(bytes.size()));
    ::close(fd);
    return true;
}

// The address book as a pipe: it is read only when the test writes it (or when the test
// has waited long enough, so a window that froze cannot hang the run).
class HeldBook {
public:
    explicit HeldBook(const QString& folder) : m_path(folder + hj::records::AddressBook::fileName()) {
        m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
        m_writer = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_releaseAsked.wait_for(lock, std::chrono::seconds(10), [this] { return m_release; });
            lock.unlock();
            writeSampleBook(m_path, O_WRONLY);
        });
    }
    ~HeldBook() {
        release();
        m_writer.join();
    }
    bool made() const { return m_made; }
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_releaseAsked.notify_all();
    }

private:
    QString m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_releaseAsked;
    bool m_release = false;
    std::thread m_writer;
};

} // namespace hj::test
