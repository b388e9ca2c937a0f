/*
 * Answers questions about the running Linux process by asking the kernel and /proc: whether a
 * thread or descriptor is live, where the stack ends, what the command line is, whether a tracer
 * is attached and how much address space is left. It also formats addresses and dates, and holds
 * two pieces of process-wide state in atomics. readSmallFile reads /proc files with plain system
 * calls into caller buffers, so the thread, tracer and room checks need no heap. An emergency
 * block of address space is reserved with mmap and handed back by a new handler when an allocation
 * fails, after which the earlier handler takes over.
 */
#include "capture/TrapSupport.h"

#include "capture/ModuleList.h"
#include "capture/TrapConsts.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hj::capture {

namespace {

std::atomic<void*> g_reserve{nullptr};
std::atomic<SourceLocationResolver> g_resolver{nullptr};

// Reads a small /proc file with system calls only into `buffer`; its length or -1.
ssize_t readSmallFile(const char* path, char* buffer, std::size_t capacity) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::size_t used = 0;
    while (used + 1 < capacity) {
        const ssize_t n = ::read(fd, buffer + used, capacity - 1 - used);
        // A read interrupted by a signal is retried; end of file or any other error ends the loop
        // and keeps what was read so far.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer[used] = '\0';
    // Only a failed open gives -1; an empty file gives 0, which every caller here treats as
    // failure too.
    return static_cast<ssize_t>(used);
}

} // namespace

bool IsValidHandle(int fd) {
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

bool IsThreadRunning(pid_t tid) {
    if (tid <= 0) {
        return false;
    }
    // Signal 0 sends nothing and only checks that the thread exists in this process.
    if (::syscall(SYS_tgkill, ::getpid(), tid, 0) != 0) {
        return false;
    }
    // A thread that is ending can still take a signal for a moment: its state tells.
    char path[64] = "/proc/self/task/";
    char digits[16];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(tid); v != 0; v /= 10) {
        digits[n++] = static_cast<char>('0' + v % 10);
    }
    char* p = path + std::strlen(path);
    while (n > 0) {
        *p++ = digits[--n];
    }
    // Six bytes copy the terminator too, so tid 123 gives /proc/self/task/123/stat.
    std::memcpy(p, "/stat", 6);
    char stat[512];
    if (readSmallFile(path, stat, sizeof stat) <= 0) {
        return false;
    }
    // The state letter follows the last ')' because the thread name in parentheses can itself
    // contain ')'; Z, X and x count as not running.
    const char* close = std::strrchr(stat, ')');
    return close != nullptr && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X' && close[2] != 'x';
}

pid_t currentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::uintptr_t GetStackTop() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) {
        return 0;
    }
    void* base = nullptr;
    std::size_t size = 0;
    const bool ok = ::pthread_attr_getstack(&attr, &base, &size) == 0;
    ::pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, so the top of a downward-growing stack is
    // base plus size; 0 when either call fails.
    return ok ? reinterpret_cast<std::uintptr_t>(base) + size : 0;
}

pid_t CurrentProcessId() {
    return ::getpid();
}

std::vector<std::string> GetCommandLine() {
    std::vector<std::string> args;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return args;
    }
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\0', start);
        // For "a\0b\0" this yields "a" then "b": the trailing NUL moves start to the end and stops
        // the loop without an empty extra entry, while a last argument without a NUL is taken
        // whole.
        args.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return args;
}

bool IsDebuggerAttached() {
    char status[4096];
    if (readSmallFile("/proc/self/status", status, sizeof status) <= 0) {
        return false;
    }
    const char* line = std::strstr(status, "TracerPid:");
    if (line == nullptr) {
        return false;
    }
    // Skips the ten characters of "TracerPid:"; the field is 0 without a tracer, so a leading
    // digit from 1 to 9 means one is attached.
    line += 10;
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    return *line >= '1' && *line <= '9';
}

