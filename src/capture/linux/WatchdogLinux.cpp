#include "capture/Watchdog.h"

#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleList.h"
#include "capture/ProgramLeaks.h"
#include "capture/RaiseHooks.h"
#include "capture/ReporterStart.h"
#include "capture/SharedOptionsArea.h"
#include "capture/TrapConsts.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <ucontext.h>
#include <unistd.h>

namespace hj::capture {

namespace {

using Clock = std::chrono::steady_clock;

// The heartbeats the GUI thread has answered.
std::atomic<std::uint64_t> g_beats{0};
void answerHeartbeat() {
    g_beats.fetch_add(1);
}

// The sample, filled by the main thread's signal handler.
enum : int { kIdle = 0, kRequested = 1, kFilling = 2, kFilled = 3 };
std::atomic<int> g_sampleState{kIdle};
std::atomic<std::uintptr_t> g_sampleStackTop{0};
// Static storage, never destroyed: a late signal still finds it, and no leak check counts it
// (allocated, it would be reported whenever this file's initialiser ran after the check began).
static_assert(std::is_trivially_destructible_v<HangSample>);
HangSample g_sampleData;
HangSample* const g_sample = &g_sampleData;

int sampleSignal() {
    return SIGRTMIN + 6;
}

void sampleHandler(int, siginfo_t*, void* context) {
    int expected = kRequested;
    if (!g_sampleState.compare_exchange_strong(expected, kFilling)) {
        return; // not ours, or the watchdog gave up waiting
    }
    const int savedErrno = errno;
    const auto& uc = *static_cast<const ucontext_t*>(context);
    HangSample& s = *g_sample;
    s.threadId = currentThreadId();
    for (int i = 0; i < 23; ++i) {
        s.registers[i] = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[i]);
    }
    s.ip = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RIP]);
    s.sp = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RSP]);
    s.bp = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RBP]);
    s.stack.clear();
    walkStackFromContext(uc, g_sampleStackTop.load(), s.stack);
    g_sampleState.store(kFilled);
    errno = savedErrno;
}

bool installSampleHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = &sampleHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(sampleSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// Sleeps `ms` in 50 ms steps; false when asked to stop meanwhile.
bool pause(const std::atomic<bool>& stop, int ms) {
    for (int left = ms; left > 0; left -= 50) {
        if (stop.load()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 50)));
    }
    return !stop.load();
}

std::string frozenText() {
    const TrapModuleOptions* options = handlerOptions();
    std::string text = options ? options->GetCustomizedExpandedText(text::Frozen) : std::string();
    return text.empty() ? std::string(defaultCustomText(text::Frozen)) : text;
}

// The reporter's id, or 0 when it could not be started. It may outlive us (it can end or
// restart this process).
pid_t startReporter(const std::string& program, const std::string& reportFile) {
    const pid_t child =
        spawnReporter({program, "--frozen", std::to_string(CurrentProcessId()), "--report", reportFile});
    if (child <= 0) {
        ::unlink(reportFile.c_str());
        return 0;
    }
    return child;
}

} // namespace

Watchdog& Watchdog::instance() {
    static Watchdog* watchdog = new Watchdog;
    return *watchdog;
}

void Watchdog::recordMainThread() {
    m_mainThreadId = currentThreadId();
    m_mainThread = pthread_self();
    m_mainStackTop = GetStackTop();
}

void Watchdog::setTarget(HeartbeatTarget* target) {
    m_target.store(target);
}

void Watchdog::setReporter(HangReporter reporter, void* context) {
    m_reporter = reporter;
    m_reporterContext = context;
}

void Watchdog::setReporterProgram(std::string path) {
    m_reporterProgram = std::move(path);
}

bool Watchdog::start(std::chrono::milliseconds timeout) {
    if (m_running || IsInsideIDE()) {
        return m_running;
    }
    if (m_mainThreadId == 0 || !installSampleHandler()) {
        return false;
    }
    m_stop = false;
    m_reports = 0;
    m_timeout = timeout;
    const auto main = [](void* self) -> void* {
        auto* watchdog = static_cast<Watchdog*>(self);
        watchdog->run(watchdog->m_timeout);
        return nullptr;
    };
    m_running = createUnregisteredThread(&m_thread, main, this) == 0;
    return m_running;
}

void Watchdog::stop() {
    if (!m_running) {
        return;
    }
    m_stop = true;
    m_running = false;
    if (::pthread_equal(m_thread, ::pthread_self())) {
        ::pthread_detach(m_thread); // stopped from its own report: it ends after it
        return;
    }
    ::pthread_join(m_thread, nullptr);
}

void Watchdog::applyOptions(const TrapModuleOptions& options) {
    if (options.Active() && options.FreezeActive()) {
        start(std::chrono::seconds(std::max(1, options.FreezeTimeout())));
    } else {
        stop();
    }
}

void Watchdog::run(std::chrono::milliseconds timeout) {
    const LeakCatcherBypass bypass; // the layer's own thread
    std::uint64_t seen = g_beats.load();
    bool outstanding = false;
    Clock::time_point postedAt{};
    while (!m_stop.load()) {
        HeartbeatTarget* target = m_target.load();
        if (!outstanding) {
            if (!target || !target->post(&answerHeartbeat)) {
                pause(m_stop, 50);
                continue;
            }
            outstanding = true;
            postedAt = Clock::now();
        }
        if (!pause(m_stop, 50)) {
            break;
        }
        if (g_beats.load() != seen) {
            seen = g_beats.load();
            outstanding = false;
            pause(m_stop, 300);
            continue;
        }
        if (Clock::now() - postedAt >= timeout) {
            if (sampleMainThread()) {
                m_reports.fetch_add(1);
                (m_reporter ? m_reporter : &Watchdog::dispatchHang)(*g_sample, m_reporterContext);
            }
            // Still blocked after another time-out from here: a further report.
            postedAt = Clock::now();
        }
    }
}

