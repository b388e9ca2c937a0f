#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hj::capture {

// Faults inside the capture layer's own code. The layer's try/catch blocks hand every
// fault to HandleInternalError instead of letting it escape into the program.
//
// Outside a debugger nothing more happens: the layer's fault must not disturb the
// program or its user. Under a debugger the fault is written to the debugger output and
// to "<program>.log" (beside the program, else in the library folder), and, when a
// support address is set, the user is asked whether to mail it there.
// Call from inside a catch block. Thread safety: one fault at a time is expected; the
// in-progress flag is atomic. Not for fault handlers.
void HandleInternalError(std::string_view section);
bool isHandlingInternalError();

// Where faults of the layer may be mailed; empty (the default) offers no mail.
void setInternalBugAddress(std::string address);
// Sends a file by mail (set by the report side); true when sent.
using InternalBugMailer = bool (*)(const std::string& address, const std::string& subject,
                                   const std::string& body, const std::string& attachment);
void setInternalBugMailer(InternalBugMailer mailer);

// The text written for one fault (the call stack is the current thread's).
std::string buildInternalErrorReport(std::string_view section, std::string_view message,
                                     std::string_view lastException, std::uintptr_t address);

} // namespace hj::capture
