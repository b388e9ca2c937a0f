#include "capture/CrashPath.h"

#include "capture/ModuleSnapshot.h"
#include "capture/ObjectCheck.h"
#include "capture/Restart.h"
#include "capture/TrapSupport.h"
#include "files/RegularFile.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace hj::capture {

bool PrepareCrashPath() {
    bool ok = ReserveEmergencyMemory();
    installEmergencyNewHandler();
    ok = PrepareRestart() && ok;
    return RefreshCrashPathSnapshots() && ok;
}

bool RefreshCrashPathSnapshots() {
    const bool maps = refreshObjectCheckMap();
    const bool modules = takeModuleSnapshot();
    return maps && modules;
}

// --- the report as far as it was gathered ---

namespace {

// Two slots: the handler fills the one no reader is told of, then publishes it.
constexpr std::size_t kGatheredBytes = 128 * 1024;
struct GatheredSlot {
    char text[kGatheredBytes];
    std::size_t size = 0;
};
GatheredSlot g_slots[2];
constinit std::atomic<int> g_published{-1};
char g_logFile[4096] = {};
constinit std::atomic<bool> g_stored{false};

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeText(const char* text) {
    writeAll(2, text, std::strlen(text));
}

} // namespace

void beginGatheredReport() {
    g_published.store(-1);
    g_logFile[0] = '\0';
    g_stored.store(false);
}

void setGatheredLogFile(std::string_view path) {
    const std::size_t n = path.size() < sizeof g_logFile ? path.size() : 0;
    std::memcpy(g_logFile, path.data(), n);
    g_logFile[n] = '\0';
}

void setGatheredReport(std::string_view text) {
    if (text.empty()) {
        return;
    }
    const int slot = g_published.load() == 0 ? 1 : 0;
    GatheredSlot& s = g_slots[slot];
    std::size_t n = text.size();
    if (n > kGatheredBytes) {
        // Cut at a line end, and end as a stored report ends.
        static constexpr std::string_view kEnd = "\r\n\r\n\r\n";
        n = text.substr(0, kGatheredBytes - kEnd.size()).rfind("\r\n");
        n = n == std::string_view::npos ? 0 : n;
        std::memcpy(s.text, text.data(), n);
        std::memcpy(s.text + n, kEnd.data(), kEnd.size());
        n += kEnd.size();
    } else {
        std::memcpy(s.text, text.data(), n);
    }
    s.size = n;
    g_published.store(slot);
}

void markReportStored() {
    g_stored.store(true);
}

bool reportStored() {
    return g_stored.load();
}

const char* gatheredLogFile() {
    return g_logFile;
}

bool writeGatheredReport() {
    const int slot = g_published.load();
    if (slot < 0 || g_logFile[0] == '\0') {
        return false;
    }
    bool expected = false;
    if (!g_stored.compare_exchange_strong(expected, true)) {
        return false;
    }
    // The log's own locking is not for a signal handler: the report is appended as one
    // more report after the last (the log's reports are separated by an empty line).
    const int fd = files::openRegularFileForAppend(g_logFile, 0600);
    if (fd < 0) {
        return false;
    }
    const bool empty = ::lseek(fd, 0, SEEK_END) == 0;
    if (!empty) {
        writeAll(fd, "\r\n", 2);
    }
    writeAll(fd, g_slots[slot].text, g_slots[slot].size);
    ::close(fd);
    return true;
}

const char* faultSignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGKILL:
        return "SIGKILL";
    default:
        return "signal";
    }
}

FixedText::FixedText(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
    if (m_capacity > 0) {
        m_buffer[0] = '\0';
    }
}

FixedText& FixedText::add(std::string_view text) {
    if (m_capacity == 0) {
        return *this;
    }
    const std::size_t room = m_capacity - 1 - m_used;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(m_buffer + m_used, text.data(), n);
    m_used += n;
    m_buffer[m_used] = '\0';
    return *this;
}

FixedText& FixedText::add(const char* text) {
    return add(std::string_view(text != nullptr ? text : ""));
}

FixedText& FixedText::addNumber(long long value) {
    char digits[24];
    std::size_t n = 0;
    unsigned long long v =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) {
        digits[n++] = '-';
    }
    char text[24];
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = digits[n - 1 - i];
    }
    return add(std::string_view(text, n));
}

FixedText& FixedText::addAddress(std::uintptr_t address) {
    char text[17];
    formatAddress(address, text);
    return add(text);
}

void describeSentSignal(char* out, std::size_t capacity, int signal, const siginfo_t& info) {
    FixedText text(out, capacity);
    text.add("Signal ").add(faultSignalName(signal)).add(" sent");
    if (info.si_code != SI_USER && info.si_code != SI_TKILL && info.si_code != SI_QUEUE) {
        text.add(" (code ").addNumber(info.si_code).add(")");
        return;
    }
    text.add(" by process ").addNumber(info.si_pid);
    // The sender's name, while it still runs.
    char path[40];
    FixedText(path, sizeof path).add("/proc/").addNumber(info.si_pid).add("/comm");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char name[64];
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (length > 0 && (name[length - 1] == '\n' || name[length - 1] == '\r')) {
        --length;
    }
    if (length > 0) {
        text.add(" (").add(std::string_view(name, length)).add(")");
    }
}

void writeFaultLine(const char* what, std::uintptr_t address, const char* why) {
    char text[17];
    formatAddress(address, text);
    writeText("FaultTrap: ");
    writeText(what != nullptr && what[0] != '\0' ? what : "exception");
    writeText(" at $");
    writeText(text);
    if (why != nullptr && why[0] != '\0') {
        writeText(": ");
        writeText(why);
    }
    writeText("\n");
}

void endProcessWithSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // The default action of a fault signal ends the whole process; should it not, the
    // process ends with the status a shell gives that signal.
    ::raise(signal);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
}

} // namespace hj::capture
