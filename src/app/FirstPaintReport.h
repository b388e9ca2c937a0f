#pragma once

// After the first paint of a window, and for the start-up benchmark, which measures the
// program and an empty Qt program alike: once the watched window has been drawn for the
// first time, the moment (the steady clock's nanoseconds) and the CPU time used so far by
// the GUI thread and by the whole process ("first-paint <ns> <thread-cpu-ns>
// <process-cpu-ns>") go to standard output and the program ends, unless
// HJ_REPORT_FIRST_PAINT is "stay": the window's image reaches the display only once the
// event loop has sent it on, so a benchmark that watches the display ends the program
// itself.
// Header only, so the empty program shares it without linking anything of the project.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

namespace hj::app {

// Runs `then` once, from the event loop, after `window` has been drawn for the first time
// (its whole paint and flush). Belongs to the window.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget& window, std::function<void()> then) : QObject(&window), m_then(std::move(then)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // The window's own paint event comes before its children are drawn.
            QTimer::singleShot(0, this, [this] { m_then(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_then;
};

inline long long cpuNanoseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The benchmark's report: after the first paint, the line above, then the program ends
// (or stays, see above).
inline void reportFirstPaint(QWidget& window) {
    const bool stay = qgetenv("HJ_REPORT_FIRST_PAINT") == "stay";
    new AfterFirstPaint(window, [stay] {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::printf("first-paint %lld %lld %lld\n", static_cast<long long>(ns),
                    cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID), cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID));
        std::fflush(stdout);
        if (!stay) {
            QCoreApplication::exit(0);
        }
    });
}

} // namespace hj::app
