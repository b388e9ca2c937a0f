/*
 * Keeps, in fixed static buffers, what a crash path needs when the normal handling cannot finish:
 * a report text published through two slots, the log path, the raising thread's first frames and
 * some status flags. With these, fault-time code can append the gathered report to the log as a
 * plain file, describe the outcome on stderr, or hand the report to a reporter program spawned
 * with settings prepared ahead. Each handling starts with beginGatheredReport, then publishes text
 * through gatherFixedReport or setGatheredReport as the report grows. Atomic flags let the log
 * write and the hand-over each run at most once per handling. FixedText formats into caller
 * buffers without allocating, and endProcessWithSignal ends the process with a signal's default
 * action.
 */
#include "capture/CrashPath.h"

#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"
#include "capture/FixedReport.h"
#include "capture/ModuleSnapshot.h"
#include "capture/ObjectCheck.h"
#include "capture/Restart.h"
#include "capture/SpawnSettings.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "files/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace hj::capture {

// Every step runs even after an earlier one failed, because each step's call comes before `&& ok`;
// the result is true only when all steps succeeded.
bool PrepareCrashPath() {
    StartFolder(); // what relative log paths mean, before anyone changes folder
    bool ok = ReserveEmergencyMemory();
    installEmergencyNewHandler();
    ok = PrepareRestart() && ok;
    return RefreshCrashPathSnapshots() && ok;
}

// Both refreshes run before their results are combined, so a failed object-check map still leaves
// a fresh module snapshot.
bool RefreshCrashPathSnapshots() {
    const bool maps = refreshObjectCheckMap();
    const bool modules = takeModuleSnapshot();
    return maps && modules;
}

// --- the report as far as it was gathered ---

namespace {

// Two slots: the handler fills the one no reader is told of, then publishes it.
constexpr std::size_t kGatheredBytes = 128 * 1024;
// One report text of up to 128 KiB and its byte count; the text is not NUL-terminated, so readers
// go by size.
struct GatheredSlot {
    char text[kGatheredBytes];
    std::size_t size = 0;
};
GatheredSlot g_slots[2];
// -1 means nothing is published. A writer fills the slot not published (slot 1 when 0 is
// published, else slot 0), then stores its index: published 0 leads to writing 1 and publishing 1,
// and the next text goes to 0.
constinit std::atomic<int> g_published{-1};
// Set at setup and copied into g_logFile by each beginGatheredReport; setGatheredLogFile overrides
// the copy for one handling.
char g_crashLogFile[4096] = {};
char g_logFile[4096] = {};
constinit std::atomic<bool> g_stored{false};
// The handling's dialog type (-1: not decided yet) and whether its dialogs were dealt with.
constinit std::atomic<int> g_dialogType{-1};
constinit std::atomic<bool> g_dialogsDone{false};
// Claimed by compare-exchange so the log write is tried once per handling; g_writeError keeps its
// errno, with EINVAL meaning not a plain file.
constinit std::atomic<bool> g_writeTried{false};
constinit std::atomic<int> g_writeError{0};
// The raising thread's first frames, for stderr when no report could be written.
constexpr std::size_t kStderrFrames = 64;
std::uintptr_t g_frames[kStderrFrames];
constinit std::atomic<std::size_t> g_frameCount{0};

// Loops over short writes and retries on EINTR; a write returning 0 counts as a failure so the
// loop cannot spin forever.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// mkdir -p for the owner, in place on `path` (put back as it was). Signal-safe.
void makeFolders(char* path) {
    // Starts after the first character so a leading '/' is not taken as an empty name; "/a/b"
    // gives mkdir "/a", then "/a/b". Errors such as EEXIST are ignored.
    for (char* at = path + 1; *at != '\0'; ++at) {
        if (*at == '/') {
            *at = '\0';
            ::mkdir(path, 0700);
            *at = '/';
        }
    }
    ::mkdir(path, 0700);
}

void writeText(const char* text) {
    writeAll(2, text, std::strlen(text));
}

} // namespace

void setCrashLogFile(std::string_view path) {
    // A path that does not fit with its terminator (4096 bytes or more) is dropped, and the empty
    // name means no report is kept.
    const std::size_t n = path.size() < sizeof g_crashLogFile ? path.size() : 0;
    if (n > 0) {
        std::memcpy(g_crashLogFile, path.data(), n);
    }
    g_crashLogFile[n] = '\0';
}

// Must run before each exception's first publish: it clears the slot index, dialog state, store
// and write flags and frames, and puts the log path back to the crash log file.
void beginGatheredReport() {
    g_published.store(-1);
    g_dialogType.store(-1);
    g_dialogsDone.store(false);
    std::memcpy(g_logFile, g_crashLogFile, sizeof g_logFile);
    g_stored.store(false);
    g_writeTried.store(false);
    g_writeError.store(0);
    g_frameCount.store(0);
}

