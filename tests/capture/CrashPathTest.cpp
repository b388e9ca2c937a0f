/*
 * Checks the crash path's module work against outside tools and real conditions. Code offsets and
 * init tables are compared with what readelf and nm print for the same files. Module snapshots and
 * option look-ups are made while another thread holds the dynamic loader. The emergency reserve is
 * checked under an address-space limit, and a gathered report is written to good and bad places.
 * Tests that change process-wide state run in a forked child through runInChild, or in a fresh
 * copy of the binary through runInFreshProcess, and each failing step returns its own exit code.
 */
#include "capture/CrashPath.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleLayout.h"
#include "capture/ModuleOptionsList.h"
#include "capture/ModuleSnapshot.h"
#include "capture/Sanitizer.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <link.h>
#include <malloc.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace hj::capture;
using hj::test::runInChild;

// Defined outside this file; the tests treat its address as one that lies inside the library
// probeLibraryPath finds.
extern "C" void* hjprobe_make_a();

namespace {

// Raised by markStart and markEnd, which the constructor and destructor attributes make into start
// and end steps of this binary; the init-table test expects markStart among the start steps and to
// have run exactly once.
std::atomic<int> g_started{0};
std::atomic<int> g_ended{0};
__attribute__((constructor)) void markStart() {
    ++g_started;
}
__attribute__((destructor)) void markEnd() {
    ++g_ended;
}

// The first LOAD segment's address and the first executable one's, from readelf.
struct Segments {
    std::uintptr_t first = 0;
    std::uintptr_t code = 0;
};
// Runs readelf on the file and reads each program-header row as type, offset and virtual address,
// skipping every row that is not LOAD; the first LOAD row gives `first`, the first one whose flags
// hold 'E' gives `code`, and both stay 0 when no such row exists.
Segments segmentsOf(const std::string& file) {
    Segments s;
    bool haveFirst = false;
    std::istringstream lines(hj::test::runCommand("readelf -lW '" + file + "'").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string type, offset, vaddr;
        fields >> type >> offset >> vaddr;
        if (type != "LOAD") {
            continue;
        }
        // std::stoull with base 16 accepts readelf's "0x" prefix.
        const auto address = static_cast<std::uintptr_t>(std::stoull(vaddr, nullptr, 16));
        if (!haveFirst) {
            s.first = address;
            haveFirst = true;
        }
        // Flags stand before the alignment: "R E" or "RWE".
        const auto align = line.rfind("0x");
        // The last "0x" on the row starts the alignment column, so the text before it ends with
        // the flags; an 'E' counts only when it lies after the address field. Example: "LOAD
        // 0x001000 0x0000000000001000 ... R E 0x1000" sets code to 0x1000.
        const std::string flags = line.substr(0, align);
        if (s.code == 0 && flags.find('E') != std::string::npos &&
            flags.find('E') > line.find(vaddr) + vaddr.size()) {
            s.code = address;
        }
    }
    return s;
}

// Section size from readelf -SW.
std::size_t sectionSize(const std::string& file, const std::string& name) {
    std::istringstream lines(hj::test::runCommand("readelf -SW '" + file + "'").output);
    std::string line;
    while (std::getline(lines, line)) {
        // The spaces around the name stop a longer section name that contains it from matching.
        // The fields after the name are type, address, offset and size, and size is read as hex: a
        // row with size 000010 gives 16. Returns 0 when no row names the section.
        const auto at = line.find(" " + name + " ");
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(at + name.size() + 2));
        std::string type, address, offset, size;
        fields >> type >> address >> offset >> size;
        return static_cast<std::size_t>(std::stoull(size, nullptr, 16));
    }
    return 0;
}

// The first loaded module whose path contains the probe library's file name, or an empty string
// when it is not loaded.
std::string probeLibraryPath() {
    for (const auto& m : enumerateModules()) {
        if (m.path.find("libhj_objprobe_a.so") != std::string::npos) {
            return m.path;
        }
    }
    return {};
}

