/*
 * Checks the capture layer's view of the system against a fixture proc tree and the live process:
 * the process list built from a given root, the mapping of scheduling policy and nice value to
 * priority classes, the text formatters, version data read from ELF notes and library file names,
 * the module list with kinds and handles, and the exports of a loaded module. The live tests rely
 * on this program having loaded libstdc++ and the probe library that defines hjprobe_make_a, whose
 * address serves as a known point inside a module other than the main one.
 */
#include "capture/SystemInfo.h"
#include "capture/ElfImage.h"
#include "capture/ModuleList.h"
#include "capture/TrapCore.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hj::capture;

// Its address is a point inside the probe library, used to find that module and to look the
// function up in its exports.
extern "C" void* hjprobe_make_a();

namespace {

// Returns all the command wrote to standard output, read in 4096-byte chunks; if popen fails the
// result is empty, which callers read as "tool not available" rather than as a failure.
std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    ::pclose(pipe);
    return output;
}

// Returns the first module whose path ends with fileName, or nullptr. The size check keeps the
// suffix compare from starting before the path; for "/usr/lib/libstdc++.so.6" and "libstdc++.so.6"
// it compares the last 14 characters.
const ModuleFileInfo* findModule(const std::vector<ModuleFileInfo>& modules, const std::string& fileName) {
    for (const auto& m : modules) {
        if (m.path.size() >= fileName.size() &&
            m.path.compare(m.path.size() - fileName.size(), fileName.size(), fileName) == 0) {
            return &m;
        }
    }
    return nullptr;
}

} // namespace

// With ownUid 1000, entries of other users are expected to show only a name, and kernel threads a
// name with zero memory. The table is in ascending pid order, so it also checks numeric sorting:
// as text, "100" and "300" would come before "42" and "7".
TEST(SystemInfo, ProcessListFromAFakeProc) {
    ProcessListSource source;
    source.procRoot = (hj::test::fixtureDir("capture") / "proc").string();
    source.ownUid = 1000;
    const auto list = BuildProcessesList(source);
    ASSERT_EQ(list.size(), 5u);
    const struct {
        std::uint32_t pid;
        const char* fileName;
        std::uint32_t priority;
        std::uint64_t memory;
        std::int32_t threads;
    } want[] = {
        {1, "systemd", kPriorityNormal, 12000 * 1024, 1}, // another user: the name only
        {7, "kworker/0:1-events", kPriorityNormal, 0, 1}, // kernel thread
        {42, "/opt/hengjian/Brevanta", kPriorityBelowNormal, 51200 * 1024, 7},
        {100, "/usr/bin/rtkit", kPriorityRealTime, 3 * 1024, 3},       // replaced file
        {300, "secret (agent)", kPriorityAboveNormal, 2048 * 1024, 2}, // another user
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].ProcessId, want[i].pid) << "sorted by number, not by text";
        EXPECT_EQ(list[i].FileName, want[i].fileName) << want[i].pid;
        EXPECT_EQ(list[i].PriorityClass, want[i].priority) << want[i].pid;
        EXPECT_EQ(list[i].Memory, want[i].memory) << want[i].pid;
        EXPECT_EQ(list[i].ThreadCount, want[i].threads) << want[i].pid;
        // No fixture entry gets a version string.
        EXPECT_EQ(list[i].Version, "");
    }
    // A missing proc root yields an empty list rather than an error.
    source.procRoot = "/no/such/proc";
    EXPECT_TRUE(BuildProcessesList(source).empty());
}

// This process must appear with its executable name, at least one thread, nonzero memory and
// HJ_PROJECT_VERSION followed by ".0", and the whole list must be ordered by pid.
TEST(SystemInfo, LiveProcessListHoldsThisProgram) {
    const auto list = BuildProcessesList();
    const auto self = std::find_if(list.begin(), list.end(), [](const TrapProcessInfo& p) {
        return p.ProcessId == static_cast<std::uint32_t>(::getpid());
    });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->FileName, GetApplicationExeName());
    EXPECT_GE(self->ThreadCount, 1);
    EXPECT_GT(self->Memory, 0u);
    EXPECT_EQ(self->Version, std::string(HJ_PROJECT_VERSION) + ".0");
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.ProcessId < b.ProcessId; }));
    EXPECT_EQ(GetParentProcessId(), static_cast<std::uint32_t>(::getppid()));
}

