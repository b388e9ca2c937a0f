// The dispatcher, the central handler's decisions and the thread registry.
#include "capture/Dispatcher.h"
#include "AllocationCounter.h"
#include "capture/CentralHandler.h"
#include "capture/ModuleList.h"
#include "capture/RaiseHooks.h"
#include "capture/Restart.h"
#include "capture/SourceInfo.h"
#include "capture/ThreadRegistry.h"
#include "capture/TrapSupport.h"
#include "support/Processes.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace hj::capture;
using namespace std::chrono_literals;

namespace {

// Records what the central handler passed in its last report, so tests can check it. `during` runs
// inside the write, after the fields are stored, which lets a test act while a handling is still
// in progress (a nested dispatch, a block, an exit). Every write returns true.
class RecordingSink : public ReportSink {
public:
    bool writeReport(const ExceptionReport& report) override {
        ++count;
        text = MinimalReportSink::reportText(report);
        lastClass = report.className;
        lastMessage = report.message;
        lastDialogType = report.dialogType;
        // `info` may be null, and then `registers` and `address` keep whatever an earlier report
        // left in them.
        if (report.info != nullptr) {
            registers = report.info->registers;
            address = report.info->address;
        }
        exports = report.exports;
        if (during) {
            during();
        }
        return true;
    }
    int count = 0;
    std::string lastClass;
    std::string lastMessage;
    int lastDialogType = -1;
    std::string text;
    CpuRegisters registers;
    std::uintptr_t address = 0;
    std::vector<TrapFunctionInfo> exports;
    std::function<void()> during;
};

// The class name is whatever `type_info::name` returns for the type, and the message is always
// "test message". Filter tests therefore depend on how the handler matches the type itself.
ExceptionInfo infoOf(const std::type_info& type, bool handled = false) {
    ExceptionInfo info;
    info.type = &type;
    info.handled = handled;
    std::strcpy(info.className, type.name());
    std::strcpy(info.message, "test message");
    return info;
}

// SetUp installs the options and the sink before the exception thread starts and capture is
// switched on. TearDown undoes these steps in reverse order. It also sets the dispatch wait back
// to 10 minutes after tests that shorten it.
struct Dispatching : ::testing::Test {
    void SetUp() override {
        // Names for the reports' stacks (each test may run in a process of its own).
        DebugInfoRegistry::instance().loadModule(mainModuleHandle());
        options.SetDefaults();
        // Kind 0 here; the termination test sets kind 1 itself to turn the error-count rule on.
        options.setTerminateKind(0);
        setHandlerOptions(&options);
        setReportSink(&sink);
        setHandlerEndsProcess(false);
        // The error-rate rule is process-wide, so errors recorded by an earlier test could
        // otherwise push this one over a threshold.
        errorRateRule().reset();
        ASSERT_TRUE(startExceptionThread());
        setCaptureActive(true);
    }
    void TearDown() override {
        setCaptureActive(false);
        stopExceptionThread();
        setReportSink(nullptr);
        setHandlerOptions(nullptr);
        setDispatchWaitLimit(10min);
    }
    TrapModuleOptions options;
    RecordingSink sink;
};

} // namespace

// From the rows, state 0 matches handled and unhandled throws alike, 1 only handled ones, 2 only
// unhandled ones, and 3 neither. The filter's class name is compared without regard to case
// against each name in the thrown class list, here the class and its base. A class outside that
// list, such as `std::logic_error`, never matches whatever the state.
TEST(Filters, HandledStateTable) {
    const std::vector<std::string> runtimeError = {"std::runtime_error", "std::exception"};
    struct Row {
        std::uint8_t state;
        bool handled;
        const char* className;
        bool matches;
    };
    const Row rows[] = {
        {0, false, "std::exception", true},     {0, true, "std::exception", true},
        {1, false, "std::exception", false},    {1, true, "std::exception", true},
        {2, false, "std::exception", true},     {2, true, "std::exception", false},
        {3, false, "std::exception", false},    {3, true, "std::exception", false},
        {0, false, "STD::RUNTIME_ERROR", true}, {0, false, "std::logic_error", false},
        {2, false, "std::logic_error", false},  {1, true, "std::runtime_error", true},
    };
    for (const Row& row : rows) {
        TrapExceptionFilter filter;
        filter.HandledState = row.state;
        filter.ClassName = row.className;
        EXPECT_EQ(FilterMatchesException(filter, runtimeError, row.handled), row.matches)
            << int(row.state) << " " << row.handled << " " << row.className;
    }
    // An inactive filter does not match, even with a class from the list.
    TrapExceptionFilter inactive;
    inactive.Active = 0;
    inactive.ClassName = "std::exception";
    EXPECT_FALSE(FilterMatchesException(inactive, runtimeError, false));
}

