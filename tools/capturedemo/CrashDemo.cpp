// capturedemo crash MODE --log DIR: each mode fails in a function of its own, so that the
// full report in the log DIR/capturedemo.elf names that function with its file and line.

#include "CrashDemo.h"

#include "capture/CentralHandler.h"
#include "capture/ProgramData.h"
#include "capture/Sanitizer.h"
#include "capture/StartOrder.h"
#include "capture/TrapCore.h"
#include "reports/ConsoleFollowUp.h"
#include "reports/FullReportSink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

using namespace hj::capture;

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;

__attribute__((noinline)) void crashNull() {
    *g_null = 1;
}

// Deeper than any stack: the limit only keeps the compiler from calling it endless.
__attribute__((noinline)) int crashOverflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == g_zero - 1) {
        return frame[0];
    }
    return crashOverflow(depth + 1) + frame[0];
}

__attribute__((noinline)) void crashAbort() {
    std::abort();
}

__attribute__((noinline)) int crashDivZero() {
    return 100 / g_zero;
}

__attribute__((noinline)) void throwUncaught() {
    throw std::runtime_error("demo: nobody catches this");
}

__attribute__((noinline)) void throwInStdThread() {
    throw std::logic_error("demo: thrown in a std::thread");
}

__attribute__((noinline)) void throwInPthread() {
    throw std::out_of_range("demo: thrown in a raw pthread");
}

void* pthreadMain(void*) {
    throwInPthread();
    return nullptr;
}

__attribute__((noinline)) void throwCaught() {
    throw std::invalid_argument("demo: caught by the program");
}

// Faults that leave no usable pc or return address where they happen: the walk has to
// find the callers from the stack itself.
using Routine = void (*)();
volatile int g_afterCall = 0;

__attribute__((noinline)) void crashWildJump() {
    Routine volatile wild = reinterpret_cast<Routine>(0x12345678);
    wild();
    g_afterCall = 1; // keeps the call a call, not a jump
}

__attribute__((noinline)) void crashNullCall() {
    Routine volatile none = nullptr;
    none();
    g_afterCall = 1;
}

// Returns to an address below the lowest the system maps: its own return address is
// overwritten first. The frame address makes the compiler keep a frame pointer here, so
// the return address lies just above it.
__attribute__((noinline)) void smashReturn() {
    // Volatile: a store above the own frame is otherwise dropped as dead.
    void* volatile* frame = static_cast<void* volatile*>(__builtin_frame_address(0));
    frame[1] = reinterpret_cast<void*>(std::uintptr_t{0xdead});
}

__attribute__((noinline)) void crashSmash() {
    smashReturn();
    g_afterCall = 1;
}

__attribute__((noinline)) void crashThreadOverflow() {
    std::thread worker([] { crashOverflow(0); });
    worker.join();
}

// exitfault: the program's work is done and it returns; an exit handler then writes
// through a null pointer, while the program ends.
__attribute__((noinline)) void faultAtExit() {
    *g_null = 4;
}

// handlerfault: a first fault, whose report the report builder faults in.
__attribute__((noinline)) void crashBeforeHandlerFault() {
    *g_null = 3; // not the same code as crashNull's, which the compiler would fold into one
}

// Another signal than the first fault's: the process must still end with the first's.
__attribute__((noinline)) int faultInReportBuilder() {
    return 300 / g_zero;
}

// The full report, built by a builder that faults part way: the log keeps the report as far
// as it was gathered.
class FaultingReportSink : public hj::reports::FullReportSink {
public:
    using FullReportSink::FullReportSink;
    bool writeReport(const ExceptionReport& report) override {
        return faultInReportBuilder() != 0 && FullReportSink::writeReport(report);
    }
};

