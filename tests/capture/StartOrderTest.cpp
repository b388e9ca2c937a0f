// The library's start and end steps, and what installation takes from the options.
#include "capture/StartOrder.h"
#include "capture/CentralHandler.h"
#include "capture/RaiseHooks.h"
#include "capture/TrapCore.h"
#include "capture/Watchdog.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hj::capture;

namespace {

// Section names handed to the internal-error hook, in call order; the first test clears it before
// installing the hook.
std::vector<std::string> g_internalErrors;

void recordInternalError(const std::string& section) {
    g_internalErrors.push_back(section);
}

// Throws instead of returning, so runStartStep has to catch the exception and count the step as
// failed.
bool throwingStart() {
    throw std::runtime_error("the step failed");
}

void throwingEnd() {
    throw std::runtime_error("the step failed");
}

// Returns false without throwing, to show that a plain refusal also makes runStartStep return
// false.
bool refusingStart() {
    return false;
}

// Counts each report it is given and keeps the class name of the last one; it accepts every report
// by returning true.
class CountingSink : public ReportSink {
public:
    bool writeReport(const ExceptionReport& report) override {
        ++count;
        lastClass = report.className;
        return true;
    }
    int count = 0;
    std::string lastClass;
};

// Throws and catches inside itself, so nothing reaches the caller; any report the sink gets comes
// from the capture library seeing the throw.
__attribute__((noinline)) void throwAndCatch() {
    try {
        throw std::invalid_argument("caught by the program");
    } catch (const std::exception&) {
    }
}

} // namespace

TEST(StartSteps, AStepThatThrowsIsReportedUnderItsUnitNameAndFailsAlone) {
    g_internalErrors.clear();
    setInternalErrorHook(&recordInternalError);
    const StartStep step{"Probe", &throwingStart, &throwingEnd};
    EXPECT_FALSE(runStartStep(step));
    EXPECT_NO_THROW(runEndStep(step));
    setInternalErrorHook(nullptr);
    // One entry from the throwing start and one from the throwing end; the calls below run after
    // the hook is removed and add none.
    ASSERT_EQ(g_internalErrors.size(), 2u);
    // rfind(prefix, 0) == 0 checks that the entry begins with the prefix: the unit name, then
    // ".Init" for a start step or ".Done" for an end step.
    EXPECT_EQ(g_internalErrors[0].rfind("Probe.Init (Address: ", 0), 0u) << g_internalErrors[0];
    EXPECT_EQ(g_internalErrors[1].rfind("Probe.Done (Address: ", 0), 0u) << g_internalErrors[1];

    // Without a report to go to, the failure still stays inside the step.
    EXPECT_FALSE(runStartStep(step));
    EXPECT_NO_THROW(runEndStep(step));
    EXPECT_FALSE(runStartStep({"Refusing", &refusingStart, nullptr}));
    // A step with no start function counts as started.
    EXPECT_TRUE(runStartStep({"Empty", nullptr, nullptr}));
}

// A throw the program catches is reported only when the options ask for it (the bit for
// handled exceptions), at installation and when the program's options change later.
TEST(StartSteps, HandledExceptionsAreReportedAsTheOptionsSay) {
    TrapModuleOptionsEx options(GetApplicationExeName());
    options.setTerminateKind(0);
    options.setBehaviourOptions(options.BehaviourOptions() | kReportHandledExceptionsBit);
    CountingSink sink;
    CaptureSetup setup;
    setup.options = &options;
    setup.sink = &sink;
    setup.faultSignals = false;
    ASSERT_TRUE(StartLibrary(setup));
    // With this off, reporting a throw leaves the test process running.
    setHandlerEndsProcess(false);

    throwAndCatch();
    EXPECT_EQ(sink.count, 1) << "reported at installation's word";
    EXPECT_EQ(sink.lastClass, "std::invalid_argument");

    // Clears only the handled-exceptions bit and keeps the other behaviour bits; the cast is
    // needed because ~ promotes to int.
    options.setBehaviourOptions(
        static_cast<std::uint16_t>(options.BehaviourOptions() & ~kReportHandledExceptionsBit));
    throwAndCatch();
    EXPECT_EQ(sink.count, 1) << "switched off at run time";

    options.setBehaviourOptions(options.BehaviourOptions() | kReportHandledExceptionsBit);
    throwAndCatch();
    EXPECT_EQ(sink.count, 2) << "and on again";

    // Undoes what this test switched on, so later tests in the same process do not report handled
    // throws or keep the process alive.
    StopLibrary();
    setReportHandledExceptions(false);
    setHandlerEndsProcess(true);
}