void gatherFixedReport(const ExceptionInfo& info) {
    std::size_t frames = 0;
    if (info.stack != nullptr) {
        // At most 64 frames are kept; they are stored before the text is published.
        frames = info.stack->count < kStderrFrames ? info.stack->count : kStderrFrames;
        std::memcpy(g_frames, info.stack->addresses, frames * sizeof g_frames[0]);
    }
    g_frameCount.store(frames);
    const int slot = g_published.load() == 0 ? 1 : 0;
    GatheredSlot& s = g_slots[slot];
    s.size = formatFixedReport(info, s.text, sizeof s.text);
    g_published.store(slot);
}

void setGatheredLogFile(std::string_view path) {
    const std::size_t n = path.size() < sizeof g_logFile ? path.size() : 0;
    if (n > 0) {
        std::memcpy(g_logFile, path.data(), n);
    }
    g_logFile[n] = '\0';
}

void setGatheredReport(std::string_view text) {
    // Empty text leaves the previously published text in place.
    if (text.empty()) {
        return;
    }
    const int slot = g_published.load() == 0 ? 1 : 0;
    GatheredSlot& s = g_slots[slot];
    std::size_t n = text.size();
    // For text over 131072 bytes, the last CRLF within the first 131066 bytes marks the cut; the
    // text before it is copied and six ending bytes are appended. Without any CRLF, only the
    // ending remains.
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
    // Nothing is written when no text is published, no log is kept, or the report is already
    // stored.
    if (slot < 0 || g_logFile[0] == '\0' || g_stored.load()) {
        return false;
    }
    bool expected = false;
    if (!g_writeTried.compare_exchange_strong(expected, true)) {
        return false;
    }
    // The log's folder is made as the log makes it, for the owner only.
    char folder[sizeof g_logFile];
    std::memcpy(folder, g_logFile, sizeof folder);
    // The `slash != folder` test skips a file directly under "/", whose folder part would be
    // empty.
    if (char* slash = std::strrchr(folder, '/'); slash != nullptr && slash != folder) {
        *slash = '\0';
        makeFolders(folder);
    }
    // The log's own locking is not for a signal handler: the report is appended as one
    // more report after the last (the log's reports are separated by an empty line). A
    // FIFO or a device in the log's place would hold the handling up: only a plain file.
    const int fd = files::openRegularFileForAppend(g_logFile, 0600);
    if (fd < 0) {
        // A FIFO nobody reads refuses a writer that does not wait.
        g_writeError.store(errno == ENXIO ? EINVAL : errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        g_writeError.store(EINVAL);
        ::close(fd);
        return false;
    }
    // A non-empty log first gets a CRLF, which makes the empty line that separates reports. errno
    // is read before close can change it, and a failure without errno is recorded as EIO.
    const bool empty = st.st_size == 0;
    bool ok = empty || writeAll(fd, "\r\n", 2);
    ok = ok && writeAll(fd, g_slots[slot].text, g_slots[slot].size);
    const int error = errno;
    ::close(fd);
    if (!ok) {
        g_writeError.store(error != 0 ? error : EIO);
        return false;
    }
    g_stored.store(true);
    return true;
}

// Appends to a stderr line one of three endings: written, no log kept, or a failure with its
// reason. strerrordesc_np may return null for an unknown code, giving "error N".
void describeGatheredReport(FixedText& text, bool written) {
    if (written) {
        text.add("; the report as far as gathered is in ").add(g_logFile);
        return;
    }
    if (g_logFile[0] == '\0') {
        text.add("; no report is kept");
        return;
    }
    text.add("; no report could be written to ").add(g_logFile);
    if (const int error = g_writeError.load(); error != 0) {
        const char* reason = error == EINVAL ? "not a plain file" : ::strerrordesc_np(error);
        text.add(" (");
        if (reason != nullptr) {
            text.add(reason);
        } else {
            text.add("error ").addNumber(error);
        }
        text.add(")");
    }
}

void writeGatheredStack(int fd) {
    writeStackLines(fd, g_frames, g_frameCount.load());
}

// --- its dialogs, when the handling cannot finish ---

namespace {

// What the hand-over needs, made ahead; never changed once published.
struct PreparedHandOver {
    // Built in normal code so the crash path only loads a pointer. Once published it is never
    // changed or freed, since a crash path may still be using it.
    std::string program;
    std::string folder;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The preparation this one replaced: kept, since a crash path may be using it.
    PreparedHandOver* earlier = nullptr;
};
std::atomic<PreparedHandOver*> g_handOver{nullptr};
// Numbers the hand-over files so the names are unique within the process.
constinit std::atomic<unsigned> g_handOverFiles{0};

// A field of the reporter's file: one line.
void addOneLine(FixedText& text, const char* value) {
    // Copies the value, cut at 1023 bytes, and turns CR and LF into spaces so a class name or
    // message cannot start a new field line in the reporter's file.
    char line[1024];
    FixedText copy(line, sizeof line);
    copy.add(value);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        line[i] = line[i] == '\n' || line[i] == '\r' ? ' ' : line[i];
    }
    text.add(std::string_view(line, copy.size()));
}

} // namespace