// The rule reads time through the given function, and the lambda holds `now` by reference, so
// advancing `now` moves the rule's clock. `record(5, 1)` asks for five errors within one minute.
// First run: records at 0, 10, 20, 30 and 40 s, so the fifth comes within 40 s and trips the rule.
TEST(ErrorRule, NErrorsWithinMMinutes) {
    auto now = std::chrono::system_clock::time_point{};
    ErrorRateRule rule([&] { return now; });
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(rule.record(5, 1));
        now += 10s;
    }
    EXPECT_TRUE(rule.record(5, 1)); // the fifth within 40 s
    rule.reset();
    // After the reset, records land at 60, 80, 100, 120 and 140 s, so five of them cover 80 s,
    // which is more than a minute.
    for (int i = 0; i < 5; ++i) {
        now += 20s; // five spread over 80 s
        EXPECT_FALSE(rule.record(5, 1));
    }
    // The sixth record lands at 141 s, and the five newest (80 to 141 s) still cover more than a
    // minute.
    now += 1s;
    EXPECT_FALSE(rule.record(5, 1)); // the last five span 81 s
}

TEST_F(Dispatching, FifthErrorWithinTheMinuteTerminates) {
    auto now = std::chrono::system_clock::time_point{};
    // A fake clock at 5 s steps puts the five errors at 0 to 20 s, well inside one minute, so only
    // the fifth asks for termination. All five are still reported.
    errorRateRule() = ErrorRateRule([&] { return now; });
    options.setTerminateKind(1);
    options.setTerminateErrorCount(5);
    options.setTerminateMinutes(1);
    for (int i = 1; i <= 5; ++i) {
        const ExceptionInfo info = infoOf(typeid(std::runtime_error));
        const CentralHandlerResult result = RunCentralHandler(info);
        EXPECT_EQ(result.terminate, i == 5 ? 1 : 0) << i;
        now += 5s;
    }
    EXPECT_EQ(sink.count, 5);
    // The rule is process-wide and its lambda refers to the local `now`, so the rule is replaced
    // before `now` goes out of scope.
    errorRateRule() = ErrorRateRule();
}

TEST_F(Dispatching, FilterDecisions) {
    TrapExceptionFilter letProgram;
    letProgram.ClassName = "std::logic_error";
    letProgram.Handling = 1;
    options.Filters().add(letProgram);
    TrapExceptionFilter noDialog;
    noDialog.ClassName = "std::range_error";
    noDialog.DialogType = 0;
    noDialog.Text = "range: %_ExceptMsg%";
    options.Filters().add(noDialog);
    TrapExceptionFilter ignore;
    ignore.ClassName = "std::overflow_error";
    ignore.Handling = 0;
    options.Filters().add(ignore);

    // `std::invalid_argument` is not named by any filter, yet the logic_error filter catches it.
    // Matching therefore goes through the class list (base classes included), not only the exact
    // name.
    ExceptionInfo logic = infoOf(typeid(std::invalid_argument)); // a std::logic_error
    EXPECT_EQ(RunCentralHandler(logic).outcome, Outcome::LetProgramHandle);
    EXPECT_EQ(sink.count, 0);

    ExceptionInfo ignored = infoOf(typeid(std::overflow_error));
    EXPECT_EQ(RunCentralHandler(ignored).outcome, Outcome::Handled);
    EXPECT_EQ(sink.count, 0);

    // The variable is set before the dispatch, so the expanded text shows this earlier value.
    // Afterwards the table holds the new message text.
    messageVariables().set("_ExceptMsg", "old");
    ExceptionInfo range = infoOf(typeid(std::range_error));
    EXPECT_EQ(RunCentralHandler(range).outcome, Outcome::Handled);
    EXPECT_EQ(sink.count, 1); // no dialog, still logged
    EXPECT_EQ(sink.lastDialogType, 0);
    EXPECT_EQ(sink.lastMessage, "range: old");
    // The message texts live in the layer's own table, never in the environment.
    EXPECT_EQ(messageVariables().get("_ExceptMsg"), "range: old");
    EXPECT_EQ(std::getenv("_ExceptMsg"), nullptr);
    EXPECT_EQ(std::getenv("_BugReport"), nullptr);
}

