// The interposed entry points (__cxa_throw, __cxa_rethrow, std::rethrow_exception,
// pthread_create), the fault signal handlers and the terminate handler.

#include "capture/RaiseHooks.h"

#include "capture/CrashPath.h"
#include "capture/DecisionCache.h"
#include "capture/MemoryProbe.h"
#include "capture/ProgramLeaks.h"
#include "capture/Sanitizer.h"
#include "capture/ThreadRegistry.h"
#include "capture/TrapSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

extern "C" std::type_info* __cxa_current_exception_type() noexcept;

namespace hj::capture {

namespace {

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));
using RethrowFn = void (*)();
using RethrowExceptionFn = void (*)(std::exception_ptr);
using PthreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

constinit std::atomic<ThrowFn> g_realThrow{nullptr};
constinit std::atomic<RethrowFn> g_realRethrow{nullptr};
constinit std::atomic<RethrowExceptionFn> g_realRethrowException{nullptr};
constinit std::atomic<PthreadCreateFn> g_realPthreadCreate{nullptr};

constinit std::atomic<bool> g_armed{false};
constinit std::atomic<bool> g_reportHandled{false};
constinit std::atomic<std::uint64_t> g_throws{0};
constinit std::atomic<std::uint64_t> g_dispatched{0};
constinit std::atomic<std::uint64_t> g_caught{0};
constinit thread_local RaiseState t_state{};
constinit thread_local bool t_inFault = false;
// The fault this thread's handler is working on, for a fault of the handler itself.
constinit thread_local int t_faultSignal = 0;
constinit thread_local int t_faultDepth = 0;
constinit thread_local std::uintptr_t t_faultAddress = 0;

// For threads that started before installation (no buffers of their own).
ThreadBuffers* g_spare = nullptr;
constinit std::atomic<bool> g_spareBusy{false};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kFaultSignals)];
bool g_signalsInstalled = false;
std::terminate_handler g_previousTerminate = nullptr;

template <class Fn> Fn resolve(std::atomic<Fn>& slot, const char* name) {
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
#if defined(HJ_ASAN)
        // The sanitizer's own pthread_create is linked into the executable beside ours, so
        // the next one is the C library's: a thread started that way is unknown to the
        // sanitizer, which then neither checks its stack nor sees what it holds (a leak
        // report for every block only such a thread points to).
        if (std::strcmp(name, "pthread_create") == 0) {
            fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "__interceptor_pthread_create"));
        }
        if (fn == nullptr) {
            fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
        }
#else
        fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
#endif
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

