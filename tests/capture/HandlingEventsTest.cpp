// The program's events as the central handler raises them: in the raising thread, in their
// order, with their effects (take the exception over, leave the log save out or try it
// again, add data), and bounded against handlers that throw or never return.
#include "capture/HandlingEvents.h"
#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"
#include "capture/Events.h"
#include "capture/LastError.h"
#include "capture/TrapSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace hj::capture;
using namespace std::chrono_literals;

namespace {

const char* eventName(TrapEvent event) {
    switch (event) {
    case TrapEvent::ExceptionNotify:
        return "notify";
    case TrapEvent::HandledExceptionNotify:
        return "handled notify";
    case TrapEvent::ActionNotify:
        return "action";
    case TrapEvent::ErrorNotify:
        return "error";
    case TrapEvent::CustomDataRequest:
        return "custom data";
    default:
        return "other";
    }
}

// What the handler did, in order: the events (with their action number and the thread they
// ran on) and the sink's steps.
struct Journal {
    void add(const std::string& step, pid_t thread = 0) {
        const std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
        threads.push_back(thread);
    }
    std::vector<std::string> list() {
        const std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    std::vector<pid_t> eventThreads() {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<pid_t> out;
        for (pid_t t : threads) {
            if (t != 0) {
                out.push_back(t);
            }
        }
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<pid_t> threads;
};

// A sink whose store fails the first `failures` times.
class JournalSink : public ReportSink {
public:
    explicit JournalSink(Journal& journal) : m_journal(journal) {}
    bool writeReport(const ExceptionReport& report) override {
        customData = report.customData;
        if (!report.storeInLog) {
            m_journal.add("build only");
            return false;
        }
        return store();
    }
    bool storeAgain() override { return store(); }
    std::string storeError() const override { return "disk full"; }
    void keepUnstored() override { m_journal.add("kept elsewhere"); }
    int failures = 0;
    std::vector<std::string> customData;
    std::atomic<int> stored{0};

private:
    bool store() {
        if (failures > 0) {
            --failures;
            m_journal.add("store failed");
            return false;
        }
        m_journal.add("stored");
        ++stored;
        return true;
    }
    Journal& m_journal;
};

ExceptionInfo raisedHere(bool handled = false) {
    ExceptionInfo info;
    info.type = &typeid(std::runtime_error);
    info.handled = handled;
    info.source = handled ? ExceptionSource::Handled : ExceptionSource::Raise;
    std::strcpy(info.className, "std::runtime_error");
    std::strcpy(info.message, "票据打印失败");
    return info;
}

class HandlingEvents : public ::testing::Test {
protected:
    void SetUp() override {
        options.SetDefaults();
        options.setTerminateKind(0);
        options.setLogOptions(0);
        setHandlerOptions(&options);
        setReportSink(&sink);
        setHandlerEndsProcess(false);
        ASSERT_TRUE(startExceptionThread());
        setCaptureActive(true);
    }
    void TearDown() override {
        setCaptureActive(false);
        stopExceptionThread();
        for (int id : ids) {
            unregisterEventHandlers(id);
        }
        setReportSink(nullptr);
        setHandlerOptions(nullptr);
        setEventWaitLimit(10s);
    }
    // Every event is written down; `react` may change its arguments.
    void listen(std::function<void(TrapEvent, TrapEventArgs&)> react = {}) {
        TrapEventHandlers handlers;
        for (std::size_t i = 0; i < kTrapEventCount; ++i) {
            const auto event = static_cast<TrapEvent>(i);
            handlers[i] = [this, event, react](const ExceptionInfo& record, TrapEventArgs& args) {
                std::string step = eventName(event);
                if (event == TrapEvent::ActionNotify || event == TrapEvent::ErrorNotify) {
                    step += " " + std::to_string(args.action);
                }
                step += std::string(" of ") + record.message;
                journal.add(step, currentThreadId());
                if (react) {
                    react(event, args);
                }
            };
        }
        ids.push_back(registerEventHandlers(std::move(handlers)));
    }

    TrapModuleOptions options;
    Journal journal;
    JournalSink sink{journal};
    std::vector<int> ids;
};

} // namespace

// Each step raises its event in the raising thread, which waits for the handling
// meanwhile: the exception (or the handled exception) first, then the custom data, then
// the log save between its two actions.
TEST_F(HandlingEvents, EachStepRaisesItsEventInTheRaisingThread) {
    listen();
    for (const bool handled : {false, true}) {
        journal.steps.clear();
        journal.threads.clear();
        ExceptionInfo info = raisedHere(handled);
        EXPECT_EQ(DispatchException(info), Outcome::Handled);
        const std::string notify = handled ? "handled notify of 票据打印失败" : "notify of 票据打印失败";
        EXPECT_EQ(journal.list(),
                  (std::vector<std::string>{notify, "custom data of 票据打印失败", "action 2 of 票据打印失败",
                                            "stored", "action 3 of 票据打印失败"}));
        for (pid_t thread : journal.eventThreads()) {
            EXPECT_EQ(thread, currentThreadId()) << "an event ran outside the raising thread";
        }
    }
}

// The program takes the exception over (nothing is reported), leaves the log save out
// (the report is built all the same), or adds its data.
TEST_F(HandlingEvents, AHandlerMayTakeTheExceptionOverLeaveTheSaveOutOrAddData) {
    struct Case {
        const char* name;
        std::function<void(TrapEvent, TrapEventArgs&)> react;
        Outcome outcome;
        std::vector<std::string> sinkSteps;
    };
    const Case cases[] = {
        {"taken over",
         [](TrapEvent event, TrapEventArgs& args) {
             if (event == TrapEvent::ExceptionNotify) {
                 args.flag = false;
             }
         },
         Outcome::LetProgramHandle,
         {}},
        {"no log save",
         [](TrapEvent event, TrapEventArgs& args) {
             if (event == TrapEvent::ActionNotify && args.action == kActionBeforeLogSave) {
                 args.flag = false;
             }
         },
         Outcome::Handled,
         {"build only"}},
        {"custom data",
         [](TrapEvent event, TrapEventArgs& args) {
             if (event == TrapEvent::CustomDataRequest) {
                 args.list = {"Ticket=42", "Operator=张三"};
             }
         },
         Outcome::Handled,
         {"stored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int id : ids) {
            unregisterEventHandlers(id);
        }
        ids.clear();
        listen(c.react);
        journal.steps.clear();
        sink.customData.clear();
        ExceptionInfo info = raisedHere();
        EXPECT_EQ(DispatchException(info), c.outcome);
        std::vector<std::string> sinkSteps;
        for (const std::string& step : journal.list()) {
            if (step.find(" of ") == std::string::npos) {
                sinkSteps.push_back(step);
            }
        }
        EXPECT_EQ(sinkSteps, c.sinkSteps);
    }
    EXPECT_EQ(sink.customData, (std::vector<std::string>{"Ticket=42", "Operator=张三"}));
}

// A failed log save is recorded and raises the error event; a handler that asks for it
// has the save tried again, at most three times in all, and a save that never succeeds
// keeps the report elsewhere.
TEST_F(HandlingEvents, AFailedLogSaveIsTriedAgainWhenTheProgramAsks) {
    struct Case {
        int failures;
        bool retry;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {1, true, {"action 2", "store failed", "error 3", "stored", "action 3"}},
        {1, false, {"action 2", "store failed", "error 3", "action 3", "kept elsewhere"}},
        {5,
         true,
         {"action 2", "store failed", "error 3", "store failed", "error 3", "store failed", "error 3",
          "action 3", "kept elsewhere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        for (int id : ids) {
            unregisterEventHandlers(id);
        }
        ids.clear();
        listen([&c](TrapEvent event, TrapEventArgs& args) {
            if (event == TrapEvent::ErrorNotify) {
                args.flag = c.retry;
            }
        });
        journal.steps.clear();
        sink.failures = c.failures;
        ClearLastFaultTrapError();
        ExceptionInfo info = raisedHere();
        DispatchException(info);
        std::vector<std::string> steps;
        for (std::string step : journal.list()) {
            step = step.substr(0, step.find(" of "));
            if (step != "notify" && step != "custom data") {
                steps.push_back(step);
            }
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(lastFaultTrapError().code, FaultTrapErrorCode::eeLogError);
        EXPECT_EQ(lastFaultTrapError().message, "[Log] disk full");
    }
}

// A handler that throws is passed over: the others run, and so does the handling.
TEST_F(HandlingEvents, AHandlerThatThrowsIsPassedOver) {
    listen();
    TrapEventHandlers throwing;
    for (auto& handler : throwing) {
        handler = [](const ExceptionInfo&, TrapEventArgs&) { throw std::runtime_error("the program's bug"); };
    }
    ids.push_back(registerEventHandlers(std::move(throwing)));
    ExceptionInfo info = raisedHere();
    EXPECT_EQ(DispatchException(info), Outcome::Handled);
    EXPECT_EQ(sink.stored.load(), 1);
    EXPECT_EQ(journal.list().size(), 5u) << "the other handler saw every event";
}

// A raising thread that waits in a fault handler runs nothing of the handling: the events
// run in the handling's own thread then.
TEST_F(HandlingEvents, AFaultHandlersWaitRunsNoEvents) {
    listen();
    ExceptionInfo info = raisedHere();
    info.source = ExceptionSource::Signal;
    info.signal = SIGSEGV;
    EXPECT_EQ(DispatchException(info), Outcome::Handled);
    const std::vector<pid_t> threads = journal.eventThreads();
    ASSERT_EQ(threads.size(), 4u);
    for (pid_t thread : threads) {
        EXPECT_NE(thread, currentThreadId());
    }
    EXPECT_EQ(sink.stored.load(), 1);
}

// A handler that never returns holds its own thread, not the handling: after the event's
// bound the handling goes on (the report is stored) without further events, and a next
// exception is handled while that thread is still held.
TEST_F(HandlingEvents, AHandlerThatNeverReturnsHoldsOnlyItsOwnThread) {
    setEventWaitLimit(200ms);
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    listen([&](TrapEvent event, TrapEventArgs&) {
        if (event == TrapEvent::ExceptionNotify && !held.exchange(true)) {
            while (!release.load()) {
                std::this_thread::sleep_for(5ms);
            }
        }
    });
    Outcome firstOutcome = Outcome::Refused;
    std::thread raising([&] {
        ExceptionInfo info = raisedHere();
        firstOutcome = DispatchException(info);
    });
    while (sink.stored.load() == 0) {
        std::this_thread::sleep_for(5ms);
    }
    // The handling is over and has let go of its lock: the next one is handled.
    ExceptionInfo next = raisedHere();
    EXPECT_EQ(DispatchException(next), Outcome::Handled);
    EXPECT_EQ(sink.stored.load(), 2);
    EXPECT_TRUE(held.load());
    release.store(true);
    raising.join();
    EXPECT_EQ(firstOutcome, Outcome::Handled);
    const std::vector<std::string> steps = journal.list();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], "notify of 票据打印失败");
    EXPECT_EQ(steps[1], "stored") << "no further events while the raising thread is held";
}
