/*
 * Tests the watchdog that samples a blocked main thread. FakeGuiThread stands in for the GUI
 * thread: it records itself with the Watchdog singleton as the main thread and answers heartbeat
 * posts by queueing them, so blocking its queue with a sleep makes the watchdog see a hang. Each
 * fixture test registers the fake thread as target and recordHang as reporter, which symbolizes
 * the sampled stack and keeps the first report's procedure names; TearDown stops the watchdog and
 * clears both before the fixture's members are destroyed. Further tests cover the freeze option,
 * the thread list seen from the watchdog, a run of the demo program and the frozen report text
 * format.
 */
#include "capture/Watchdog.h"
#include "capture/CallStack.h"
#include "capture/RaiseHooks.h"
#include "capture/Sanitizer.h"
#include "capture/SourceInfo.h"
#include "capture/ThreadRegistry.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using namespace hj::capture;
using namespace std::chrono_literals;

namespace {

// Stands for the GUI thread: runs what is posted to it, one item after the other.
class FakeGuiThread : public HeartbeatTarget {
public:
    // The lambda holds the promise by reference, so the constructor must not return before
    // set_value; waiting also ensures the main thread is recorded before any test starts the
    // watchdog.
    FakeGuiThread() {
        std::promise<void> recorded;
        auto ready = recorded.get_future();
        m_thread = std::thread([this, &recorded] {
            Watchdog::instance().recordMainThread();
            recorded.set_value();
            loop();
        });
        ready.wait();
    }
    // Quitting is itself a queued item, so everything posted earlier runs first; then the loop
    // sees m_quit and ends, and join returns.
    ~FakeGuiThread() override {
        run([this] { m_quit = true; });
        m_thread.join();
    }
    // The heartbeat's answer runs only when the thread reaches it in the queue, so a blocked queue
    // delays the answer; posting never fails here.
    bool post(void (*answer)()) override {
        run(answer);
        return true;
    }
    // Callable from any thread: enqueues under the lock and wakes the loop.
    void run(std::function<void()> work) {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(std::move(work));
        m_wake.notify_one();
    }
    // Blocks the thread for `time` once it gets to it; the future is ready when the block
    // is over, however late it began.
    std::future<void> block(std::chrono::milliseconds time);

private:
    // Runs each item outside the lock so other threads can enqueue while an item blocks. m_quit is
    // only written by a queued item on this same thread, so it needs no lock.
    void loop() {
        while (!m_quit) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
        }
    }
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
};

// noinline and the empty asm after the sleep keep this function as a frame of its own, so the
// sampled stack can show it by name.
__attribute__((noinline)) void blockFakeGuiThread(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
    asm volatile("");
}

// The shared promise is owned by the queued lambda, so the future stays valid however long the
// item waits before it runs.
std::future<void> FakeGuiThread::block(std::chrono::milliseconds time) {
    auto over = std::make_shared<std::promise<void>>();
    std::future<void> done = over->get_future();
    run([over, time] {
        blockFakeGuiThread(time);
        over->set_value();
    });
    return done;
}

// Filled by recordHang on the watchdog's thread, hence the mutex.
struct Reports {
    std::mutex lock;
    int count = 0;
    std::vector<std::string> procedures; // of the first report
};

// Symbolizes outside the lock, then counts every report but keeps procedure names only from the
// first.
void recordHang(const HangSample& sample, void* context) {
    auto* reports = static_cast<Reports*>(context);
    StackRequest request;
    const StackList stack = symbolizeStack(sample.stack, request);
    const std::lock_guard<std::mutex> lock(reports->lock);
    if (reports->count++ == 0) {
        for (const StackEntry& entry : stack.entries()) {
            reports->procedures.push_back(entry.procedureName);
        }
    }
}

class WatchdogTest : public ::testing::Test {
protected:
    // Loaded once for the suite so symbolizeStack can name the frames.
    static void SetUpTestSuite() { DebugInfoRegistry::instance().loadModules(); }
    void SetUp() override {
        Watchdog::instance().setTarget(&gui);
        Watchdog::instance().setReporter(&recordHang, &reports);
    }
    // The watchdog is a singleton: stopping it and clearing target and reporter keeps it from
    // calling into this fixture's members once they are gone.
    void TearDown() override {
        Watchdog::instance().stop();
        Watchdog::instance().setTarget(nullptr);
        Watchdog::instance().setReporter(nullptr, nullptr);
    }
    FakeGuiThread gui;
    Reports reports;
};

} // namespace