// Resolved before main, so that no hook calls the loader later.
__attribute__((constructor(101))) void resolveReal() {
    resolve(g_realThrow, "__cxa_throw");
    resolve(g_realRethrow, "__cxa_rethrow");
    resolve(g_realRethrowException, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE");
    resolve(g_realPthreadCreate, "pthread_create");
}

// The buffers a raise on this thread may fill; release with releaseBuffers.
ThreadBuffers* takeBuffers() {
    if (ThreadRecord* record = ThreadRegistry::current(); record != nullptr && record->buffers != nullptr) {
        return record->buffers;
    }
    bool expected = false;
    if (g_spare != nullptr && g_spareBusy.compare_exchange_strong(expected, true)) {
        return g_spare;
    }
    return nullptr;
}

void releaseBuffers(ThreadBuffers* buffers) {
    if (buffers != nullptr && buffers == g_spare) {
        g_spareBusy.store(false);
    }
}

std::uintptr_t threadStackTop() {
    if (ThreadRecord* record = ThreadRegistry::current(); record != nullptr) {
        return record->stackHigh;
    }
    return 0;
}

void copyStack(ThreadBuffers* buffers, std::uintptr_t sp, std::uintptr_t address) {
    const std::uintptr_t top = threadStackTop();
    StackCopy& copy = buffers->copy;
    copy.threadId = currentThreadId();
    copy.address = address;
    copy.from = sp;
    copy.size = 0;
    if (top > sp) {
        const std::size_t size = top - sp > kMaxStackScanBytes ? kMaxStackScanBytes : top - sp;
        // The stack pointer of a fault may point anywhere.
        copy.size = safeRead(reinterpret_cast<const void*>(sp), copy.bytes, size) ? size : 0;
    }
}

void copyText(char* out, std::size_t capacity, const char* text) {
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    std::size_t n = std::strlen(text);
    if (n >= capacity) {
        n = capacity - 1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void describeObject(ExceptionInfo& info, const std::type_info* type, void* object) {
    info.type = type;
    info.object = object;
    copyText(info.className, sizeof info.className, type != nullptr ? type->name() : "unknown");
    info.message[0] = '\0';
    if (type != nullptr && object != nullptr) {
        void* adjusted = object;
        if (typeid(std::exception).__do_catch(type, &adjusted, 1)) {
            copyText(info.message, sizeof info.message, static_cast<const std::exception*>(adjusted)->what());
        }
    }
}

// Object of an exception_ptr (its one field in this C++ runtime).
void* objectOf(const std::exception_ptr& ptr) {
    void* object = nullptr;
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    std::memcpy(&object, &ptr, sizeof object);
    return object;
}

// The registers of the throw point: the frame whose return address the hook got. Its
// stack pointer is the frame address (CFA) of the frame it called; the unwinder also
// restores the callee-saved RBX, RBP, R12-R15 (the initial context saves them all). The
// others are gone by then and stay unknown. No allocation.
struct ThrowPointWalk {
    std::uintptr_t address;
    CpuRegisters* out;
    std::uintptr_t calleeFrame;
    int frames;
};

_Unwind_Reason_Code throwPointRegisters(_Unwind_Context* context, void* data) {
    auto* walk = static_cast<ThrowPointWalk*>(data);
    if (++walk->frames > 16) {
        return _URC_END_OF_STACK;
    }
    if (_Unwind_GetIP(context) != walk->address) {
        walk->calleeFrame = _Unwind_GetCFA(context);
        return _URC_NO_REASON;
    }
    // DWARF numbers of the x86-64 registers.
    struct Pair {
        CpuRegister reg;
        int dwarf;
    };
    static constexpr Pair kSaved[] = {{CpuRegister::Rbx, 3},  {CpuRegister::Rbp, 6},  {CpuRegister::R12, 12},
                                      {CpuRegister::R13, 13}, {CpuRegister::R14, 14}, {CpuRegister::R15, 15}};
    for (const Pair& pair : kSaved) {
        walk->out->set(pair.reg, static_cast<std::uint64_t>(_Unwind_GetGR(context, pair.dwarf)));
    }
    if (walk->calleeFrame != 0) {
        walk->out->set(CpuRegister::Rsp, walk->calleeFrame);
    }
    walk->out->set(CpuRegister::Rip, walk->address);
    return _URC_END_OF_STACK;
}

void captureThrowRegisters(std::uintptr_t address, CpuRegisters& out) {
    ThrowPointWalk walk{address, &out, 0, 0};
    _Unwind_Backtrace(&throwPointRegisters, &walk);
    if (!out.has(CpuRegister::Rip)) {
        out.set(CpuRegister::Rip, address);
    }
}

// The raise entry: runs at every throw, before any handler.
__attribute__((noinline)) void onRaise(void* object, const std::type_info* type, ExceptionSource source,
                                       std::uintptr_t address) {
    if (!g_armed.load(std::memory_order_relaxed) || threadIsHandling() || t_state.raiseGuard ||
        t_state.ending) {
        return;
    }
    t_state.raiseGuard = true;
    const int savedErrno = errno;
    g_throws.fetch_add(1, std::memory_order_relaxed);
    const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    ExceptionDecision decision;
    CatchPrediction prediction;
    DecisionCache& cache = DecisionCache::instance();
    if (cache.FindCachedExceptionAction(type, address, sp, decision)) {
        prediction.caught = decision.caught != 0;
        prediction.handledKind = decision.kind;
    } else {
        // Frames: predictCatch's caller chain starts at this routine and the hook.
        prediction = predictCatch(type, object, 2);
        decision.caught = prediction.caught ? 1 : 0;
        decision.kind = prediction.handledKind;
        cache.CacheExceptionAction(type, address, sp, decision);
    }
    if (prediction.caught) {
        g_caught.fetch_add(1, std::memory_order_relaxed);
    }
    const bool report = !prediction.caught || g_reportHandled.load(std::memory_order_relaxed);
    ThreadBuffers* buffers = nullptr;
    if (report) {
        // Only a throw that is reported needs its stack: copied into this thread's own
        // buffer, under no lock.
        buffers = takeBuffers();
        if (buffers != nullptr) {
            copyStack(buffers, sp, address);
        }
        ExceptionInfo info;
        info.source = prediction.caught ? ExceptionSource::Handled : source;
        info.handled = prediction.caught;
        info.handledKind = prediction.handledKind;
        info.fatal = !prediction.caught && prediction.handledKind != kHandledLastChance;
        info.address = address;
        info.stackPointer = sp;
        captureThrowRegisters(address, info.registers);
        if (info.registers.has(CpuRegister::Rsp)) {
            info.stackPointer = info.registers.get(CpuRegister::Rsp);
        }
        describeObject(info, type, object);
        if (buffers != nullptr) {
            walkStackHere(buffers->stack, 2);
            info.stack = &buffers->stack;
            info.stackCopy = &buffers->copy;
        }
        t_state.lastReported = object;
        g_dispatched.fetch_add(1, std::memory_order_relaxed);
        DispatchException(info);
        if (info.fatal) {
            t_state.ending = true;
        }
    }
    releaseBuffers(buffers);
    errno = savedErrno;
    t_state.raiseGuard = false;
}

void* threadTrampoline(void* parameter) {
    auto* record = static_cast<ThreadRecord*>(parameter);
    void* (*start)(void*) = record->start;
    void* argument = record->parameter;
    ThreadRegistry::instance().attachCurrent(record);
    void* result = nullptr;
    pthread_cleanup_push([](void*) { ThreadRegistry::instance().unregisterCurrent(); }, nullptr);
    result = start(argument);
    pthread_cleanup_pop(1);
    return result;
}

struct CreatorWalk {
    ThreadRecord* record;
    std::size_t skip;
};

_Unwind_Reason_Code collectCreator(_Unwind_Context* context, void* data) {
    auto* walk = static_cast<CreatorWalk*>(data);
    if (walk->skip > 0) {
        --walk->skip;
        return _URC_NO_REASON;
    }
    const std::uintptr_t ip = _Unwind_GetIP(context);
    if (walk->record->creatorCount >= kCreatorFrames || ip == 0) {
        return _URC_END_OF_STACK; // full, or past the outermost frame
    }
    walk->record->creatorStack[walk->record->creatorCount++] = ip;
    return _URC_NO_REASON;
}

// --- signals ---

void resetAndRaise(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Pending until the handler returns; then the default action ends the process with
    // this signal's status.
    ::raise(signal);
}

void appendText(char* out, std::size_t capacity, const char* text) {
    const std::size_t used = std::strlen(out);
    copyText(out + used, capacity - used, text);
}

bool isStackOverflow(const siginfo_t& info, std::uintptr_t sp, std::uintptr_t pc) {
    const auto fault = reinterpret_cast<std::uintptr_t>(info.si_addr);
    constexpr std::uintptr_t kPage = 4096;
    // Fetching the instruction itself failed: a jump to a wild address, wherever the stack
    // pointer happens to be.
    if (fault == pc) {
        return false;
    }
    if (ThreadRecord* record = ThreadRegistry::current(); record != nullptr && record->stackLow != 0) {
        const std::uintptr_t guardLow = record->stackLow - record->guardSize - kPage;
        if (fault >= guardLow && fault < record->stackLow + kPage) {
            return true;
        }
    }
    // A fault just below the stack pointer is a push or call into the guard area.
    return fault != 0 && fault < sp + kPage && sp - fault < 64 * 1024 + kPage && fault <= sp + kPage;
}

// The general registers of a signal's context. Signal-safe.
void registersOfContext(const ucontext_t& context, CpuRegisters& out) {
    const greg_t* g = context.uc_mcontext.gregs;
    struct Pair {
        CpuRegister reg;
        int index;
    };
    static constexpr Pair kPairs[] = {
        {CpuRegister::Rax, REG_RAX}, {CpuRegister::Rbx, REG_RBX}, {CpuRegister::Rcx, REG_RCX},
        {CpuRegister::Rdx, REG_RDX}, {CpuRegister::Rsi, REG_RSI}, {CpuRegister::Rdi, REG_RDI},
        {CpuRegister::Rbp, REG_RBP}, {CpuRegister::Rsp, REG_RSP}, {CpuRegister::R8, REG_R8},
        {CpuRegister::R9, REG_R9},   {CpuRegister::R10, REG_R10}, {CpuRegister::R11, REG_R11},
        {CpuRegister::R12, REG_R12}, {CpuRegister::R13, REG_R13}, {CpuRegister::R14, REG_R14},
        {CpuRegister::R15, REG_R15}, {CpuRegister::Rip, REG_RIP}, {CpuRegister::Eflags, REG_EFL},
    };
    for (const Pair& pair : kPairs) {
        out.set(pair.reg, static_cast<std::uint64_t>(g[pair.index]));
    }
}

void faultHandler(int signal, siginfo_t* siginfo, void* context) {
    const int savedErrno = errno;
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    if (g_armed.load() && t_inFault && t_faultSignal != 0) {
        // This handler faulted itself (the handlers do not block their own signal, so that
        // this comes here): the fault it was at is named, and the process ends with its
        // status. Should even that fault, the process just ends.
        if (++t_faultDepth > 1) {
            endProcessWithSignal(t_faultSignal);
        }
        char why[64];
        FixedText(why, sizeof why).add("the fault handler failed with ").add(faultSignalName(signal));
        writeFaultLine(faultSignalName(t_faultSignal), t_faultAddress, why);
        endProcessWithSignal(t_faultSignal);
    }
    if (g_armed.load() && !t_inFault && !t_state.ending && threadIsHandling()) {
        endAfterHandlerFault(signal, pc); // a fault in a handling: what was gathered is kept
    }
    if (!g_armed.load() || t_inFault || t_state.ending) {
        resetAndRaise(signal);
        errno = savedErrno;
        return;
    }
    t_inFault = true;
    t_faultSignal = signal;
    t_faultAddress = pc;
    t_state.ending = true;
    ExceptionInfo info;
    info.source = ExceptionSource::Signal;
    info.signal = signal;
    info.signalCode = siginfo->si_code;
    info.address = pc;
    info.stackPointer = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    registersOfContext(*uc, info.registers);
    info.fatal = true;
    // A signal sent with kill, tgkill or sigqueue carries the sender, not an address.
    const bool sent = siginfo->si_code <= 0;
    info.faultAddress = sent ? 0 : reinterpret_cast<std::uintptr_t>(siginfo->si_addr);
    info.stackOverflow = !sent && signal == SIGSEGV && isStackOverflow(*siginfo, info.stackPointer, pc);
    copyText(info.className, sizeof info.className,
             info.stackOverflow ? "StackOverflow" : faultSignalName(signal));
    char address[17];
    if (sent && !(signal == SIGABRT && siginfo->si_pid == ::getpid())) {
        describeSentSignal(info.message, sizeof info.message, signal, *siginfo);
    } else if (info.stackOverflow) {
        copyText(info.message, sizeof info.message, "Stack overflow");
    } else if (signal == SIGSEGV || signal == SIGBUS) {
        formatAddress(info.address, address);
        copyText(info.message, sizeof info.message, "Access violation at address ");
        appendText(info.message, sizeof info.message, address);
        formatAddress(info.faultAddress, address);
        appendText(info.message, sizeof info.message, ". Access of address ");
        appendText(info.message, sizeof info.message, address);
    } else if (signal == SIGFPE) {
        copyText(info.message, sizeof info.message,
                 siginfo->si_code == FPE_INTDIV ? "Integer division by zero" : "Floating point fault");
    } else if (signal == SIGILL) {
        copyText(info.message, sizeof info.message, "Illegal instruction");
    } else {
        copyText(info.message, sizeof info.message, "Abnormal program termination");
    }
    ThreadBuffers* buffers = takeBuffers();
    if (buffers != nullptr) {
        walkStackFromContext(*uc, threadStackTop(), buffers->stack);
        if (!info.stackOverflow) {
            copyStack(buffers, info.stackPointer, info.address);
        }
        info.stack = &buffers->stack;
        info.stackCopy = &buffers->copy;
    }
    g_dispatched.fetch_add(1, std::memory_order_relaxed);
    DispatchException(info);
    releaseBuffers(buffers);
    resetAndRaise(signal);
    errno = savedErrno;
}

[[noreturn]] void terminateHandler() {
    if (g_armed.load() && !t_state.ending && !threadIsHandling()) {
        std::exception_ptr current = std::current_exception();
        void* object = objectOf(current);
        if (object == nullptr || object != t_state.lastReported) {
            t_state.ending = true;
            ExceptionInfo info;
            info.source = ExceptionSource::Terminate;
            info.fatal = true;
            if (object != nullptr) {
                describeObject(info, current.__cxa_exception_type(), object);
            } else {
                copyText(info.className, sizeof info.className, "std::terminate");
                copyText(info.message, sizeof info.message, "std::terminate was called without an exception");
            }
            ThreadBuffers* buffers = takeBuffers();
            if (buffers != nullptr) {
                walkStackHere(buffers->stack, 0);
                info.stack = &buffers->stack;
                info.address = buffers->stack.count > 0 ? buffers->stack.addresses[0] : 0;
            }
            g_dispatched.fetch_add(1, std::memory_order_relaxed);
            DispatchException(info);
            releaseBuffers(buffers);
        }
    }
    t_state.ending = true;
    if (g_previousTerminate != nullptr && g_previousTerminate != &terminateHandler) {
        g_previousTerminate();
    }
    std::abort();
}

} // namespace

RaiseState& raiseState() {
    return t_state;
}

RaiseCounters raiseCounters() {
    return {g_throws.load(), g_dispatched.load(), g_caught.load()};
}

void setReportHandledExceptions(bool report) {
    g_reportHandled.store(report);
}

namespace {

struct LayerThreadStart {
    void* (*start)(void*);
    void* parameter;
};

// The layer's own threads (exception thread, symbol loader) allocate for the layer: the
// leak catcher leaves their blocks out, as it does the installing thread's.
void* layerThreadMain(void* raw) {
    const LayerThreadStart start = *static_cast<LayerThreadStart*>(raw);
    std::free(raw);
    const LeakCatcherBypass bypass;
    return start.start(start.parameter);
}

} // namespace

int createUnregisteredThread(pthread_t* thread, void* (*start)(void*), void* parameter) {
    PthreadCreateFn real = resolve(g_realPthreadCreate, "pthread_create");
    if (real == nullptr) {
        return EAGAIN;
    }
    auto* block = static_cast<LayerThreadStart*>(std::malloc(sizeof(LayerThreadStart)));
    if (block == nullptr) {
        return EAGAIN;
    }
    *block = {start, parameter};
    const int result = real(thread, nullptr, &layerThreadMain, block);
    if (result != 0) {
        std::free(block);
    }
    return result;
}

bool installRaiseHooks(bool faultSignals) {
    resolveReal();
    if (g_spare == nullptr) {
        void* block = ::mmap(nullptr, sizeof(ThreadBuffers), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        g_spare = block == MAP_FAILED ? nullptr : new (block) ThreadBuffers;
    }
    setMainThread();
    ThreadRegistry::instance().registerCurrentThread(true);
    if (faultSignals && !g_signalsInstalled) {
        for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
            struct sigaction action {};
            action.sa_sigaction = &faultHandler;
            // Not deferred: a fault of the handler itself comes back to it instead of
            // ending the process without a word.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(kFaultSignals[i], &action, &g_previous[i]);
        }
        g_signalsInstalled = true;
    }
    ThreadRegistry::installStackSignal();
    std::terminate_handler previous = std::set_terminate(&terminateHandler);
    if (previous != &terminateHandler) {
        g_previousTerminate = previous;
    }
    g_armed.store(true);
    return true;
}

void uninstallRaiseHooks() {
    // A fatal fault being handled in another thread ends the process with its own status.
    waitForFatalHandling();
    g_armed.store(false);
    ThreadRegistry::uninstallStackSignal();
    if (g_signalsInstalled) {
        for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
            ::sigaction(kFaultSignals[i], &g_previous[i], nullptr);
        }
        g_signalsInstalled = false;
    }
    if (std::get_terminate() == &terminateHandler) {
        std::set_terminate(g_previousTerminate);
    }
}

bool raiseHooksInstalled() {
    return g_armed.load();
}

bool ExceptionManager(std::exception_ptr exception, std::uintptr_t address, std::uint8_t displayMode) {
    static std::mutex managerLock;
    std::lock_guard lock(managerLock);
    if (!g_armed.load() || threadIsHandling()) {
        return true;
    }
    void* object = objectOf(exception);
    if (object != nullptr && object == t_state.lastReported) {
        return false; // reported at the throw already
    }
    ExceptionInfo info;
    info.source = ExceptionSource::Manager;
    info.displayMode = displayMode;
    info.address = address;
    describeObject(info, exception.__cxa_exception_type(), object);
    ThreadBuffers* buffers = takeBuffers();
    if (buffers != nullptr) {
        walkStackHere(buffers->stack, 1);
        info.stack = &buffers->stack;
        if (info.address == 0 && buffers->stack.count > 0) {
            info.address = buffers->stack.addresses[0];
        }
    }
    t_state.lastReported = object;
    const bool goOn = Dispatch(info);
    releaseBuffers(buffers);
    return goOn;
}

} // namespace hj::capture