void prepareGatheredHandOver(const std::string& program) {
    auto* prepared = new PreparedHandOver;
    prepared->program = program;
    const char* tmp = std::getenv("TMPDIR");
    prepared->folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    initDetachedSpawnSettings(prepared->actions, prepared->attributes);
    // Links the current preparation as `earlier` and publishes the new one; when another thread
    // replaced it in between, the loop relinks and retries.
    PreparedHandOver* earlier = g_handOver.load();
    do {
        prepared->earlier = earlier;
    } while (!g_handOver.compare_exchange_weak(earlier, prepared));
}

void setGatheredDialogType(int dialogType) {
    g_dialogType.store(dialogType);
}

void markDialogsHandedOver() {
    g_dialogsDone.store(true);
}

bool handGatheredReportOver(const ExceptionInfo& info) {
    const PreparedHandOver* prepared = g_handOver.load();
    const int slot = g_published.load();
    // The exchange sets the dialogs-done flag, so after the first call that gets past the earlier
    // tests, every later call returns false.
    if (prepared == nullptr || prepared->program.empty() || slot < 0 || g_dialogsDone.exchange(true)) {
        return false;
    }
    const TrapModuleOptions* options = handlerOptions();
    const int decided = g_dialogType.load();
    // The decided dialog type wins; while it is undecided, the options' type is used, or 0 without
    // options. Type 0 means no dialogs.
    if ((decided < 0 ? (options != nullptr ? options->DialogType() : 0) : decided) == 0) {
        return false;
    }
    char name[4200];
    FixedText path(name, sizeof name);
    // For example "/tmp/hj-report-1234-1". O_EXCL and O_NOFOLLOW make the open fail on an existing
    // name or a symlink instead of writing through it.
    path.add(prepared->folder).add("/hj-report-").addNumber(::getpid()).add("-").addNumber(++g_handOverFiles);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0600); // the reporter believes only a file of this mode
    char pid[24];
    FixedText(pid, sizeof pid).addNumber(::getpid());
    char head[2048];
    FixedText fields(head, sizeof head);
    fields.add("pid=").add(pid).add("\nclass=");
    addOneLine(fields, info.className);
    fields.add("\nmessage=");
    addOneLine(fields, info.message);
    if (options != nullptr) {
        fields.add("\naction=").addNumber(options->TerminateAction());
    }
    fields.add("\n[report]\n");
    // The program ends by itself: its restart goes with the report.
    const bool written = writeAll(fd, "ending=1\n", 9) && writeRestartHandOver(fd) &&
                         writeAll(fd, head, fields.size()) &&
                         writeAll(fd, g_slots[slot].text, g_slots[slot].size);
    ::close(fd);
    char frozen[] = "--frozen";
    char report[] = "--report";
    char* argv[] = {const_cast<char*>(prepared->program.c_str()), frozen, pid, report, name, nullptr};
    pid_t child = 0;
    // On a failed write or spawn the file is removed; after a successful spawn it is left for the
    // reporter.
    if (!written ||
        ::posix_spawn(&child, argv[0], &prepared->actions, &prepared->attributes, argv, environ) != 0) {
        ::unlink(name);
        return false;
    }
    return true;
}

// Gives the pseudo-class name of the listed signals; any other signal gives "signal".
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

// The buffer stays NUL-terminated whenever the capacity is above zero; text beyond the capacity is
// dropped silently.
FixedText::FixedText(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
    if (m_capacity > 0) {
        m_buffer[0] = '\0';
    }
}

FixedText& FixedText::add(std::string_view text) {
    if (m_capacity == 0) {
        return *this;
    }
    // One byte is reserved for the terminator: with capacity 8 and 5 bytes used, room is 2.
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

// Negates in unsigned arithmetic so the most negative value works too. Digits are collected in
// reverse, so -42 gives "24-", which is then reversed to "-42".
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

// Only si_codes from kill, tgkill or sigqueue carry a sender pid; other codes print the code
// instead. The sender's name comes from /proc/<pid>/comm with trailing line ends cut, and is left
// out when that file cannot be read.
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

// Writes "FaultTrap: <what> at $<address>: <why>" to stderr, using "exception" when `what` is
// empty and dropping the ": <why>" part when `why` is empty.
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

// Restores the default action and unblocks the signal so this handler neither catches nor holds
// it. raise is followed by a process-directed kill, then _exit with the shell status: SIGSEGV (11)
// gives 139.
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