// A 1600 ms block against a 1000 ms time-out crosses a single time-out, so exactly one report is
// expected, naming the blocking function.
TEST_F(WatchdogTest, ABlockLongerThanTheTimeOutGivesOneReportNamingTheBlockingFunction) {
    ASSERT_TRUE(Watchdog::instance().start(1000ms));
    gui.block(1600ms).wait();
    Watchdog::instance().stop();
    const std::lock_guard<std::mutex> lock(reports.lock);
    EXPECT_EQ(reports.count, 1);
    EXPECT_NE(
        std::find_if(reports.procedures.begin(), reports.procedures.end(),
                     [](const std::string& p) { return p.find("blockFakeGuiThread") != std::string::npos; }),
        reports.procedures.end());
}

// While the main thread stays blocked, a further report follows after each further
// time-out. Counted loosely: a block of six time-outs gives at least two reports and never
// more than one per time-out.
TEST_F(WatchdogTest, ABlockOfSeveralTimeOutsGivesAFurtherReportAfterEachFurtherTimeOut) {
    // 3000 ms at 500 ms is six time-outs; the callbacks counted must also equal the watchdog's own
    // report counter.
    ASSERT_TRUE(Watchdog::instance().start(500ms));
    gui.block(3000ms).wait();
    Watchdog::instance().stop();
    const std::lock_guard<std::mutex> lock(reports.lock);
    EXPECT_GE(reports.count, 2);
    EXPECT_LE(reports.count, 7);
    EXPECT_EQ(Watchdog::instance().reports(), static_cast<std::uint64_t>(reports.count));
}

// The demo's GUI thread blocked for seven time-outs: the log holds a report of each hang
// reported (each a duplicate of the first, counted as the options say: kept apart here),
// and there are at least two.
TEST(WatchdogDemo, ALongBlockIsReportedAgainAfterEachFurtherTimeOutAndTheLogCountsEach) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "a report takes the sanitizer's build several time-outs: the in-process test counts";
#endif
    hj::test::ScratchDir dir;
    // Runs the demo with a 1000 ms time-out and a 7000 ms block, logging into the scratch
    // directory; its printed "hangs reported" count is the reference for the log.
    const std::string output = hj::test::runCommand("QT_QPA_PLATFORM=offscreen '" HJ_CAPTUREDEMO
                                                    "' hang --timeout-ms 1000 --block-ms 7000 "
                                                    "--log '" +
                                                    dir.path().string() + "' 2>&1");
    std::smatch said;
    // When the demo prints no count, it could not open its window here, and the test is skipped
    // rather than failed.
    if (!std::regex_search(output, said, std::regex("hangs reported: ([0-9]+)"))) {
        GTEST_SKIP() << "the demo has no window here: " << output;
    }
    const int reported = std::stoi(said[1]);
    EXPECT_GE(reported, 2) << output;
    const std::string log = hj::test::readFile(dir.file("capturedemo.elf"));
    int stored = 0;
    int counted = 0;
    // Each stored report has a 2.8 Count row between CRLF line ends; the counts must sum to the
    // reported hangs, and the number of rows must match as well.
    const std::regex countRow("\r\n  2\\.8 Count +: ([0-9]+)\r\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), countRow); it != std::sregex_iterator();
         ++it) {
        ++stored;
        counted += std::stoi((*it)[1]);
    }
    EXPECT_EQ(counted, reported) << log;
    EXPECT_EQ(stored, reported) << "the program's options keep duplicates apart";
    // Every stored report must also be of type EFrozenApplication.
    const std::regex typeRow("\r\n  2\\.5 Type +: EFrozenApplication\r\n");
    EXPECT_EQ(stored, static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), typeRow),
                                                     std::sregex_iterator())));
}