// Reads nm's "address kind name" triples for defined dynamic symbols and returns the file-relative
// address of `symbol`, or 0 when it is not listed.
std::uintptr_t symbolValue(const std::string& file, const std::string& symbol) {
    std::istringstream lines(hj::test::runCommand("nm -D --defined-only '" + file + "'").output);
    std::string address, kind, name;
    while (lines >> address >> kind >> name) {
        if (name == symbol) {
            return static_cast<std::uintptr_t>(std::stoull(address, nullptr, 16));
        }
    }
    return 0;
}

// Holds the dynamic loader's locks until released: another thread loads a library whose
// start step waits (inside dl_iterate_phdr) for the go.
class LoaderLockHolder {
public:
    // The environment variable is set before the thread starts, so the blocker library can read
    // from it which pipe ends to use. If a pipe cannot be made, the constructor returns with
    // m_held false and no thread.
    LoaderLockHolder() {
        if (::pipe(m_inside) != 0 || ::pipe(m_go) != 0) {
            return;
        }
        const std::string fds = std::to_string(m_inside[1]) + " " + std::to_string(m_go[0]);
        ::setenv("HJ_LOADER_BLOCK", fds.c_str(), 1);
        m_thread = std::thread([] { ::dlopen(HJ_LOADER_BLOCKER, RTLD_NOW); });
        char c;
        // Blocks until the blocker writes one byte into m_inside, so held() is true only once the
        // other thread has reached the library's start step inside dlopen.
        m_held = ::read(m_inside[0], &c, 1) == 1;
    }
    // The go byte lets the blocked start step finish, so dlopen returns and the thread can be
    // joined.
    ~LoaderLockHolder() {
        ::write(m_go[1], "g", 1);
        m_thread.join();
    }
    bool held() const { return m_held; }

private:
    int m_inside[2] = {-1, -1};
    int m_go[2] = {-1, -1};
    bool m_held = false;
    std::thread m_thread;
};

} // namespace

TEST(CrashPath, CodeOffsetsCountFromTheFirstCodeSegment) {
    const std::string probe = probeLibraryPath();
    ASSERT_FALSE(probe.empty());
    const ModuleHandle probeHandle = FindModuleOfAddress(reinterpret_cast<const void*>(&hjprobe_make_a));
    const Segments probeSegments = segmentsOf(probe);
    ASSERT_NE(probeSegments.code, 0u);
    const std::uintptr_t symbol = symbolValue(probe, "hjprobe_make_a");
    ASSERT_NE(symbol, 0u);
    // The map file's offset of the routine: from the first code segment.
    const std::uintptr_t offset = symbol - probeSegments.code;
    EXPECT_EQ(CodeOffsetToAddress(probeHandle, offset), reinterpret_cast<std::uintptr_t>(&hjprobe_make_a));
    std::uintptr_t back = 0;
    ASSERT_TRUE(AddressToCodeOffset(probeHandle, reinterpret_cast<std::uintptr_t>(&hjprobe_make_a), back));
    EXPECT_EQ(back, offset);

    const Segments own = segmentsOf(GetApplicationExeName());
    // The main module's handle stands for its first LOAD segment, so its code starts at handle -
    // first + code; with first 0 and code 0x1000, that is handle + 0x1000.
    EXPECT_EQ(moduleCodeStart(mainModuleHandle()), mainModuleHandle() - own.first + own.code);
    // A null handle, and a stack address used as a handle that belongs to no module, both give 0
    // instead of an address.
    EXPECT_EQ(CodeOffsetToAddress(0, 16), 0u);
    EXPECT_EQ(CodeOffsetToAddress(reinterpret_cast<ModuleHandle>(&back), 16), 0u) << "no module there";
}

