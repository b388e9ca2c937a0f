/*
 * Handles an exception that escaped a guarded step of the library. HandleInternalError blocks
 * reentry with g_handling and leaves out two exception classes. It does nothing more unless the
 * program runs inside the IDE or under a debugger. Otherwise it builds a text report, writes it to
 * the executable's name with ".log", and asks the user whether to send it through the mailer. The
 * bug address, guarded by g_settingsLock, and the atomic mailer are the shared settings that the
 * setters change.
 */
#include "capture/InternalError.h"

#include "capture/LastError.h"
#include "capture/MemoryProbe.h"
#include "capture/ModuleList.h"
#include "capture/ObjectCheck.h"
#include "capture/TrapConsts.h"
#include "capture/TrapCore.h"
#include "capture/TrapErrors.h"
#include "capture/TrapSupport.h"
#include "capture/WindowSystem.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace hj::capture {

namespace {

// Set while a handling runs; a second handling that starts meanwhile returns at once.
std::atomic<bool> g_handling{false};
std::mutex g_settingsLock;
std::string g_bugAddress;
std::atomic<InternalBugMailer> g_mailer{nullptr};

// Kernel name, release and machine; "Linux" alone when uname fails.
std::string osText() {
    utsname u{};
    if (::uname(&u) != 0) {
        return "Linux";
    }
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

// The stack of this thread at the time of the call, up to 64 frames. Each line holds its number,
// the address, the offset in its module and the module's name. Lines after the first are indented
// 12 spaces, the width of "Call Stack: ", so they line up under the first.
std::string callStackText() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    std::string text;
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        const ModuleHandle module = FindModuleOfAddress(frames[i]);
        char number[16];
        std::snprintf(number, sizeof number, "%02d", i);
        if (i > 0) {
            text += std::string(12, ' ');
        }
        // An address in no module gets offset 0.
        text += std::string(number) + " $" + formatAddress(address) + " - [" +
                formatAddress(module ? address - module : 0) + "] " + GetModuleName(module) + "\r\n";
    }
    return text;
}

// The 32 bytes at the address as "$XX " each; empty when the address is 0 or the 32 bytes cannot
// all be read.
std::string dumpText(std::uintptr_t address) {
    unsigned char bytes[32];
    if (address == 0 || !safeRead(reinterpret_cast<const void*>(address), bytes, sizeof bytes)) {
        return {};
    }
    std::string text;
    for (unsigned char b : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "$%02X ", b);
        text += hex;
    }
    return text;
}

void writeFile(const std::string& path, const std::string& text) {
    // Truncates any earlier report; mode 0600 leaves it readable by the owner only. A file that
    // cannot be opened is passed over without a word.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
}

} // namespace

bool isHandlingInternalError() {
    return g_handling.load();
}

void setInternalBugAddress(std::string address) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_bugAddress = std::move(address);
}

void setInternalBugMailer(InternalBugMailer mailer) {
    g_mailer.store(mailer);
}

std::string buildInternalErrorReport(std::string_view section, std::string_view message,
                                     std::string_view lastException, std::uintptr_t address) {
    std::string text;
    text += "Version   : " + std::string(kLibraryVersion) + "\r\n";
    text += "Date      : " + DateTimeToRFC822(std::time(nullptr)) + "\r\n";
    text += "OS        : " + osText() + "\r\n";
    text += "RAD       : GCC " __VERSION__ "\r\n";
    text += "Dump      : " + dumpText(address) + "\r\n";
    text += "Section   : " + std::string(section) + "\r\n";
    text += "LastExcept: " + std::string(lastException) + "\r\n";
    text += "Address   : " + GetLocationText(address) + "\r\n";
    // The same class name fills both LastExcept and Exception.
    text += "Exception : " + std::string(lastException) + "\r\n";
    text += "Message   : " + std::string(message) + "\r\n";
    text += "Call Stack: " + callStackText();
    return text;
}

void HandleInternalError(std::string_view section) {
    if (g_handling.exchange(true)) {
        return; // a fault while handling one: leave it
    }
    // Clears the flag on every return path below.
    struct Clear {
        ~Clear() { g_handling.store(false); }
    } clear;
    // The exception being handled; null when there is none.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type != nullptr &&
        (IsTypeNamed(*type, kAbortClassName) || IsTypeNamed(*type, kSocketErrorClassName))) {
        return;
    }
    // Outside the IDE and without a debugger nothing is logged, written or asked.
    if (!IsInsideIDE() && !IsDebuggerAttached()) {
        return;
    }
    std::string message = "General internal error.";
    // Rethrown only to read what(); exceptions not derived from std::exception keep the default
    // message.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
    }
    const std::string className = type ? demangledTypeName(*type) : std::string();
    const std::uintptr_t address = lastExceptionAddress();
    debugOutput("[ERROR] - Section: " + std::string(section) + " - Address: " + formatAddress(address) +
                " - Message: \"" + message + "\"");
    const std::string report = buildInternalErrorReport(section, message, className, address);

    // Only an extension after the last slash is removed. For example, "/opt/app/tool.bin" gives
    // "/opt/app/tool.log", while "/opt/my.d/tool" keeps its dot and gives "/opt/my.d/tool.log".
    std::string logName = GetApplicationExeName();
    const auto slash = logName.rfind('/');
    const auto dot = logName.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        logName.resize(dot);
    }
    logName += ".log";
    // When the check fails, nothing is written and no dialog follows.
    if (!CheckWritableFile(logName, true, false)) {
        return;
    }
    writeFile(logName, report);

    // Copied under the lock, and the lock is released before the dialog, so a setter never waits
    // on the user.
    std::string supportAddress;
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        supportAddress = g_bugAddress;
    }
    // Without an address the handling ends once the log is written.
    if (supportAddress.empty()) {
        return;
    }
    MessageBoxRequest ask;
    ask.caption = "Probably internal bug";
    ask.text = "Error: '" + message +
               "'\r\n\r\nThis is an internal FaultTrap bug.\r\nDo you want to send the bug information to "
               "FaultTrap author?";
    ask.icon = MessageBoxIcon::Stop;
    ask.buttons = MessageBoxButtons::YesNo;
    if (showMessageBox(ask) != MessageBoxResult::Yes) {
        return;
    }
    const std::string subject = "FaultTrap " + std::string(kLibraryVersion) + " critical bug.";
    const InternalBugMailer mailer = g_mailer.load();
    // Without a mailer, or when it reports failure, the user is asked to send the log file by
    // hand.
    if (mailer == nullptr || !mailer(supportAddress, subject, subject, logName)) {
        MessageBoxRequest info;
        info.caption = "Information";
        info.text =
            "Please send the file \"" + logName + "\" to " + supportAddress + " by hand, then press OK.";
        info.icon = MessageBoxIcon::Information;
        showMessageBox(info);
    }
}

} // namespace hj::capture
