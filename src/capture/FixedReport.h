#pragma once

#include <cstddef>
#include <cstdint>

namespace hj::capture {

struct ExceptionInfo;

// The first form of a report, made before anything else of a handling and without
// allocating, from what the crash path holds in fixed storage: the exception (class,
// message, address and the module holding it), the raising thread's call stack as module +
// offset, and the modules table of the module snapshot (ModuleSnapshot.h) with each
// module's build id. It is in the log's stored form (a report the log, its XML form and the
// dialogs read), and every frame can be named afterwards from the module, its build id and
// the offset. What the log gets when the handling gets no further (CrashPath.h).
// Signal-safe: no allocation, no lock; reads only fixed storage and /proc/self; little
// stack. One caller at a time (the handling under way: Dispatcher.h).

// Writes the report into `out` (always terminated; what does not fit is cut at a line
// end, and the text still ends as a stored report ends). The length written.
std::size_t formatFixedReport(const ExceptionInfo& info, char* out, std::size_t capacity);

// One line per frame to `fd`, "  ADDRESS module+0xOFFSET" (just the address when no
// module holds it). Signal-safe.
void writeStackLines(int fd, const std::uintptr_t* addresses, std::size_t count);

} // namespace hj::capture