// --- the interposed entry points ---

using namespace hj::capture;

// Declared as the compiler declares it internally (the type as void*).
extern "C" [[noreturn]] void __cxa_throw(void* object, void* typeInfo, void (*destructor)(void*)) {
    auto* type = static_cast<std::type_info*>(typeInfo);
    onRaise(object, type, ExceptionSource::Raise,
            reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    resolve(g_realThrow, "__cxa_throw")(object, type, destructor);
    __builtin_unreachable();
}

extern "C" [[noreturn]] void __cxa_rethrow() {
    if (g_armed.load(std::memory_order_relaxed)) {
        std::exception_ptr current = std::current_exception();
        onRaise(objectOf(current), current.__cxa_exception_type(), ExceptionSource::Rethrow,
                reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    }
    resolve(g_realRethrow, "__cxa_rethrow")();
    __builtin_unreachable();
}

namespace std {
__attribute__((__noreturn__)) void rethrow_exception(exception_ptr exception) {
    if (g_armed.load(std::memory_order_relaxed)) {
        onRaise(objectOf(exception), exception.__cxa_exception_type(), ExceptionSource::Rethrow,
                reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    }
    resolve(g_realRethrowException, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE")(exception);
    __builtin_unreachable();
}
} // namespace std

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* parameter) {
    const int savedErrno = errno;
    PthreadCreateFn real = resolve(g_realPthreadCreate, "pthread_create");
    ThreadRecord* record = g_armed.load() ? ThreadRegistry::instance().reserve(start, parameter) : nullptr;
    if (record == nullptr) {
        return real(thread, attributes, start, parameter);
    }
    CreatorWalk walk{record, 0};
    _Unwind_Backtrace(&collectCreator, &walk);
    const int result = real(thread, attributes, &threadTrampoline, record);
    if (result != 0) {
        ThreadRegistry::instance().release(record);
    }
    errno = savedErrno;
    return result;
}