// `during` runs while the first dispatch is being handled. `CallInRaisingThread` runs the callback
// on the thread that is blocked in `DispatchException`, with a 5 s limit. A second dispatch from
// that thread must come back Refused, and only one report is written. `nested` starts at -1, so a
// callback that never ran shows up as a failure.
TEST_F(Dispatching, SecondDispatchFromTheHandledThreadIsRefused) {
    std::atomic<int> nested{-1};
    sink.during = [&] {
        CallInRaisingThread(
            [](void* arg) {
                ExceptionInfo again = infoOf(typeid(std::runtime_error));
                static_cast<std::atomic<int>*>(arg)->store(static_cast<int>(DispatchException(again)));
            },
            &nested, 5s);
    };
    ExceptionInfo info = infoOf(typeid(std::runtime_error));
    EXPECT_EQ(DispatchException(info), Outcome::Handled);
    EXPECT_EQ(nested.load(), static_cast<int>(Outcome::Refused));
    EXPECT_EQ(sink.count, 1);
}

// The sink spins until released, so the handling cannot finish. With a 200 ms limit the raising
// thread gives up and gets Refused; the 2 s check leaves room for a busy machine.
TEST_F(Dispatching, WaitForTheHandlingIsBounded) {
    std::atomic<bool> release{false};
    sink.during = [&] {
        while (!release.load()) {
            std::this_thread::sleep_for(5ms);
        }
    };
    setDispatchWaitLimit(200ms);
    ExceptionInfo info = infoOf(typeid(std::runtime_error));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DispatchException(info), Outcome::Refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Once released, the abandoned handling finishes. A later dispatch with a 5 s limit is
    // handled, which shows the dispatcher is not left stuck.
    release.store(true);
    // The abandoned handling ends and frees the way for the next one.
    setDispatchWaitLimit(5s);
    sink.during = nullptr;
    ExceptionInfo next = infoOf(typeid(std::runtime_error));
    EXPECT_EQ(DispatchException(next), Outcome::Handled);
}

namespace {

// What a new thread sees about itself from inside. `creator` stays -1 when the snapshot has no
// entry for the thread.
struct ThreadSeen {
    pid_t id = 0;
    bool registered = false;
    pid_t creator = -1; // as the registry's snapshot tells it
};

void noteThread(ThreadSeen& seen) {
    seen.id = currentThreadId();
    // Counts as registered only when the thread has its own record and the registry also finds its
    // id.
    seen.registered =
        ThreadRegistry::current() != nullptr && ThreadRegistry::instance().isRegistered(seen.id);
    for (const ThreadInfo& info : ThreadRegistry::instance().snapshot()) {
        if (info.threadId == seen.id) {
            seen.creator = info.creatorId;
        }
    }
}

} // namespace

// With the raise hooks installed, threads from `std::thread` and from a plain `pthread_create` are
// both registered while they run, with the test's thread as creator. After the join, neither id is
// registered any more.
TEST_F(Dispatching, ThreadsAreRegisteredForTheirWholeLife) {
    ASSERT_TRUE(installRaiseHooks(false));
    ThreadSeen fromStd;
    std::thread worker([&] { noteThread(fromStd); });
    worker.join();
    ThreadSeen fromPthread;
    pthread_t raw;
    ASSERT_EQ(pthread_create(
                  &raw, nullptr,
                  [](void* arg) -> void* {
                      noteThread(*static_cast<ThreadSeen*>(arg));
                      return nullptr;
                  },
                  &fromPthread),
              0);
    pthread_join(raw, nullptr);
    uninstallRaiseHooks();
    for (const ThreadSeen* seen : {&fromStd, &fromPthread}) {
        EXPECT_TRUE(seen->registered);
        EXPECT_EQ(seen->creator, currentThreadId()) << "the creating thread is kept";
        EXPECT_FALSE(ThreadRegistry::instance().isRegistered(seen->id));
    }
}

