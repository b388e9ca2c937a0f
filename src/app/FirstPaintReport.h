#pragma once

// For the start-up benchmark, which measures the program and an empty Qt program alike:
// once the watched window has been drawn for the first time, the moment (the steady
// clock's nanoseconds) and the CPU time used so far by the GUI thread and by the whole
// process ("first-paint <ns> <thread-cpu-ns> <process-cpu-ns>") go to standard output and
// the program ends.
// Header only, so the empty program shares it without linking anything of the project.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace hj::app {

class FirstPaintReport : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After the whole window's paint and flush.
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
                std::printf("first-paint %lld %lld %lld\n", static_cast<long long>(ns),
                            cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID),
                            cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static long long cpuNanoseconds(clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    }

    bool m_seen = false;
};

} // namespace hj::app