// The table fixes the class boundaries: nice -20..-11 is High, -10..-1 Above-Normal, 0 Normal,
// 1..10 Below-Normal, 11..19 Low. SCHED_BATCH follows the nice value, SCHED_IDLE at nice 0 is Low,
// and FIFO and RR are Real-Time.
TEST(SystemInfo, PriorityClasses) {
    const struct {
        int policy;
        int nice;
        const char* text;
    } cases[] = {
        {SCHED_OTHER, -20, "High"},         {SCHED_OTHER, -11, "High"},
        {SCHED_OTHER, -10, "Above-Normal"}, {SCHED_OTHER, -1, "Above-Normal"},
        {SCHED_OTHER, 0, "Normal"},         {SCHED_BATCH, 1, "Below-Normal"},
        {SCHED_OTHER, 10, "Below-Normal"},  {SCHED_OTHER, 11, "Low"},
        {SCHED_OTHER, 19, "Low"},           {SCHED_IDLE, 0, "Low"},
        {SCHED_FIFO, 0, "Real-Time"},       {SCHED_RR, 5, "Real-Time"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PriorityClassToText(priorityClassOf(c.policy, c.nice)), c.text)
            << c.policy << " " << c.nice;
    }
    // A class value of 0 has no text.
    EXPECT_EQ(PriorityClassToText(0), "");
}

TEST(SystemInfo, Formatters) {
    // Rounds to the nearest kilobyte: 1536 bytes is 1.5 Kb and gives 2, 1535 gives 1.
    EXPECT_EQ(SizeToKbText(1536), "2 Kb");
    EXPECT_EQ(SizeToKbText(1535), "1 Kb");
    EXPECT_EQ(SizeToKbText(0), "");
    // 5<<32 bytes is 21474836480, and 21474836480 / 1024 = 20971520, so the size must not be cut
    // to 32 bits.
    EXPECT_EQ(SizeToKbText(5ull << 32), "20971520 Kb");
    // A third component becomes "x"; a two-part version is kept as it is.
    EXPECT_EQ(ShortVersionText("6.0.24"), "6.0.x");
    EXPECT_EQ(ShortVersionText("6.0"), "6.0");
    EXPECT_EQ(IntToTextOrUnknown(0), "??");
    EXPECT_EQ(IntToTextOrUnknown(12), "12");
    // Drops the last path component; a file at the root keeps "/", and a bare name has no
    // directory.
    EXPECT_EQ(GetFileDir("/opt/hj/Brevanta"), "/opt/hj");
    EXPECT_EQ(GetFileDir("/Brevanta"), "/");
    EXPECT_EQ(GetFileDir("Brevanta"), "");
}

TEST(SystemInfo, VersionsFromNotesAndLibraryNames) {
    std::string description, version;
    ASSERT_TRUE(GetApplicationVersionInfo(description, version));
    EXPECT_EQ(version, std::string(HJ_PROJECT_VERSION) + ".0");
    EXPECT_EQ(description, "衡笺通用票据打印软件");
    // The same note as binutils sees it.
    const std::string notes = runCommand("readelf -nW '" + GetApplicationExeName() + "' 2>/dev/null");
    // Checked only when readelf ran and printed something.
    if (!notes.empty()) {
        EXPECT_NE(notes.find("Hengjian"), std::string::npos) << notes;
    }

    hj::test::ScratchDir dir;
    const std::string plain = dir.file("plain.txt");
    std::ofstream(plain) << "no ELF here";
    // A failed read of a non-ELF file leaves both outputs empty; a missing file fails too.
    EXPECT_FALSE(GetFileVersionInfo(plain, description, version));
    EXPECT_EQ(description, "");
    EXPECT_EQ(version, "");
    EXPECT_FALSE(GetFileVersionInfo(dir.file("missing"), description, version));

    // A library: its version from the real file name behind the SONAME.
    const auto modules = describeModules();
    // libstdc++ is linked into this test, so it must be among the loaded modules, with a version
    // beginning "6.0." and the plain Library kind.
    const ModuleFileInfo* libstdcxx = findModule(modules, "libstdc++.so.6");
    ASSERT_NE(libstdcxx, nullptr);
    EXPECT_EQ(readFileSoname(libstdcxx->path), "libstdc++.so.6");
    EXPECT_EQ(libstdcxx->version.rfind("6.0.", 0), 0u) << libstdcxx->version;
    EXPECT_EQ(libstdcxx->kind, ModuleKind::Library);
}