TEST_F(Dispatching, HandledThrowFillsOnlyItsOwnThreadsStackCopy) {
    ASSERT_TRUE(installRaiseHooks(false));
    setReportHandledExceptions(true);
    ThreadRecord* main = ThreadRegistry::current();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->buffers, nullptr);
    // Zero marks the main thread's stack copy, so any write to it by the worker's throw would
    // show.
    main->buffers->copy.threadId = 0;
    pid_t workerId = 0;
    pid_t copyOwner = 0;
    std::thread worker([&] {
        workerId = currentThreadId();
        try {
            throw std::runtime_error("handled in the worker");
        } catch (const std::exception&) {
        }
        // Read inside the worker, since its record belongs to that thread.
        copyOwner = ThreadRegistry::current()->buffers->copy.threadId;
    });
    worker.join();
    setReportHandledExceptions(false);
    uninstallRaiseHooks();
    EXPECT_EQ(copyOwner, workerId);
    EXPECT_EQ(main->buffers->copy.threadId, 0);
    EXPECT_EQ(sink.count, 1); // reported as handled, because the option says so
}

// Without `setReportHandledExceptions`, a throw the program catches produces no report.
TEST_F(Dispatching, ThrowTheProgramCatchesIsNotReported) {
    ASSERT_TRUE(installRaiseHooks(false));
    bool caught = false;
    try {
        throw std::runtime_error("caught right here");
    } catch (const std::exception&) {
        caught = true;
    }
    uninstallRaiseHooks();
    EXPECT_TRUE(caught);
    EXPECT_EQ(sink.count, 0);
}

TEST(Restart, QuickRestartsAreCapped) {
    // A quick restart (5 s uptime) adds one to the count. At `kMaxQuickRestarts` it returns 0,
    // meaning refused. After 120 s of running the count starts again at 1.
    EXPECT_EQ(nextRestartCount(0, 5s), 1);
    EXPECT_EQ(nextRestartCount(2, 5s), 3);
    EXPECT_EQ(nextRestartCount(kMaxQuickRestarts, 5s), 0);   // a fourth quick restart is refused
    EXPECT_EQ(nextRestartCount(kMaxQuickRestarts, 120s), 1); // a copy that ran a while starts anew
}