bool Watchdog::sampleMainThread() {
    g_sampleStackTop.store(m_mainStackTop);
    g_sampleState.store(kRequested);
    if (::syscall(SYS_tgkill, CurrentProcessId(), m_mainThreadId, sampleSignal()) != 0) {
        g_sampleState.store(kIdle);
        return false;
    }
    // The handler copies a few registers and walks the stack: well under a second.
    const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
    while (Clock::now() < deadline) {
        if (g_sampleState.load() == kFilled) {
            g_sampleState.store(kIdle);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int expected = kRequested;
    if (g_sampleState.compare_exchange_strong(expected, kIdle)) {
        return false; // the signal never ran
    }
    while (g_sampleState.load() != kFilled) { // it is being filled: let it finish
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_sampleState.store(kIdle);
    return true;
}

void Watchdog::dispatchHang(const HangSample& sample, void*) {
    ExceptionInfo info;
    info.source = ExceptionSource::Hang;
    info.address = sample.ip;
    info.stackPointer = sample.sp;
    info.threadId = sample.threadId;
    info.mainThread = true;
    info.stack = &sample.stack;
    std::snprintf(info.className, sizeof info.className, "%s", "EFrozenApplication");
    std::snprintf(info.message, sizeof info.message, "%s", frozenText().c_str());
    if (DispatchException(info) != Outcome::Handled) {
        return;
    }
    const std::string program = instance().m_reporterProgram;
    const std::string report = messageVariables().get("_BugReport");
    if (program.empty() || report.empty()) {
        return;
    }
    // The report goes to the reporter in a private file it removes after reading.
    FrozenReport frozen;
    frozen.processId = CurrentProcessId();
    frozen.className = info.className;
    frozen.message = info.message;
    frozen.reportText = report;
    if (const TrapModuleOptions* options = handlerOptions()) {
        frozen.terminateAction = options->TerminateAction();
    }
    const std::string name = writeReporterFile("hj-frozen", formatFrozenReport(frozen));
    if (name.empty()) {
        return;
    }
    const pid_t reporter = startReporter(program, name);
    // Its dialog stands for this report as the dialog of any other does while it is open:
    // the next time-out counts from its end (or from the watchdog's stop).
    while (reporter > 0 && ::waitpid(reporter, nullptr, WNOHANG) == 0 && !instance().m_stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// --- options ---

void TrapModuleOptionsEx::setActive(bool value) {
    const bool changed = value != Active();
    TrapModuleOptions::setActive(value);
    if (changed && ModuleHandle() == currentModuleHandle()) {
        Watchdog::instance().applyOptions(*this);
    }
}

void TrapModuleOptionsEx::setFreezeActive(bool value) {
    const bool changed = value != FreezeActive();
    TrapModuleOptions::setFreezeActive(value);
    if (changed && ModuleHandle() == currentModuleHandle()) {
        Watchdog::instance().applyOptions(*this);
    }
}

void TrapModuleOptionsEx::changeNotification() {
    PublishOptions(*this);
    setReportHandledExceptions(reportsHandledExceptions(BehaviourOptions()));
}

void TrapModuleOptionsEx::reload() {
    ReloadOptions(*this);
    setReportHandledExceptions(reportsHandledExceptions(BehaviourOptions()));
}

// --- the reporter's file ---

std::string formatFrozenReport(const FrozenReport& report) {
    const auto oneLine = [](std::string s) {
        for (char& c : s) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        return s;
    };
    return "pid=" + std::to_string(report.processId) + "\nclass=" + oneLine(report.className) +
           "\nmessage=" + oneLine(report.message) +
           (report.terminateAction >= 0 ? "\naction=" + std::to_string(report.terminateAction)
                                        : std::string()) +
           "\n[report]\n" + report.reportText;
}

namespace {

// A whole decimal number from `low` to `high`, digits only; -1 for anything else.
long long numberIn(std::string_view text, long long low, long long high) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return -1;
    }
    long long value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

// The largest process id the kernel can give.
constexpr long long kMaxProcessId = 4194304;

} // namespace

bool parseFrozenReport(const std::string& text, FrozenReport& report) {
    FrozenReport read;
    bool valid = true;
    const std::size_t body = readReporterFile(text, [&](std::string_view key, std::string_view value) {
        // A NUL would cut the value short wherever it is used as a C string.
        valid =
            valid && value.find('\0') == std::string_view::npos && key.find('\0') == std::string_view::npos;
        if (key == "pid") {
            read.processId = static_cast<int>(numberIn(value, 1, kMaxProcessId));
            valid = valid && read.processId > 0;
        } else if (key == "class") {
            read.className = value;
        } else if (key == "message") {
            read.message = value;
        } else if (key == "action") {
            read.terminateAction = static_cast<int>(numberIn(value, 0, 2));
            valid = valid && read.terminateAction >= 0;
        }
        return valid;
    });
    if (body == std::string::npos || !valid) {
        return false;
    }
    read.reportText = text.substr(body);
    report = std::move(read);
    return report.processId > 0;
}

} // namespace hj::capture