TEST(CrashPath, ModuleInitTableHoldsTheStartAndEndSteps) {
    ModuleInitTable table;
    ASSERT_TRUE(GetModuleInitTable(table));
    const std::string exe = GetApplicationExeName();
    // Each entry of .init_array and .fini_array is one ModuleStep, so the section's size divided
    // by that size is the count the table must report.
    EXPECT_EQ(table.initCount, sectionSize(exe, ".init_array") / sizeof(ModuleStep));
    EXPECT_EQ(table.finiCount, sectionSize(exe, ".fini_array") / sizeof(ModuleStep));
    ASSERT_NE(table.initArray, nullptr);
    ASSERT_NE(table.finiArray, nullptr);
    EXPECT_NE(std::find(table.initArray, table.initArray + table.initCount, &markStart),
              table.initArray + table.initCount);
    EXPECT_NE(std::find(table.finiArray, table.finiArray + table.finiCount, &markEnd),
              table.finiArray + table.finiCount);
    EXPECT_EQ(g_started.load(), 1) << "the loader ran the step this table names";

    ModuleInitTable same;
    // Passing the main module's handle explicitly must give the same arrays; a stack address names
    // no module, so the look-up fails.
    ASSERT_TRUE(GetModuleInitTable(same, mainModuleHandle()));
    EXPECT_EQ(same.initArray, table.initArray);
    EXPECT_FALSE(GetModuleInitTable(same, reinterpret_cast<ModuleHandle>(&same)));
}

TEST(CrashPath, ModulesAndTheirOptionsAreFoundWhileTheLoaderIsBusy) {
    const ModuleHandle probeHandle = FindModuleOfAddress(reinterpret_cast<const void*>(&hjprobe_make_a));
    const std::string probePath = probeLibraryPath();
    // Prepared and loaded in the parent before forking, so the child only reads what already
    // exists while the loader is held.
    ASSERT_TRUE(PrepareCrashPath());
    ModuleOptionsList list;
    list.LoadAllModulesOptions();
    // The crash path may meet a thread that holds the loader's lock: it must not wait.
    EXPECT_EQ(runInChild([&] {
                  // Exit codes say which step failed: 6 the lock was never held, 2 no snapshot, 3
                  // a different module or path, 4 no options, 5 a different code start.
                  const LoaderLockHolder busy;
                  if (!busy.held()) {
                      return 6;
                  }
                  ModuleHandle handle = 0;
                  char path[4096];
                  if (!snapshotModuleOf(reinterpret_cast<const void*>(&hjprobe_make_a), handle, path,
                                        sizeof path)) {
                      return 2;
                  }
                  if (handle != probeHandle || probePath != path) {
                      return 3;
                  }
                  if (list.GetModuleOptionsByAddress(reinterpret_cast<const void*>(&hjprobe_make_a)) ==
                      nullptr) {
                      return 4;
                  }
                  if (CodeOffsetToAddress(handle, 0) != moduleCodeStart(probeHandle)) {
                      return 5;
                  }
                  // _Exit skips busy's destructor and the exit handlers, so the child ends without
                  // releasing or joining the blocked thread.
                  std::_Exit(0); // the loader thread stays stuck
              }),
              0);
    ModuleHandle first = 0;
    char path[8];
    // An 8-byte buffer holds seven characters and the terminator, so the main module's longer path
    // comes back cut to seven characters.
    ASSERT_TRUE(snapshotModuleAt(0, first, path, sizeof path));
    EXPECT_EQ(first, mainModuleHandle());
    EXPECT_EQ(std::strlen(path), sizeof path - 1) << "a long path is cut to the buffer";
    EXPECT_GT(snapshotModuleCount(), 3u);
}