TEST(ModuleList, ModulesAndKinds) {
    const auto modules = describeModules();
    ASSERT_FALSE(modules.empty());
    // The main executable comes first, its handle equals mainModuleHandle, and its size and
    // modification time are set.
    EXPECT_EQ(modules.front().path, GetApplicationExeName());
    EXPECT_EQ(modules.front().kind, ModuleKind::Program);
    EXPECT_EQ(modules.front().handle, mainModuleHandle());
    EXPECT_GT(modules.front().size, 0u);
    EXPECT_GT(modules.front().modified, 0);

    const ModuleFileInfo* probe = findModule(modules, "libhj_objprobe_a.so");
    ASSERT_NE(probe, nullptr);
    // The probe library carries a note of the program's kind, which makes it a Package and
    // supplies its version and description.
    EXPECT_EQ(probe->kind, ModuleKind::Package) << "a library carrying the program's note";
    EXPECT_EQ(probe->version, "2.3.4.5");
    EXPECT_EQ(probe->description, "object probe");
    EXPECT_TRUE(IsModuleLibrary(probe->handle));
    EXPECT_FALSE(IsModuleLibrary(mainModuleHandle()));

    EXPECT_EQ(FindModuleOfAddress(reinterpret_cast<const void*>(&hjprobe_make_a)), probe->handle);
    // GetModuleKind is part of the capture layer linked into this test, so its address resolves to
    // the main module.
    EXPECT_EQ(FindModuleOfAddress(reinterpret_cast<const void*>(&GetModuleKind)), currentModuleHandle());
    EXPECT_EQ(currentModuleHandle(), mainModuleHandle()) << "the layer is linked into the test program";
    EXPECT_EQ(GetModuleName(probe->handle), probe->path);
    EXPECT_EQ(moduleHandleOfName("libhj_objprobe_a.so"), probe->handle);
    // An empty name matches no module and gives handle 0.
    EXPECT_EQ(moduleHandleOfName(""), 0u);
    EXPECT_TRUE(IsValidModule(probe->handle));
    // Only the exact handle is valid; 4096 bytes past it is rejected.
    EXPECT_FALSE(IsValidModule(probe->handle + 4096));
    EXPECT_EQ(GetModuleKind(0), ModuleKind::Unreadable);
    // Handle 0 and the address of a local vector object are both Unreadable.
    EXPECT_EQ(GetModuleKind(reinterpret_cast<std::uintptr_t>(&modules)), ModuleKind::Unreadable);
    EXPECT_EQ(FindModuleOfAddress(nullptr), 0u);
}

// Reads the export table of the module holding hjprobe_make_a and checks it against that
// function's live address.
TEST(SystemInfo, ExportsOfALoadedModule) {
    const auto probe = reinterpret_cast<std::uintptr_t>(&hjprobe_make_a);
    const ModuleHandle module = FindModuleOfAddress(reinterpret_cast<const void*>(probe));
    ASSERT_NE(module, 0u);
    const std::vector<TrapFunctionInfo> exports = readModuleExports(module);
    ASSERT_FALSE(exports.empty());
    EXPECT_TRUE(std::is_sorted(
        exports.begin(), exports.end(),
        [](const TrapFunctionInfo& a, const TrapFunctionInfo& b) { return a.Address < b.Address; }));
    const auto named = std::find_if(exports.begin(), exports.end(),
                                    [](const TrapFunctionInfo& f) { return f.Name == "hjprobe_make_a"; });
    ASSERT_NE(named, exports.end());
    EXPECT_EQ(named->Address, probe) << "at its address in this process";
    // The size must exceed 1 so that probe + 1 still lies inside the function.
    ASSERT_GT(named->Size, 1u);
    // An address inside the function finds it; the module's header lies in no function.
    const TrapFunctionInfo* inside = findExport(exports, probe + 1);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->Address, probe);
    EXPECT_EQ(findExport(exports, module), nullptr);
    // Its end is outside it.
    const TrapFunctionInfo* after = findExport(exports, probe + named->Size);
    // The byte just past the end may belong to a following export but never to hjprobe_make_a, so
    // a function's range is half-open.
    EXPECT_TRUE(after == nullptr || after->Address != probe);
    // Handle 0 yields no exports.
    EXPECT_TRUE(readModuleExports(0).empty());
}
