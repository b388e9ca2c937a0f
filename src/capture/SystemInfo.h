#pragma once

#include "capture/ModuleList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// System information for reports: version texts, the modules of this process, the
// processes of the machine, and the small formatters of the report's lists.
// None of this is for a fault handler (files are read, texts allocated).

// --- versions ---

// Description and version of a file. Our executables and libraries carry a version note
// (VersionNote.h); other shared objects give the version from their real file name after
// ".so." (libQt6Core.so.6 -> libQt6Core.so.6.4.2 gives "6.4.2"), else from their SONAME.
// A version "0.0.0.0" counts as none; a description shorter than 2 characters too.
// False when neither was found (both texts empty).
bool GetFileVersionInfo(const std::string& fileName, std::string& description, std::string& version);
// The same for the running program.
bool GetApplicationVersionInfo(std::string& description, std::string& version);

// --- formatters ---

// Folder of a file name without the trailing "/" ("/" stays for the root).
std::string GetFileDir(std::string_view fileName);
// Bytes / 1024 rounded to the nearest whole number and " Kb"; empty for 0.
std::string SizeToKbText(std::uint64_t bytes);
// The version up to and including its second "." followed by "x" ("6.0.24" -> "6.0.x");
// unchanged with fewer than two dots.
std::string ShortVersionText(std::string_view version);

// Priority classes of the report (the values the report format uses).
inline constexpr std::uint32_t kPriorityNormal = 32;
inline constexpr std::uint32_t kPriorityIdle = 64;
inline constexpr std::uint32_t kPriorityHigh = 128;
inline constexpr std::uint32_t kPriorityRealTime = 256;
inline constexpr std::uint32_t kPriorityBelowNormal = 16384;
inline constexpr std::uint32_t kPriorityAboveNormal = 32768;
// "Normal", "Low", "High", "Real-Time", "Below-Normal", "Above-Normal"; else empty.
std::string PriorityClassToText(std::uint32_t priorityClass);
// The class of a scheduling policy (SCHED_*) and nice value: real-time policies give
// Real-Time, SCHED_IDLE Low; otherwise nice -20..-11 High, -10..-1 Above-Normal, 0 Normal,
// 1..10 Below-Normal, 11..19 Low.
std::uint32_t priorityClassOf(int policy, int nice);
// Decimal text, "??" for 0.
std::string IntToTextOrUnknown(std::int64_t value);

// --- files ---

// Size of a file, 0 when absent.
std::uint64_t GetFileSizeByName(const std::string& fileName);
// Deletes the file even when it is write-protected; true when it is gone.
bool ForceDeleteFile(const std::string& fileName);

// --- modules ---

struct ModuleFileInfo {
    ModuleHandle handle = 0;
    std::string path;
    std::string description;
    std::string version;
    std::uint64_t size = 0;    // file size in bytes
    std::int64_t modified = 0; // last write, seconds since the epoch
    ModuleKind kind = ModuleKind::Unreadable;
    std::string buildId; // GNU build id of the loaded image, lower-case hex; empty when none
};
// Every loaded module (ModuleList.h) with its file facts, in load order.
std::vector<ModuleFileInfo> describeModules();

// --- processes ---

struct TrapProcessInfo {
    std::uint32_t ProcessId = 0;
    // Full path of the executable for processes of the same user; for others, and when
    // the path cannot be read, the bare name the kernel gives the process.
    std::string FileName;
    std::string Description;
    std::string Version;
    std::uint32_t PriorityClass = 0;
    std::uint64_t Memory = 0; // resident set in bytes, 0 when unknown
    std::int32_t ThreadCount = 0;
};

struct ProcessListSource {
    std::string procRoot = "/proc";
    // The user whose processes show their paths; -1: the real user of this process.
    long ownUid = -1;
};

// Every process under the /proc root that can be read, sorted by process id. Processes
// that end while the list is made are left out.
std::vector<TrapProcessInfo> BuildProcessesList(const ProcessListSource& source = {});
// --- exports ---

// A function a module exports.
struct TrapFunctionInfo {
    std::string Name; // readable (a C++ name demangled)
    std::uintptr_t Address = 0;
    std::uint64_t Size = 0; // 0: not known
};
// The functions a loaded module exports (its dynamic symbol table), at their addresses in
// this process, sorted by address; empty when there are none or the file cannot be read.
// Reads the module's file: for the handling thread, never a fault handler.
std::vector<TrapFunctionInfo> readModuleExports(ModuleHandle module);
// The export whose code holds `address` (from its start up to its size), nullptr when none.
const TrapFunctionInfo* findExport(const std::vector<TrapFunctionInfo>& exports, std::uintptr_t address);

// The parent of this process.
std::uint32_t GetParentProcessId();

} // namespace hj::capture
