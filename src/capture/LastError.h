#pragma once

#include <string>
#include <string_view>

namespace hj::capture {

// The capture library's last error: failures of its own work that are recorded, not
// raised (a log that could not be written, a delivery that failed).
enum class FaultTrapErrorCode {
    eeNone,
    eeShowError,
    eeLogError,
    eeEmailMAPIError,
    eeEmailShellError,
    eeEmailSMTPError,
    eeWebHTTPError,
    eeWebHTTPSError,
    eeWebFTPError,
    eeWebTrakerError,
};

struct FaultTrapError {
    FaultTrapErrorCode code = FaultTrapErrorCode::eeNone;
    std::string message;
};

const char* faultTrapErrorCodeName(FaultTrapErrorCode code);

// Stores the error, writes "[WARNING] - Code: ... - Address: ... - Message: "..."" to the
// debugger output (stderr while a debugger is attached) and, for the delivery errors
// eeEmailSMTPError to eeWebTrakerError, shows it in a box captioned "Error." when the
// library may show message boxes. Thread safety: guarded by a lock. Not for fault
// handlers.
void SetLastFaultTrapError(FaultTrapErrorCode code, std::string message);
// From the exception being handled (call inside a catch block): "[<section>] <message>"
// for a std::exception, else "General '<section>' error.".
void SetLastFaultTrapErrorFromException(FaultTrapErrorCode code, std::string_view section);
void ClearLastFaultTrapError();
FaultTrapError lastFaultTrapError();

// Whether the library may show its own message boxes (on by default).
void setLibraryMessageBoxesAllowed(bool allowed);
bool libraryMessageBoxesAllowed();

// Writes a line to the debugger output: stderr while a debugger is attached, else nowhere.
void debugOutput(std::string_view line);

} // namespace hj::capture