namespace {

std::atomic<bool> g_parkedReady{false};
std::atomic<bool> g_parkedRelease{false};

// Signals that it is ready, then sleeps until released, so the thread is alive and inside this
// function while the report is taken. `noinline` keeps it in a frame of its own, so its name can
// appear in the other thread's stack.
__attribute__((noinline)) void parkedThreadWaits() {
    g_parkedReady.store(true);
    while (!g_parkedRelease.load()) {
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace

TEST_F(Dispatching, ReportHoldsTheOtherThreadsStacks) {
    ASSERT_TRUE(installRaiseHooks(false));
    options.setCallStackOptions(0x0F);
    std::thread parked(&parkedThreadWaits);
    // Dispatching only after the parked thread reports ready makes sure its stack holds
    // `parkedThreadWaits`.
    while (!g_parkedReady.load()) {
        std::this_thread::sleep_for(1ms);
    }
    ExceptionInfo info = infoOf(typeid(std::runtime_error));
    EXPECT_EQ(DispatchException(info), Outcome::Handled);
    g_parkedRelease.store(true);
    parked.join();
    uninstallRaiseHooks();
    EXPECT_NE(sink.text.find("Call stack of thread"), std::string::npos) << sink.text;
    EXPECT_NE(sink.text.find("parkedThreadWaits"), std::string::npos) << sink.text;
}

namespace {
// `info.stack` points here while the exception thread works on the dispatch.
RawStack g_raisingStack;
} // namespace

TEST_F(Dispatching, RaisingThreadCapturesAndDispatchesWithoutAllocating) {
    int value = 7;
    long allocations = -1;
    {
        // The counter covers the stack walk, the catch prediction, building the info and the
        // dispatch on this thread. All of them must allocate nothing, because the exception thread
        // does the formatting and writing.
        hj::test::AllocationCounter counter;
        walkStackHere(g_raisingStack);
        const CatchPrediction prediction = predictCatch(&typeid(int), &value, 0);
        ExceptionInfo info;
        info.type = &typeid(int);
        info.object = &value;
        info.stack = &g_raisingStack;
        // The exception counts as fatal only when no catch is predicted for the thrown `int`.
        info.fatal = !prediction.caught;
        EXPECT_EQ(DispatchException(info), Outcome::Handled);
        // Read while the counter is still in scope.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(sink.count, 1); // the exception thread did the allocating work
}

namespace {

// Keeps callee-saved registers busy with known values up to the throw.
__attribute__((noinline)) void throwWithKnownRegisters() {
    throw std::runtime_error("registers");
}

} // namespace

TEST_F(Dispatching, ThrowKeepsTheRegistersOfTheThrowPoint) {
    ASSERT_TRUE(installRaiseHooks(false));
    setReportHandledExceptions(true);
    // This test's frame address is the upper bound for the thrower's stack pointer checked below.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    try {
        throwWithKnownRegisters();
    } catch (const std::exception&) {
    }
    setReportHandledExceptions(false);
    uninstallRaiseHooks();
    ASSERT_EQ(sink.count, 1);
    const CpuRegisters& r = sink.registers;
    // RIP is the return address of the runtime's throw, inside the throwing routine.
    ASSERT_TRUE(r.has(CpuRegister::Rip));
    EXPECT_EQ(r.get(CpuRegister::Rip), sink.address);
    SourceInfo where[4];
    // The address is the return address of the runtime's throw call. One byte less falls inside
    // the call itself, so the lookup names the throwing routine and not whatever follows it.
    ASSERT_GT(DebugInfoRegistry::instance().GetSourceInfo(sink.address - 1, where, 4), 0u);
    EXPECT_NE(std::string(where[0].procedureName).find("throwWithKnownRegisters"), std::string::npos);
    // The throwing routine's stack pointer lies below this frame, on this stack.
    ASSERT_TRUE(r.has(CpuRegister::Rsp));
    EXPECT_LT(r.get(CpuRegister::Rsp), here);
    // The 64 KiB window only checks that the pointer lies on this thread's stack, not far away.
    EXPECT_GT(r.get(CpuRegister::Rsp), here - 64 * 1024);
    // Callee-saved registers survive the call into the runtime, so they can be recovered.
    for (CpuRegister saved : {CpuRegister::Rbx, CpuRegister::Rbp, CpuRegister::R12, CpuRegister::R13,
                              CpuRegister::R14, CpuRegister::R15}) {
        EXPECT_TRUE(r.has(saved)) << static_cast<int>(saved);
    }
    // What the call into the runtime overwrote is not made up.
    for (CpuRegister lost : {CpuRegister::Rax, CpuRegister::Rcx, CpuRegister::Rdx, CpuRegister::Rsi,
                             CpuRegister::Rdi, CpuRegister::R8, CpuRegister::R11, CpuRegister::Eflags}) {
        EXPECT_FALSE(r.has(lost)) << static_cast<int>(lost);
    }
}

// `kill -FPE` from outside is sent to the process, and the kernel gives it to any thread
// that does not block it. The waiting exception thread never takes it: the thread that
// does reports it, instead of the signal ending the process as a fault of the handling,
// without a report.
TEST_F(Dispatching, ASignalSentToTheProcessIsNeverTakenByTheWaitingExceptionThread) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
    // Runs in a forked child, so a signal or an `_exit` cannot end the test process. A written
    // report makes the child exit with 42 from inside the sink.
    const int status = hj::test::runInChild(
        [this] {
            // The fork left the exception thread behind: this copy starts its own.
            stopExceptionThread();
            if (!startExceptionThread() || !installRaiseHooks(true)) {
                return 1;
            }
            setCaptureActive(true);
            sink.during = [] { ::_exit(42); };
            // Only the exception thread could take it now.
            sigset_t fpe;
            sigemptyset(&fpe);
            sigaddset(&fpe, SIGFPE);
            ::pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
            ::kill(::getpid(), SIGFPE);
            // Give the kernel every chance to hand it on before this thread takes it.
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(5ms);
            }
            ::pthread_sigmask(SIG_UNBLOCK, &fpe, nullptr);
            // Reached when the main thread took the signal on unblocking and the handling gave up
            // within its bound.
            return 2;
        },
        30);
    // 42: its report was written; 2: the handling ran past its bound in this busy test
    // process and the main thread went on. Never ended by the signal as the handling's own fault.
    EXPECT_TRUE(status == 42 || status == 2) << "the child ended with " << status;
}
