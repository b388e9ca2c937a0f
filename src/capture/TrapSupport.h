#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hj::capture {

// Small checks and texts of the capture layer about handles, threads, the process and
// its start. Each routine says whether it is async-signal-safe.

// --- handles, threads, process ---

// `fd` is an open file descriptor. Signal-safe.
bool IsValidHandle(int fd);
// The thread `tid` (a kernel thread id) of this process still runs. Signal-safe.
bool IsThreadRunning(pid_t tid);
// Kernel thread id of the calling thread. Signal-safe.
pid_t currentThreadId();
// The highest address of the calling thread's stack (stacks grow down). Not signal-safe.
std::uintptr_t GetStackTop();
pid_t CurrentProcessId();
// The program's arguments as it was started, argv[0] first (/proc/self/cmdline).
std::vector<std::string> GetCommandLine();
// A debugger (a tracer) is attached to this process. Signal-safe.
bool IsDebuggerAttached();
// How many bytes of address space the process may still map under its limit (RLIMIT_AS);
// UINT64_MAX without a limit, or when its use cannot be read. Signal-safe.
std::uint64_t addressSpaceRoom();
// Whether `bytes` more can be mapped and kAddressSpaceKept still be left for the report
// itself. A mapping that cannot be had is not tried: under a limit the system refuses it
// anyway, and the allocator then retries its own mappings at every allocation.
// Signal-safe.
inline constexpr std::uint64_t kAddressSpaceKept = std::uint64_t(32) << 20;
bool addressSpaceHolds(std::uint64_t bytes);
// The same for a mapping whose contents are left out when it does not fit: each refusal is
// counted for the calling thread (addressSpaceRefusals), so that a reading can tell it was
// cut short. Signal-safe.
bool mappingFits(std::uint64_t bytes);
std::uint64_t addressSpaceRefusals();

// --- stored data ---

// The library data header's signature.
bool IsValidDataSignature(std::uint32_t signature);
// `version` lies in the library's hundred: from its data version cut down to whole
// hundreds to below that plus 100 (6050 fits 6002; 6100 and 6101 do not). Such data has
// the current options layout.
bool IsCompatibleDataVersion(std::uint16_t version);

// --- texts ---

// An address as 16 upper-case hex digits (this is a 64-bit program). Signal-safe when
// given a buffer of at least 17 bytes.
void formatAddress(std::uintptr_t address, char out[17]);
std::string formatAddress(std::uintptr_t address);
// "Tue, 5 Mar 2024 14:03:09 +0530": English day and month names, the local time of
// `when` and its zone as hours and minutes.
std::string DateTimeToRFC822(std::time_t when);

// Where an address lies, for the report: "$<address> - [<offset in module>] <module file>
// - <unit> - <class> - <procedure> - <line>[<offset in lines>]". The source parts come
// from the resolver set by the debug-information side (empty until then).
struct SourceLocation {
    std::string unitName;
    std::string className;
    std::string procedureName;
    int line = 0;
    int lineOffset = 0;
};
using SourceLocationResolver = bool (*)(std::uintptr_t address, SourceLocation& location);
void setSourceLocationResolver(SourceLocationResolver resolver);
std::string GetLocationText(std::uintptr_t address);

// --- emergency reserve ---

// 5 MB of address space reserved at start (PrepareCrashPath, CrashPath.h) and given
// back when handling begins or when memory runs out, so that the handler finds room
// even when the program has used up its address space.
inline constexpr std::size_t kEmergencyReserveBytes = 0x500000;
bool ReserveEmergencyMemory();
// Signal-safe.
void ReleaseEmergencyMemory();
bool HasEmergencyMemory();
// Installs a new-handler (std::set_new_handler) that gives the reserve back when an
// allocation fails, so that the allocation is tried again with that room. Once the
// reserve is gone it hands over to the handler that was installed before it, or lets the
// allocation fail with std::bad_alloc. Installing twice is harmless.
void installEmergencyNewHandler();

} // namespace hj::capture