std::uint64_t addressSpaceRoom() {
    rlimit limit{};
    // Without an address-space limit, or when it cannot be read, the room counts as unlimited.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return UINT64_MAX;
    }
    // The first field: the pages the process has mapped (VmSize).
    char statm[256];
    if (readSmallFile("/proc/self/statm", statm, sizeof statm) <= 0 || statm[0] < '0' || statm[0] > '9') {
        return UINT64_MAX;
    }
    std::uint64_t pages = 0;
    // Only the leading digits of the first field are parsed; for example 262144 pages of 4096
    // bytes are 1 GiB used, so an 8 GiB limit leaves 7 GiB.
    for (const char* p = statm; *p >= '0' && *p <= '9'; ++p) {
        pages = pages * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

namespace {
constinit thread_local std::uint64_t t_addressSpaceRefusals = 0;
} // namespace

bool addressSpaceHolds(std::uint64_t bytes) {
    const std::uint64_t room = addressSpaceRoom();
    // The kept margin is checked before it is subtracted, so a room smaller than kAddressSpaceKept
    // refuses every request instead of wrapping around.
    return room >= kAddressSpaceKept && room - kAddressSpaceKept >= bytes;
}

bool mappingFits(std::uint64_t bytes) {
    if (addressSpaceHolds(bytes)) {
        return true;
    }
    ++t_addressSpaceRefusals;
    return false;
}

std::uint64_t addressSpaceRefusals() {
    return t_addressSpaceRefusals;
}

bool IsValidDataSignature(std::uint32_t signature) {
    return signature == 0x100FAB10u || signature == 0x000FAB10u;
}

bool IsCompatibleDataVersion(std::uint16_t version) {
    // Integer division rounds the library version down to a multiple of 100, so a version of 1203
    // would accept 1200 through 1299.
    const unsigned base = kLibraryDataVersion / 100 * 100;
    return version >= base && version < base + 100;
}

void formatAddress(std::uintptr_t address, char out[17]) {
    static const char digits[] = "0123456789ABCDEF";
    // Fills from the last digit backwards, always 16 uppercase digits with leading zeros, so 0x1A
    // becomes 000000000000001A.
    for (int i = 15; i >= 0; --i) {
        out[i] = digits[address & 0xF];
        address >>= 4;
    }
    out[16] = '\0';
}

std::string formatAddress(std::uintptr_t address) {
    char text[17];
    formatAddress(address, text);
    return text;
}

std::string DateTimeToRFC822(std::time_t when) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    ::localtime_r(&when, &tm);
    // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes and prints +0530, while -18000
    // gives -300 and prints -0500.
    const long offset = tm.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7],
                  tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

void setSourceLocationResolver(SourceLocationResolver resolver) {
    g_resolver.store(resolver);
}

std::string GetLocationText(std::uintptr_t address) {
    const ModuleHandle module = FindModuleOfAddress(reinterpret_cast<const void*>(address));
    SourceLocation location;
    if (const SourceLocationResolver resolver = g_resolver.load()) {
        resolver(address, location);
    }
    return "$" + formatAddress(address) + " - [" + formatAddress(module ? address - module : 0) + "] " +
           GetModuleName(module) + " - " + location.unitName + " - " + location.className + " - " +
           location.procedureName + " - " + std::to_string(location.line) + "[" +
           std::to_string(location.lineOffset) + "]";
}

bool ReserveEmergencyMemory() {
    if (g_reserve.load() != nullptr) {
        return true;
    }
    // PROT_NONE with MAP_NORESERVE takes address space only, with no usable pages, so it counts
    // against RLIMIT_AS until it is unmapped.
    void* block = ::mmap(nullptr, kEmergencyReserveBytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        return false;
    }
    void* expected = nullptr;
    // If another thread stored its block first, this one is unmapped and the call still reports
    // success.
    if (!g_reserve.compare_exchange_strong(expected, block)) {
        ::munmap(block, kEmergencyReserveBytes);
    }
    return true;
}

void ReleaseEmergencyMemory() {
    if (void* block = g_reserve.exchange(nullptr)) {
        ::munmap(block, kEmergencyReserveBytes);
    }
}

bool HasEmergencyMemory() {
    return g_reserve.load() != nullptr;
}

namespace {

std::atomic<std::new_handler> g_previousNewHandler{nullptr};

void emergencyNewHandler() {
    if (g_reserve.load() != nullptr) {
        ReleaseEmergencyMemory(); // operator new tries again with the room given back
        return;
    }
    const std::new_handler previous = g_previousNewHandler.load();
    // With the reserve gone the earlier handler is put back, so the next failure goes to it
    // directly; without one the failure becomes bad_alloc.
    std::set_new_handler(previous);
    if (previous == nullptr) {
        throw std::bad_alloc();
    }
    previous();
}

} // namespace

void installEmergencyNewHandler() {
    const std::new_handler previous = std::set_new_handler(emergencyNewHandler);
    // Installing twice would otherwise record this handler as its own predecessor and loop once
    // the reserve runs out.
    if (previous != emergencyNewHandler) {
        g_previousNewHandler.store(previous);
    }
}

} // namespace hj::capture