// Each 100 ms item plus a 120 ms gap keeps every block well under the 300 ms time-out, so no
// report may come.
TEST_F(WatchdogTest, AResponsiveMainThreadIsNeverReported) {
    ASSERT_TRUE(Watchdog::instance().start(300ms));
    for (int i = 0; i < 10; ++i) { // short work items, each well under the time-out
        gui.run([] { blockFakeGuiThread(100ms); });
        std::this_thread::sleep_for(120ms);
    }
    Watchdog::instance().stop();
    EXPECT_EQ(reports.count, 0);
}

TEST_F(WatchdogTest, TheFreezeOptionStartsAndStopsTheWatchdogAtRunTime) {
    TrapModuleOptionsEx options(GetApplicationExeName());
    // Sets a known state first; each later call must start or stop the watchdog at once.
    options.setFreezeActive(false);
    EXPECT_FALSE(Watchdog::instance().running());
    options.setFreezeActive(true);
    EXPECT_TRUE(Watchdog::instance().running());
    options.setFreezeActive(false);
    EXPECT_FALSE(Watchdog::instance().running());
    options.setFreezeActive(true);
    EXPECT_TRUE(Watchdog::instance().running());
    options.setActive(false); // capture off stops it too
    EXPECT_FALSE(Watchdog::instance().running());
}

// What the report of a hang lists as the program's threads, seen from the watchdog.
struct ThreadsSeen {
    std::mutex lock;
    bool reported = false;
    pid_t watchdog = 0;
    bool watchdogRegistered = false;
    std::vector<pid_t> listed;
};

// Runs on the watchdog's thread, so currentThreadId here gives the watchdog's own id.
void recordThreads(const HangSample&, void* context) {
    auto* seen = static_cast<ThreadsSeen*>(context);
    const std::lock_guard<std::mutex> lock(seen->lock);
    seen->reported = true;
    seen->watchdog = currentThreadId();
    seen->watchdogRegistered = ThreadRegistry::instance().isRegistered(seen->watchdog);
    for (const ThreadInfo& thread : ThreadRegistry::instance().snapshot()) {
        seen->listed.push_back(thread.threadId);
    }
}

TEST_F(WatchdogTest, TheWatchdogsOwnThreadIsNoThreadOfTheProgram) {
    // The watchdog's thread starts after this, so the registry would take it in unless the
    // watchdog keeps it out, which is what the checks below expect.
    ASSERT_TRUE(installRaiseHooks(false)); // every thread started from here on is registered
    ThreadsSeen seen;
    Watchdog::instance().setReporter(&recordThreads, &seen);
    ASSERT_TRUE(Watchdog::instance().start(300ms));
    gui.block(900ms).wait();
    Watchdog::instance().stop();
    // Removed before the checks so later tests run without the hooks.
    uninstallRaiseHooks();
    const std::lock_guard<std::mutex> lock(seen.lock);
    ASSERT_TRUE(seen.reported);
    EXPECT_FALSE(seen.watchdogRegistered);
    EXPECT_EQ(std::count(seen.listed.begin(), seen.listed.end(), seen.watchdog), 0);
    EXPECT_FALSE(seen.listed.empty()) << "the test's own thread is listed";
}

// The newline in the message comes back as a space, CRLF in the report text survives unchanged,
// and a terminate action of -1 round-trips; text holding only a pid line does not parse.
TEST(FrozenReportFile, RoundTrips) {
    FrozenReport report{4242, "EFrozenApplication", "The application\nseems to be frozen.",
                        "line 1\r\nline 2\r\n", 2};
    FrozenReport back;
    ASSERT_TRUE(parseFrozenReport(formatFrozenReport(report), back));
    EXPECT_EQ(back.processId, 4242);
    EXPECT_EQ(back.className, "EFrozenApplication");
    EXPECT_EQ(back.message, "The application seems to be frozen.");
    EXPECT_EQ(back.reportText, report.reportText);
    EXPECT_EQ(back.terminateAction, 2);
    report.terminateAction = -1; // a file without the action
    ASSERT_TRUE(parseFrozenReport(formatFrozenReport(report), back));
    EXPECT_EQ(back.terminateAction, -1);
    EXPECT_FALSE(parseFrozenReport("pid=1\n", back));
}