// Runs `body` in a new copy of this test binary that runs only the current test, and returns
// its exit code: for what depends on the state of the whole process (the heap), which the
// tests run before it in the same binary would otherwise have changed.
int runInFreshProcess(const std::function<int()>& body) {
    // The same call has two roles. In the copy started with the variable equal to this test's
    // name, it runs `body` and exits with its result. Anywhere else, it starts that copy and waits
    // for it.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    static constexpr char kVariable[] = "HJ_FRESH_PROCESS_TEST";
    if (const char* running = std::getenv(kVariable); running != nullptr && name == running) {
        int code = 99;
        try {
            // 99 is kept only if body returns without setting it, and 98 marks an exception
            // escaping body.
            code = body();
        } catch (...) {
            code = 98;
        }
        // _exit does not flush stdio, so buffered output is flushed here first or it would be
        // lost.
        std::fflush(nullptr);
        ::_exit(code);
    }
    const pid_t child = ::fork();
    // The child sets the variable, silences stdout, and replaces itself with this binary filtered
    // to the current test; 97 means exec failed.
    if (child == 0) {
        ::setenv(kVariable, name.c_str(), 1);
        ::dup2(::open("/dev/null", O_WRONLY), 1); // the copy's own test listing
        const std::string filter = "--gtest_filter=" + name;
        ::execl("/proc/self/exe", "CaptureTest", filter.c_str(), nullptr);
        ::_exit(97);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    // A normal exit gives its code, and a death by signal gives 128 plus the signal, e.g. 139 for
    // SIGSEGV (11); -1 means fork or wait failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CrashPath, ReserveIsGivenBackWhenMemoryRunsOut) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
    EXPECT_EQ(runInFreshProcess([] {
                  // Exit codes: 4 no reserve to start with, 6 mallopt refused, 5 VmSize unreadable
                  // or the limit not set, 2 the allocation failed, 3 the reserve still held
                  // afterwards.
                  if (!PrepareCrashPath() || !HasEmergencyMemory()) {
                      return 4;
                  }
                  // The block needs room of its own: a fixed threshold sends it to the system,
                  // not to a free chunk of the heap.
                  if (::mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 1) {
                      return 6;
                  }
                  // Leave less room than the allocation needs, but less than the reserve too.
                  std::ifstream status("/proc/self/status");
                  std::string line;
                  long kb = 0;
                  while (std::getline(status, line)) {
                      if (line.rfind("VmSize:", 0) == 0) {
                          kb = std::stol(line.substr(7));
                      }
                  }
                  // VmSize is in kB, so the limit is the current size plus 1 MiB, in bytes: for
                  // VmSize 50000 the limit is 52224000.
                  const rlim_t limit = static_cast<rlim_t>(kb + 1024) * 1024;
                  const rlimit rl{limit, limit};
                  if (kb == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) {
                      return 5;
                  }
                  try {
                      // 3 MiB is more than the 1 MiB of room left, yet the test expects the
                      // allocation to succeed and the reserve to be gone afterwards.
                      std::unique_ptr<char[]> block(new char[3 << 20]);
                      block[0] = 1;
                  } catch (const std::bad_alloc&) {
                      return 2;
                  }
                  return HasEmergencyMemory() ? 3 : 0;
              }),
              0);
#endif
}

TEST(ModuleOptionsList, LoaderRunsWithoutTheListLock) {
    const ModuleHandle probeHandle = FindModuleOfAddress(reinterpret_cast<const void*>(&hjprobe_make_a));
    // A loader that comes back into the list on its own thread (a failure inside it that
    // reaches the raise hook): the nested look-up loads nothing and does not wait.
    EXPECT_EQ(runInChild([&] {
                  // `self` is set after construction; the lambda reads it only when a look-up runs
                  // the loader, which happens after that assignment. The nested look-up of the
                  // main module from inside the loader must return null (code 3 otherwise), and
                  // the outer look-up of the probe must still succeed (code 2 otherwise).
                  ModuleOptionsList* self = nullptr;
                  bool nestedFound = true;
                  ModuleOptionsList list([&](ModuleHandle, const std::string& path) {
                      nestedFound = self->GetModuleOptionsByHandle(mainModuleHandle()) != nullptr;
                      return std::make_unique<TrapModuleOptions>(path);
                  });
                  self = &list;
                  if (list.GetModuleOptionsByHandle(probeHandle) == nullptr) {
                      return 2;
                  }
                  return nestedFound ? 3 : 0;
              }),
              0);
    // Another thread finds made options while a loader is at work.
    EXPECT_EQ(runInChild([&] {
                  std::atomic<bool> looked{false};
                  // The loader for the probe spins until `looked` is set. The main thread's second
                  // look-up of the main module must therefore succeed while that loader is still
                  // running, or the spin never ends and the child hangs.
                  ModuleOptionsList list([&](ModuleHandle handle, const std::string& path) {
                      while (handle == probeHandle && !looked) {
                          std::this_thread::yield();
                      }
                      return std::make_unique<TrapModuleOptions>(path);
                  });
                  TrapModuleOptions* main = list.GetModuleOptionsByHandle(mainModuleHandle());
                  std::thread loading([&] { list.GetModuleOptionsByHandle(probeHandle); });
                  const bool same = list.GetModuleOptionsByHandle(mainModuleHandle()) == main;
                  looked = true;
                  loading.join();
                  // Only the main module and the probe were looked up, so exactly two handles are
                  // expected, and the main module's options must be the same object both times.
                  return same && main != nullptr && list.handles().size() == 2 ? 0 : 2;
              }),
              0);
}

namespace {

// A handling's first form of its report, gathered for a fault in this test, bound for `log`.
void gatherFor(const std::string& log, RawStack& stack) {
    // Fills `stack` from the current call chain and records the top frame as the fault address, or
    // 0 when the walk found no frame, before pointing the log at `log` and gathering.
    stack.clear();
    walkStackHere(stack);
    // Static, so the info keeps one fixed address across calls and after this function returns;
    // each call overwrites it.
    static ExceptionInfo info;
    info.threadId = currentThreadId();
    info.stack = &stack;
    info.address = stack.count > 0 ? stack.addresses[0] : 0;
    std::snprintf(info.className, sizeof info.className, "SIGSEGV");
    setCrashLogFile(log);
    beginGatheredReport();
    gatherFixedReport(info);
}

std::string outcome(bool written) {
    // Formats the handling's outcome line into a fixed 4608-byte buffer for an exact comparison
    // with the expected text.
    char text[4608];
    FixedText line(text, sizeof text);
    describeGatheredReport(line, written);
    return line.text();
}

} // namespace

// The crash path's write of the report as far as gathered: it makes the log's folder as the
// log does, counts the report as stored only once it is written, says why when it cannot
// write, and never waits on a FIFO in the log's place.
TEST(CrashPath, TheGatheredReportMakesItsFolderAndCountsAsStoredOnlyWhenWritten) {
    hj::test::ScratchDir dir;
    auto stack = std::make_unique<RawStack>();
    takeModuleSnapshot();

    const std::string log = dir.file("new/deeper/CaptureTest.elf");
    gatherFor(log, *stack);
    EXPECT_EQ(std::string(gatheredLogFile()), log);
    // The second write in the same handling is refused.
    EXPECT_TRUE(writeGatheredReport());
    EXPECT_TRUE(reportStored());
    EXPECT_FALSE(writeGatheredReport()) << "once per handling";
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
    // The made folders get mode 0700 and the log 0600, whatever the umask lets through for other
    // files.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hj::test::readFile(log).rfind("FaultTrap ", 0), 0u);
    EXPECT_EQ(outcome(true), "; the report as far as gathered is in " + log);

    // A plain file named "plain" makes every folder below it impossible, so the write fails with
    // the system's "Not a directory" text.
    std::ofstream(dir.file("plain")) << "a file where a folder should be";
    const std::string blocked = dir.file("plain/logs/CaptureTest.elf");
    gatherFor(blocked, *stack);
    EXPECT_FALSE(writeGatheredReport());
    EXPECT_FALSE(reportStored()) << "nothing was written";
    EXPECT_EQ(outcome(false), "; no report could be written to " + blocked + " (Not a directory)");

    const std::string fifo = dir.file("fifo.elf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    gatherFor(fifo, *stack);
    // A FIFO is refused as "not a plain file" instead of being opened, so nothing blocks waiting
    // for a reader.
    EXPECT_FALSE(writeGatheredReport()) << "returns at once: nobody reads the FIFO";
    EXPECT_FALSE(reportStored());
    EXPECT_EQ(outcome(false), "; no report could be written to " + fifo + " (not a plain file)");
    // Clears the log path so later tests do not write to this scratch folder.
    setCrashLogFile({});
}
