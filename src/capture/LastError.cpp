/*
 * Keeps the library's last error in one lock-guarded global and reports each new error on the
 * debugger output. Both public setters build a message and pass it to setError. setError stores
 * the error first, then writes the line and, for delivery errors, may show a box. Reading and
 * clearing take the same lock, so a reader always gets a code and message set by the same call.
 */
#include "capture/LastError.h"

#include "capture/TrapSupport.h"
#include "capture/WindowSystem.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <unistd.h>

namespace hj::capture {

namespace {

std::mutex g_lock;
FaultTrapError g_last;
std::atomic<bool> g_boxesAllowed{true};

// The store sits in its own scope, so the lock is already released when the debug write and the
// message box run.
void setError(FaultTrapErrorCode code, std::string message, void* caller) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_last.code = code;
        g_last.message = message;
    }
    debugOutput(std::string("[WARNING] - Code: ") + faultTrapErrorCodeName(code) + " - Address: " +
                formatAddress(reinterpret_cast<std::uintptr_t>(caller)) + " - Message: \"" + message + "\"");
    // This range relies on the declared order of the enumerators: eeEmailSMTPError through
    // eeWebTrakerError are the last five. So eeEmailMAPIError or eeLogError, for example, only
    // reach the debug output.
    if (code >= FaultTrapErrorCode::eeEmailSMTPError && code <= FaultTrapErrorCode::eeWebTrakerError &&
        g_boxesAllowed.load()) {
        MessageBoxRequest box;
        box.caption = "Error.";
        box.text = message;
        box.icon = MessageBoxIcon::Stop;
        showMessageBox(box);
    }
}

} // namespace

const char* faultTrapErrorCodeName(FaultTrapErrorCode code) {
    switch (code) {
    case FaultTrapErrorCode::eeNone:
        return "eeNone";
    case FaultTrapErrorCode::eeShowError:
        return "eeShowError";
    case FaultTrapErrorCode::eeLogError:
        return "eeLogError";
    case FaultTrapErrorCode::eeEmailMAPIError:
        return "eeEmailMAPIError";
    case FaultTrapErrorCode::eeEmailShellError:
        return "eeEmailShellError";
    case FaultTrapErrorCode::eeEmailSMTPError:
        return "eeEmailSMTPError";
    case FaultTrapErrorCode::eeWebHTTPError:
        return "eeWebHTTPError";
    case FaultTrapErrorCode::eeWebHTTPSError:
        return "eeWebHTTPSError";
    case FaultTrapErrorCode::eeWebFTPError:
        return "eeWebFTPError";
    case FaultTrapErrorCode::eeWebTrakerError:
        return "eeWebTrakerError";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "eeNone";
}

void SetLastFaultTrapError(FaultTrapErrorCode code, std::string message) {
    // The address is taken here, not in setError, so the one printed lies in the code that called
    // this function.
    setError(code, std::move(message), __builtin_return_address(0));
}

void SetLastFaultTrapErrorFromException(FaultTrapErrorCode code, std::string_view section) {
    std::string message = "General '" + std::string(section) + "' error.";
    // Rethrowing is the only way to reach the exception's type. A non-std exception, or no
    // exception at all, keeps the general message.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = "[" + std::string(section) + "] " + e.what();
        } catch (...) {
        }
    }
    setError(code, std::move(message), __builtin_return_address(0));
}

void ClearLastFaultTrapError() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_last = FaultTrapError{};
}

FaultTrapError lastFaultTrapError() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_last;
}

void setLibraryMessageBoxesAllowed(bool allowed) {
    g_boxesAllowed.store(allowed);
}

bool libraryMessageBoxesAllowed() {
    return g_boxesAllowed.load();
}

void debugOutput(std::string_view line) {
    if (!IsDebuggerAttached()) {
        return;
    }
    std::string text(line);
    text += '\n';
    // Writes straight to the descriptor, without stdio buffering. A short or failed write is
    // ignored, since there is nowhere left to report it.
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

} // namespace hj::capture