// Every mode, in the order the help lists them: a mode is looked up here and run by its
// routine, or, where it has none, by name in runCrashDemo (a thread started there names
// runCrashDemo in its creator's stack).
const CrashMode kCrashModes[] = {
    {"null", "writes through a null pointer", nullptr},
    {"overflow", "recurses until the stack runs out", nullptr},
    {"abort", "calls abort()", nullptr},
    {"divzero", "divides an integer by zero", nullptr},
    {"uncaught", "throws an exception nobody catches", nullptr},
    {"thread", "throws an exception nobody catches in a std::thread", nullptr},
    {"pthread", "throws an exception nobody catches in a raw pthread", nullptr},
    {"caught", "throws an exception the program catches: no report", nullptr},
    {"wildjump", "calls a wild address", &crashWildJump},
    {"nullcall", "calls through a null pointer", &crashNullCall},
    {"smash", "returns to an overwritten return address", &crashSmash},
    {"threadoverflow", "runs out of stack in a worker thread", &crashThreadOverflow},
    {"handlerfault", "faults, and the report builder faults again", nullptr},
    {"exitfault", "returns; an exit handler then writes through a null pointer", nullptr},
};

int usage() {
    std::cerr << "usage: capturedemo crash MODE --log DIR\nMODE:\n";
    printCrashModes(std::cerr);
    return 2;
}

bool g_started = false;

// The layer is taken down after the program's last line, exit handlers included, as the
// program does it: what fails while the program ends is reported and followed up too.
__attribute__((destructor(101))) void stopLate() {
    if (g_started) {
        StopLibrary();
        setReportFollowUp(nullptr);
    }
}

} // namespace

void printCrashModes(std::ostream& out) {
    for (const CrashMode& m : kCrashModes) {
        const std::size_t width = std::strlen(m.name);
        out << "  " << m.name << std::string(width < 16 ? 16 - width : 1, ' ') << m.what << "\n";
    }
}

int runCrashDemo(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[3], "--log") != 0) {
        return usage();
    }
    const std::string mode = argv[2];
    const CrashMode* chosen = nullptr;
    for (const CrashMode& m : kCrashModes) {
        chosen = mode == m.name ? &m : chosen;
    }
    if (chosen == nullptr) {
        return usage();
    }
    // Kept for the process: the layer uses them until it is taken down, after the last
    // static object.
    static TrapModuleOptions& options = *new TrapModuleOptions;
    loadProgramOptions(options);
    // The full report goes into the report log "<DIR>/capturedemo.elf"; a relative DIR is
    // taken in the working folder, once, before anything runs.
    const std::string logFile =
        TrapModuleOptions::composeLogFileName(GetApplicationExeName(), {}, AbsolutePath(argv[4]), false, {});
    CaptureSetup setup;
    setup.options = &options;
    static auto* const sink =
        mode == "handlerfault" ? new FaultingReportSink(logFile) : new hj::reports::FullReportSink(logFile);
    setup.sink = sink;
#if defined(HJ_ASAN)
    setup.faultSignals = false; // the sanitizer keeps its own fault handlers
#endif
    StartLibrary(setup);
    g_started = true;
    // A console program: the message on stderr, or the error page when a web server
    // started it as a CGI program.
    static auto* const followUp = new hj::reports::ConsoleFollowUp(options);
    setReportFollowUp(followUp);

    if (chosen->run != nullptr) {
        chosen->run();
    } else if (mode == "null") {
        crashNull();
    } else if (mode == "overflow") {
        return crashOverflow(0);
    } else if (mode == "abort") {
        crashAbort();
    } else if (mode == "divzero") {
        return crashDivZero();
    } else if (mode == "uncaught") {
        throwUncaught();
    } else if (mode == "thread") {
        std::thread worker(&throwInStdThread);
        worker.join();
    } else if (mode == "pthread") {
        pthread_t thread;
        pthread_create(&thread, nullptr, &pthreadMain, nullptr);
        pthread_join(thread, nullptr);
    } else if (mode == "handlerfault") {
        crashBeforeHandlerFault();
    } else if (mode == "exitfault") {
        std::atexit(&faultAtExit);
    } else if (mode == "caught") {
        try {
            throwCaught();
        } catch (const std::exception& e) {
            std::cout << "caught: " << e.what() << "\n";
        }
    }
    return 0;
}
