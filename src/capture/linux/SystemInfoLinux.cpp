/*
 * Gathers facts about files, modules and processes on Linux and formats some of them as text. A
 * file's version comes from its version note or, failing that, from the digits after ".so." in a
 * shared library's resolved name or soname. The process list walks the numeric entries of a
 * proc-style folder and parses each stat and status text. It reads a path and version only for
 * programs of the same user. Module exports become absolute addresses sorted by start, which
 * findExport searches.
 */
#include "capture/SystemInfo.h"

#include "capture/DwarfTables.h"
#include "capture/ElfImage.h"
#include "capture/ModuleLayout.h"
#include "capture/ProcedureName.h"
#include "capture/TrapCore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::capture {

namespace {

// Returns a small file's whole text, or empty if it cannot be opened. Reading stops at end of
// file, on an error other than EINTR, or once 1 MiB is gathered, so the result can pass that size
// by less than one 4096-byte chunk.
std::string readSmall(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    while (text.size() < 1024 * 1024) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Returns a link's target, or empty on failure. readlink does not terminate the text, so its
// length sizes the string. A trailing " (deleted)" is cut, so "/opt/a (deleted)" yields "/opt/a".
std::string readLink(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string target(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        target.resize(target.size() - deleted.size());
    }
    return target;
}

// The version digits after ".so." in a library file name.
std::string soVersion(std::string_view name) {
    // For "libx.so.1.2" the result is "1.2"; "libx.so" has no ".so." and "libx.so.1a" has a
    // non-digit, so both give empty.
    const auto at = name.find(".so.");
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = name.substr(at + 4);
    if (rest.empty() || rest.find_first_not_of("0123456789.") != std::string_view::npos) {
        return {};
    }
    return std::string(rest);
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The value after "<key>:" on its line of a /proc status text, as a number.
bool statusNumber(const std::string& status, std::string_view key, long long& value) {
    // A key matches only when ':' follows it directly, so a longer key with the same start is
    // never taken. strtoll skips blanks, so "VmRSS:   2048 kB" gives 2048. Returns false when no
    // line matches or no digits follow.
    std::size_t at = 0;
    while (at < status.size()) {
        const auto end = status.find('\n', at);
        const std::string_view line(status.data() + at,
                                    (end == std::string::npos ? status.size() : end) - at);
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
            const std::string rest(line.substr(key.size() + 1));
            char* stop = nullptr;
            value = std::strtoll(rest.c_str(), &stop, 10);
            return stop != rest.c_str();
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

} // namespace

bool GetFileVersionInfo(const std::string& fileName, std::string& description, std::string& version) {
    description.clear();
    version.clear();
    VersionNoteTexts note;
    if (readFileVersionNote(fileName, note)) {
        if (note.description.size() >= 2) {
            description = note.description;
        }
        if (note.version != "0.0.0.0") {
            version = note.version;
        }
    } else {
        const std::string soname = readFileSoname(fileName);
        if (!soname.empty()) {
            char real[PATH_MAX];
            if (::realpath(fileName.c_str(), real) != nullptr) {
                version = soVersion(baseName(real));
            }
            if (version.empty()) {
                version = soVersion(soname);
            }
        }
    }
    return !description.empty() || !version.empty();
}

bool GetApplicationVersionInfo(std::string& description, std::string& version) {
    return GetFileVersionInfo(GetApplicationExeName(), description, version);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives empty.
std::string GetFileDir(std::string_view fileName) {
    const auto slash = fileName.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : std::string(fileName.substr(0, slash));
}

// Rounds to the nearest kilobyte: 1536 bytes give "2 Kb" and 511 give "0 Kb", while zero gives
// empty text.
std::string SizeToKbText(std::uint64_t bytes) {
    if (bytes == 0) {
        return {};
    }
    return std::to_string((bytes + 512) / 1024) + " Kb";
}

std::string ShortVersionText(std::string_view version) {
    const auto first = version.find('.');
    if (first == std::string_view::npos) {
        return std::string(version);
    }
    const auto second = version.find('.', first + 1);
    if (second == std::string_view::npos) {
        return std::string(version);
    }
    return std::string(version.substr(0, second + 1)) + "x";
}

std::string PriorityClassToText(std::uint32_t priorityClass) {
    switch (priorityClass) {
    case kPriorityNormal:
        return "Normal";
    case kPriorityIdle:
        return "Low";
    case kPriorityHigh:
        return "High";
    case kPriorityRealTime:
        return "Real-Time";
    case kPriorityBelowNormal:
        return "Below-Normal";
    case kPriorityAboveNormal:
        return "Above-Normal";
    default:
        return {};
    }
}

// FIFO, round-robin and deadline policies count as real-time. Otherwise nice decides: -20..-11 is
// high, -10..-1 above normal, 0 normal, 1..10 below normal, and 11 up idle.
std::uint32_t priorityClassOf(int policy, int nice) {
    constexpr int kSchedDeadline = 6;
    if (policy == SCHED_FIFO || policy == SCHED_RR || policy == kSchedDeadline) {
        return kPriorityRealTime;
    }
    if (policy == SCHED_IDLE) {
        return kPriorityIdle;
    }
    if (nice <= -11) {
        return kPriorityHigh;
    }
    if (nice < 0) {
        return kPriorityAboveNormal;
    }
    if (nice == 0) {
        return kPriorityNormal;
    }
    return nice <= 10 ? kPriorityBelowNormal : kPriorityIdle;
}

std::string IntToTextOrUnknown(std::int64_t value) {
    return value == 0 ? std::string("??") : std::to_string(value);
}

// stat follows links. A missing file or anything but a regular file gives 0, the same as an empty
// file.
std::uint64_t GetFileSizeByName(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool ForceDeleteFile(const std::string& fileName) {
    // On Linux the folder's permissions decide; the file's own write protection is
    // cleared anyway so that the owner's intent is plain.
    struct stat st {};
    // lstat leaves a link's target alone: only a regular file lacking owner write permission is
    // chmodded.
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        ::chmod(fileName.c_str(), st.st_mode | S_IWUSR);
    }
    // A file that is already gone counts as deleted.
    return ::unlink(fileName.c_str()) == 0 || errno == ENOENT;
}

// Builds one entry per loaded module. The build id is kept only when the module's code facts could
// be read.
std::vector<ModuleFileInfo> describeModules() {
    std::vector<ModuleFileInfo> list;
    for (const auto& m : enumerateModules()) {
        ModuleFileInfo info;
        info.handle = m.handle;
        info.path = m.path;
        GetFileVersionInfo(m.path, info.description, info.version);
        info.size = GetFileSizeByName(m.path);
        info.modified = GetFileDateTime(m.path);
        info.kind = GetModuleKind(m.handle);
        ModuleCodeFacts code;
        if (readModuleCodeFacts(m.handle, code)) {
            info.buildId = std::move(code.buildId);
        }
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<TrapProcessInfo> BuildProcessesList(const ProcessListSource& source) {
    std::vector<TrapProcessInfo> list;
    // A negative ownUid means this process's real user id, so ownUid is never negative below.
    const long ownUid = source.ownUid >= 0 ? source.ownUid : static_cast<long>(::getuid());
    DIR* dir = ::opendir(source.procRoot.c_str());
    if (dir == nullptr) {
        return list;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only all-digit names of at most nine characters are taken as process folders.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) {
            continue;
        }
        const std::string base = IncludeTrailingPathDelimiter(source.procRoot) + name + "/";
        // "pid (comm) state ppid ...": the name may hold blanks and brackets, so the
        // fields start after the last ")".
        const std::string stat = readSmall(base + "stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue; // ended meanwhile, or unreadable
        }
        const std::string comm = stat.substr(open + 1, close - open - 1);
        std::vector<std::string> fields = SplitWords(std::string_view(stat).substr(close + 1), " \n");
        // field(20) reads fields[17]; a field past the end reads as 0. Here 19 is nice, 20 the
        // thread count and 41 the scheduling policy.
        const auto field = [&](std::size_t number) -> long long {
            // number as in proc(5): field 3 is the state, the first after the name
            const std::size_t index = number - 3;
            return index < fields.size() ? std::strtoll(fields[index].c_str(), nullptr, 10) : 0;
        };
        TrapProcessInfo info;
        info.ProcessId = static_cast<std::uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
        info.ThreadCount = static_cast<std::int32_t>(field(20));
        info.PriorityClass = priorityClassOf(static_cast<int>(field(41)), static_cast<int>(field(19)));

        const std::string status = readSmall(base + "status");
        // uid starts at -1, which never equals ownUid. Memory keeps its default when VmRSS is
        // absent or zero.
        long long uid = -1;
        long long rssKb = 0;
        statusNumber(status, "Uid", uid);
        if (statusNumber(status, "VmRSS", rssKb) && rssKb > 0) {
            info.Memory = static_cast<std::uint64_t>(rssKb) * 1024;
        }
        // Paths of other users' programs are theirs: only the bare name is shown.
        std::string path;
        if (uid == ownUid) {
            path = readLink(base + "exe");
        }
        // A target not starting with '/' is not used, and the name from stat is shown instead.
        if (!path.empty() && path.front() == '/') {
            info.FileName = path;
            GetFileVersionInfo(path, info.Description, info.Version);
        } else {
            info.FileName = comm;
        }
        list.push_back(std::move(info));
    }
    ::closedir(dir);
    // readdir gives no fixed order, so the list is sorted by process id.
    std::sort(list.begin(), list.end(),
              [](const TrapProcessInfo& a, const TrapProcessInfo& b) { return a.ProcessId < b.ProcessId; });
    return list;
}

std::uint32_t GetParentProcessId() {
    return static_cast<std::uint32_t>(::getppid());
}

// Each ELF offset is added to the loaded code start. The list is empty when the module has no
// name, no code start or an unreadable file; the error text is dropped.
std::vector<TrapFunctionInfo> readModuleExports(ModuleHandle module) {
    std::vector<TrapFunctionInfo> exports;
    const std::string path = GetModuleName(module);
    std::vector<ElfExport> found;
    std::string error;
    // The code's start read once: each read of the loaded headers is a system call.
    const std::uintptr_t codeStart = moduleCodeStart(module);
    if (path.empty() || codeStart == 0 || !readElfExports(path, found, error)) {
        return exports;
    }
    exports.reserve(found.size());
    for (const ElfExport& e : found) {
        exports.push_back({readableExportName(e.name), codeStart + e.offset, e.size});
    }
    return exports; // the offsets were sorted, so are the addresses
}

// Needs exports sorted by Address. upper_bound finds the first start above the address, and the
// loop then steps back through entries sharing the nearest lower start. With starts 0x100 (size
// 0x10) and 0x200, address 0x108 gives 0x100, since 8 < 0x10; address 0x180 gives null.
const TrapFunctionInfo* findExport(const std::vector<TrapFunctionInfo>& exports, std::uintptr_t address) {
    auto it = std::upper_bound(exports.begin(), exports.end(), address,
                               [](std::uintptr_t a, const TrapFunctionInfo& f) { return a < f.Address; });
    // Aliases share a start: any of them whose size covers the address answers.
    while (it != exports.begin()) {
        --it;
        // it->Address is never above address here, so the unsigned difference cannot wrap; a size
        // of zero never matches.
        if (address - it->Address < it->Size) {
            return &*it;
        }
        if (it != exports.begin() && (it - 1)->Address != it->Address) {
            break;
        }
    }
    return nullptr;
}

} // namespace hj::capture
