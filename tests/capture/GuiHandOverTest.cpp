/*
 * Tests HandOver, which runs work on the window system's GUI thread and waits for it, against a
 * fake GUI thread whose loop can be held to act like a hung one. The cases cover a normal
 * hand-over, an expired pick-up wait, a bounded wait for the end, and a call made on the GUI
 * thread itself. They also cover a missing GUI thread and one stuck in its own fault handling. For
 * that last case, the central handler's thread runs and a sink that blocks in writeReport keeps
 * the fault's dispatch open until the test lets it go.
 */
#include "capture/GuiHandOver.h"
#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"
#include "capture/TrapSupport.h"
#include "capture/WindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace hj::capture {
namespace {

using namespace std::chrono_literals;

// A GUI thread of its own: an event loop that can be held, as a hung GUI thread is.
class FakeGuiThread : public WindowSystem {
public:
    // m_thread is declared last, so the mutex, condition variable, queue and flags exist before
    // the loop starts using them.
    FakeGuiThread() : m_thread([this] { loop(); }) {}
    ~FakeGuiThread() override {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
            // Clearing the hold lets the loop run whatever is still queued. The loop returns only
            // once the queue is empty and stop is set.
            m_held = false;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    std::vector<TopLevelWindow> topLevelWindows() override { return {}; }
    bool setClipboardText(const std::string&) override { return false; }
    MessageBoxResult showMessageBox(const MessageBoxRequest&) override { return MessageBoxResult::NotShown; }
    bool isGuiThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }
    bool postToGuiThread(std::function<void()> work) override {
        {
            std::lock_guard lock(m_lock);
            m_queue.push_back(std::move(work));
        }
        m_changed.notify_all();
        // Posting never fails here. NoLoop below overrides this to act out a loop that refuses
        // work.
        return true;
    }
    void hold(bool held) {
        {
            std::lock_guard lock(m_lock);
            m_held = held;
        }
        m_changed.notify_all();
    }
    // Waits until the loop has run everything queued so far.
    void drain() {
        std::atomic<bool> done{false};
        // The queue is first in, first out, so once this marker runs, all earlier work has run.
        // Capturing done by reference is fine because this method waits for it.
        postToGuiThread([&] { done = true; });
        while (!done) {
            std::this_thread::sleep_for(1ms);
        }
    }
    std::thread::id id() const { return m_thread.get_id(); }
    // This reads 0 until the loop has started and stored its id. The fault test drains once first
    // so the id is set.
    pid_t guiThreadId() const override { return m_tid.load(); }

private:
    void loop() {
        m_tid = currentThreadId();
        std::unique_lock lock(m_lock);
        for (;;) {
            // While the loop is held, queued work waits, but stop still wakes it.
            m_changed.wait(lock, [&] { return m_stop || (!m_held && !m_queue.empty()); });
            if (m_queue.empty() && m_stop) {
                return;
            }
            auto work = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is dropped while work runs, so the work can post more work without blocking
            // on it.
            lock.unlock();
            work();
            lock.lock();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_held = false;
    bool m_stop = false;
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

TEST(GuiHandOver, WorkRunsOnTheGuiThreadAndTheCallerWaitsForIt) {
    FakeGuiThread gui;
    std::thread::id ranOn;
    int answer = 0;
    EXPECT_EQ(HandOver(&gui,
                       [&] {
                           std::this_thread::sleep_for(50ms); // the user answering
                           ranOn = std::this_thread::get_id();
                           answer = 42;
                       }),
              HandOverResult::Done);
    EXPECT_EQ(ranOn, gui.id());
    EXPECT_EQ(answer, 42);
    // A failure thrown there stays there.
    EXPECT_EQ(HandOver(&gui, [] { throw std::runtime_error("dialog failed"); }), HandOverResult::Done);
}

TEST(GuiHandOver, AHungGuiThreadIsGivenUpInTimeAndTheWorkNeverRuns) {
    FakeGuiThread gui;
    gui.hold(true);
    // gui outlives ran, and its destructor runs whatever is still queued. The flag is shared so
    // that any queued copy of the work still points at a live flag.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandOver(&gui, [ran] { *ran = true; }, {200ms}), HandOverResult::NotTakenUp);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2s);
    gui.hold(false); // the GUI thread comes back later: the withdrawn dialog stays away
    gui.drain();
    EXPECT_FALSE(*ran);
}

TEST(GuiHandOver, TheWaitForTheEndCanBeBounded) {
    FakeGuiThread gui;
    auto release = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(HandOver(&gui,
                       [release] {
                           while (!*release) {
                               std::this_thread::sleep_for(1ms);
                           }
                       },
                       {1s, 100ms}),
              HandOverResult::NotFinished);
    *release = true;
}

TEST(GuiHandOver, OnTheGuiThreadItRunsAtOnceAndWithoutOneNothingRuns) {
    FakeGuiThread gui;
    HandOverResult inner = HandOverResult::NotTakenUp;
    bool innerRan = false;
    // The inner call runs on the GUI thread with a 0 ms pick-up wait. It returns Done only because
    // the work runs at once rather than queuing behind the outer work.
    EXPECT_EQ(HandOver(&gui, [&] { inner = HandOver(&gui, [&] { innerRan = true; }, {0ms}); }),
              HandOverResult::Done);
    EXPECT_EQ(inner, HandOverResult::Done) << "no deadlock when the GUI thread hands over to itself";
    EXPECT_TRUE(innerRan);

    bool ran = false;
    EXPECT_EQ(HandOver(nullptr, [&] { ran = true; }), HandOverResult::NoGuiThread);
    // With no window system installed, RunOnGuiThread has no GUI thread to hand to.
    installWindowSystem(nullptr);
    EXPECT_EQ(RunOnGuiThread([&] { ran = true; }), HandOverResult::NoGuiThread);
    struct NoLoop : FakeGuiThread {
        bool postToGuiThread(std::function<void()>) override { return false; }
    } noLoop;
    EXPECT_EQ(HandOver(&noLoop, [&] { ran = true; }), HandOverResult::NoGuiThread);
    EXPECT_FALSE(ran);
}

// A report side that keeps the handling going until it is let go.
class HeldSink : public ReportSink {
public:
    // Marks entry, then blocks the fault's handling until release, so the test decides when the
    // dispatch on the GUI thread ends.
    bool writeReport(const ExceptionReport&) override {
        std::unique_lock lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        return true;
    }
    void waitEntered() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_entered; });
    }
    void release() {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// A GUI thread that faulted waits in its fault handler's dispatch and serves nothing: work
// handed to it is given up at once, not after the pick-up wait, whether it faulted before
// the hand-over or while the work waited for it.
TEST(GuiHandOver, AGuiThreadWaitingInItsFaultHandlerIsNotWaitedFor) {
    for (const bool faultsFirst : {true, false}) {
        FakeGuiThread gui;
        // Draining first ensures the loop has stored its thread id before the fault.
        gui.drain();
        HeldSink sink;
        setReportSink(&sink);
        // Keeps the dispatched fault from ending the test process.
        setHandlerEndsProcess(false);
        ASSERT_TRUE(startExceptionThread());
        setCaptureActive(true);
        // The fault's handling, as a signal handler dispatches it (no pump).
        const auto fault = [] {
            ExceptionInfo info;
            info.source = ExceptionSource::Signal;
            info.signal = SIGSEGV;
            std::snprintf(info.className, sizeof info.className, "SIGSEGV");
            DispatchException(info);
        };
        if (faultsFirst) {
            gui.postToGuiThread(fault);
            // Waiting for the sink shows the GUI thread is inside its fault handling before
            // HandOver starts.
            sink.waitEntered();
        } else {
            gui.postToGuiThread([&] {
                std::this_thread::sleep_for(300ms); // busy, then it faults
                fault();
            });
        }
        auto ran = std::make_shared<std::atomic<bool>>(false);
        const auto start = std::chrono::steady_clock::now();
        // Queued behind the fault when it comes first; else the fault comes while it waits.
        const HandOverResult result = HandOver(&gui, [ran] { *ran = true; }, {60s});
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result, HandOverResult::NotTakenUp) << faultsFirst;
        EXPECT_LT(waited, 20s) << "a safety bound far below the pick-up wait; faults first: " << faultsFirst;
        // In the second order, this waits until the delayed fault has reached the sink before
        // letting it go and draining the loop.
        sink.waitEntered();
        sink.release();
        gui.drain();
        // After the GUI thread is freed it runs the rest of its queue, and the withdrawn work is
        // not among what runs.
        EXPECT_FALSE(*ran);
        setCaptureActive(false);
        stopExceptionThread();
        setReportSink(nullptr);
        setHandlerEndsProcess(true);
    }
}

} // namespace
} // namespace hj::capture
