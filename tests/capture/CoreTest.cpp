/*
 * Unit tests of the capture layer's support routines: environment-variable expansion, version
 * comparison, date and address formatting, text splitting, UTF-16 to UTF-8 conversion,
 * import-thunk resolution, guarded memory reads and the memory map, path handling, GuardedCall's
 * error wrapping, handle and thread checks, the last-error record and the internal-error report.
 * ZoneScope changes TZ for one block and restores it afterwards, and PageBeforeHole maps two pages
 * and unmaps the second, so that a read running past the first page meets unmapped memory. Tests
 * that change process state mostly undo it at the end or do the work in a forked child.
 */
#include "capture/InternalError.h"
#include "capture/LastError.h"
#include "capture/MemoryProbe.h"
#include "capture/TrapCore.h"
#include "capture/TrapErrors.h"
#include "capture/TrapSupport.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace hj::capture;

namespace {

// Sets TZ for one test and puts the old one back.
class ZoneScope {
public:
    // Remembers whether TZ was set, so the destructor can unset it rather than leave an empty
    // value; tzset after each change makes the C library's zone data follow TZ at once.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
            m_had = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (m_had) {
            ::setenv("TZ", m_old.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Two mapped pages of which the second is unmapped again: an address range that ends in
// a hole.
struct PageBeforeHole {
    PageBeforeHole() {
        // The second page is unmapped right after mapping, so hole is a known-unmapped address
        // next to a readable page and size covers only the page that stays, which the destructor
        // unmaps.
        const long page = ::sysconf(_SC_PAGESIZE);
        base = static_cast<char*>(
            ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::munmap(base + page, page);
        hole = base + page;
        size = static_cast<std::size_t>(page);
    }
    ~PageBeforeHole() { ::munmap(base, size); }
    char* base;
    char* hole;
    std::size_t size;
};

} // namespace

TEST(TrapCore, ExpandsVariables) {
    // The working folder is the expected expansion of %CD%.
    char folder[4096];
    ASSERT_NE(::getcwd(folder, sizeof folder), nullptr);
    ::setenv("HJ_A", "alpha", 1);
    ::setenv("HJ_PCT", "%HJ_A%", 1);
    ::setenv("HJ_MIXED_Case", "mixed", 1);
    ::unsetenv("HJ_NOWHERE");
    // The cases require: unknown names expand to nothing, a lone % or one enclosing spaces stays
    // literal, expansion is not repeated (%HJ_PCT% gives the literal %HJ_A%), names match without
    // regard to case, and %date% and %CD% are supplied by the layer.
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {"%HJ_A%", "alpha"},
        {"[%HJ_A%%HJ_A%]", "[alphaalpha]"},
        {"%HJ_NOWHERE%", ""},
        {"100% sure", "100% sure"},
        {"%", "%"},
        {"50%%HJ_A%", "50%alpha"},
        {"%not a name%", "%not a name%"},
        {"%HJ_PCT%", "%HJ_A%"},
        {"%hj_mixed_case%", "mixed"},
        {"%date%", CurrentDateText()},
        {"%CD% end", std::string(folder) + " end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandEnvironmentVars(c.text), c.want) << c.text;
    }
    // ComputerName is answered by the layer itself, with GetComputerName's value.
    EXPECT_EQ(GetEnvironmentVar("ComputerName"), GetComputerName());
    ::unsetenv("HJ_A");
    ::unsetenv("HJ_PCT");
    ::unsetenv("HJ_MIXED_Case");
}

TEST(TrapCore, ComparesVersionsAsNumbers) {
    const struct {
        const char* oldVersion;
        const char* newVersion;
        bool newer;
    } cases[] = {
        {"1.9", "1.10", true},
        {"1.10", "1.9", false},
        {"1.0.99999", "1.0.100000", true},
        {"1.0.100000", "1.0.99999", false},
        {"1.2.3", "1.2.3", false},
        {"01.2", "1.2", false},
        {"1.0", "1.0.0.1", true},
        {"1.0.0.0", "1.0", false},
        {"6.0 24", "6.0 100", true},
        {"", "1.0", false},
        {"1.0", "", false},
        {"1.0a", "1.0b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.oldVersion, c.newVersion), c.newer)
            << c.oldVersion << " -> " << c.newVersion;
    }
    // Each part is padded to five digits; a part already longer, as 123456, is kept whole.
    EXPECT_EQ(NormalizeVersionText("1.2.3 4"), "00001.00002.00003 00004");
    EXPECT_EQ(PadVersionPart("123456"), "123456");
}

TEST(TrapCore, Rfc822DateKeepsTheZoneMinutes) {
    {
        ZoneScope zone("Asia/Kolkata");
        // The offset keeps its minutes: +0530 is 5 hours 30 minutes, which GetTimeZoneMinutes
        // returns as 5 × 60 + 30 = 330.
        EXPECT_EQ(DateTimeToRFC822(0), "Thu, 1 Jan 1970 05:30:00 +0530");
        EXPECT_EQ(DateTimeToRFC822(1709627589), "Tue, 5 Mar 2024 14:03:09 +0530");
        EXPECT_EQ(GetTimeZoneMinutes(0), 330);
    }
    {
        ZoneScope zone("America/St_Johns");
        // A zone west of UTC gives a negative offset that also keeps its minutes.
        EXPECT_EQ(DateTimeToRFC822(1709627589), "Tue, 5 Mar 2024 05:03:09 -0330");
    }
    {
        ZoneScope zone("UTC");
        EXPECT_EQ(DateTimeToRFC822(1709627589), "Tue, 5 Mar 2024 08:33:09 +0000");
    }
}

TEST(TrapCore, AddressesHaveSixteenDigits) {
    // Addresses are zero-padded to 16 uppercase hex digits.
    EXPECT_EQ(formatAddress(0x1234), "0000000000001234");
    EXPECT_EQ(formatAddress(0x7FFFDEADBEEFull), "00007FFFDEADBEEF");
    const auto here = reinterpret_cast<std::uintptr_t>(&DateTimeToRFC822);
    const std::string text = GetLocationText(here);
    // rfind at position 0 is a starts-with test: the text must begin with "$", the address and " -
    // [".
    EXPECT_EQ(text.rfind("$" + formatAddress(here) + " - [", 0), 0u) << text;
}

TEST(TrapCore, SplitsTexts) {
    using V = std::vector<std::string>;
    // The cases show the flags: the first keeps each delimiter as an item of its own, the second
    // keeps the empty item between two adjacent delimiters.
    EXPECT_EQ(SplitString("a,b;;c", ",;", false, false), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitString("a,b;;c", ",;", false, true), (V{"a", "b", "", "c"}));
    EXPECT_EQ(SplitString("a,b", ",", true, false), (V{"a", ",", "b"}));
    // SplitWords trims the spaces around each word and drops empty items.
    EXPECT_EQ(SplitWords("  one, two ,,three  ", ","), (V{"one", "two", "three"}));
    EXPECT_EQ(ReplaceText("a-b-c", "-", "--"), "a--b--c");
}

TEST(TrapCore, WideToUtf8) {
    const char16_t text[] = u"A€😀";
    const std::size_t count = 4; // A, €, and the surrogate pair
    // With no buffer the result is the size needed, terminator included: 1 + 3 + 4 + 1 = 9 bytes.
    EXPECT_EQ(WideToUtf8(nullptr, 0, text, count), 1u + 3u + 4u + 1u);
    char out[16];
    // With room, the result counts the bytes written without the terminator: 8.
    ASSERT_EQ(WideToUtf8(out, sizeof out, text, count), 8u);
    EXPECT_STREQ(out, "A\xE2\x82\xAC\xF0\x9F\x98\x80");
    char small[6];
    // Six bytes hold A and € (4 bytes) plus the terminator, but not the next 4-byte character, so
    // conversion stops at 4.
    EXPECT_EQ(WideToUtf8(small, sizeof small, text, count), 4u)
        << "stops before a character that does not fit";
    EXPECT_STREQ(small, "A\xE2\x82\xAC");
    const char16_t lone[] = {0xD800, u'x'};
    // An unpaired surrogate becomes a three-byte sequence, and the x that follows still converts:
    // 3 + 1 = 4.
    EXPECT_EQ(WideToUtf8(out, sizeof out, lone, 2), 4u);
    EXPECT_STREQ(out, "\xEF\xBF\xBDx");
}

TEST(TrapCore, NumbersWithADot) {
    EXPECT_EQ(FloatToStrDot(1.5), "1.5");
    double v = 0;
    // Surrounding spaces are accepted; a comma as the decimal separator is not.
    EXPECT_TRUE(StrToFloatDot(" 2.25 ", v));
    EXPECT_DOUBLE_EQ(v, 2.25);
    EXPECT_FALSE(StrToFloatDot("2,25", v));
}

TEST(TrapCore, ResolvesImportThunks) {
    alignas(8) static unsigned char target[4] = {0xC3};
    struct alignas(8) Stub {
        unsigned char code[16];
        const void* cell;
    };
    // make writes the prefix, then two fixed bytes and a 32-bit displacement measured from the end
    // of those six bytes to stub.cell, which holds target's address; ResolveImportThunk must
    // follow the cell to target with or without the five-byte prefix.
    const auto make = [&](Stub& stub, std::initializer_list<unsigned char> prefix) {
        std::memset(stub.code, 0x90, sizeof stub.code);
        std::size_t at = 0;
        for (unsigned char b : prefix) {
            stub.code[at++] = b;
        }
        stub.code[at] = 0xFF;
        stub.code[at + 1] = 0x25;
        const auto next = reinterpret_cast<std::uintptr_t>(stub.code + at + 6);
        // The cell lies in the same struct a few bytes past the code, so the difference always
        // fits in 32 bits.
        const auto disp = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&stub.cell) - next);
        std::memcpy(stub.code + at + 2, &disp, 4);
        stub.cell = target;
    };
    Stub plain, cet;
    make(plain, {});
    make(cet, {0xF3, 0x0F, 0x1E, 0xFA, 0xF2});
    EXPECT_EQ(ResolveImportThunk(plain.code), target);
    EXPECT_EQ(ResolveImportThunk(cet.code), target);
    // Code that is not a thunk resolves to itself, and so does an unmapped address, which must not
    // be read.
    EXPECT_EQ(ResolveImportThunk(target), target);
    PageBeforeHole hole;
    EXPECT_EQ(ResolveImportThunk(hole.hole), hole.hole);
}

TEST(MemoryProbe, ReadsOnlyWhatIsThere) {
    int local = 42;
    int copy = 0;
    EXPECT_TRUE(safeReadValue(&local, copy));
    EXPECT_EQ(copy, 42);
    // A null source fails instead of faulting, leaving copy as it was.
    EXPECT_FALSE(safeReadValue(static_cast<const void*>(nullptr), copy));
    EXPECT_TRUE(IsValidBlockAddr(&local, sizeof local));
    EXPECT_FALSE(IsValidBlockAddr(nullptr, 4));

    PageBeforeHole hole;
    EXPECT_TRUE(IsValidBlockAddr(hole.base, hole.size));
    // One byte more than the page reaches into the hole, so the whole block is rejected.
    EXPECT_FALSE(IsValidBlockAddr(hole.base, hole.size + 1));
    EXPECT_FALSE(IsValidBlockAddr(hole.hole, 1));
    char bytes[8];
    // The 8 bytes start 4 bytes before the hole and end 4 bytes inside it, so the read fails as a
    // whole.
    EXPECT_FALSE(safeRead(hole.hole - 4, bytes, 8));

    // A text that ends just before the hole reads; one that runs into it does not.
    std::memset(hole.base, 'x', hole.size);
    hole.base[hole.size - 1] = '\0';
    char text[8192];
    std::size_t length = 0;
    // The text starts 10 bytes before the hole: 9 x's, then the terminator in the page's last
    // byte, so length is 9.
    EXPECT_TRUE(safeReadText(hole.base + hole.size - 10, text, sizeof text, length));
    EXPECT_EQ(length, 9u);
    hole.base[hole.size - 1] = 'x';
    // Without the terminator the text would run into the hole, so the read fails instead of
    // faulting.
    EXPECT_FALSE(safeReadText(hole.base + hole.size - 10, text, sizeof text, length));
}

TEST(MemoryProbe, MapKnowsCodeAndStack) {
    static MemoryMap map;
    ASSERT_TRUE(map.load());
    EXPECT_GT(map.count(), 5u);
    const MemoryMap::Region* code = map.find(reinterpret_cast<const void*>(&safeRead));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->readable);
    EXPECT_TRUE(code->executable);
    EXPECT_FALSE(code->writable);
    int local = 0;
    const MemoryMap::Region* stack = map.find(&local);
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->writable);
    PageBeforeHole hole;
    // Reloaded after the pages change, so the lookup sees the current mappings; an address in no
    // region gives null.
    ASSERT_TRUE(map.load());
    EXPECT_EQ(map.find(hole.hole), nullptr);
}

// A relative path means the folder the program started in, whatever folder it is in later;
// a short folder name is made as any other (only the root needs no making).
TEST(TrapCore, RelativePathsAreTakenInTheStartFolderAndShortFoldersAreMade) {
    hj::test::ScratchDir dir;
    const std::string start = StartFolder();
    EXPECT_EQ(AbsolutePath("logs/app.elf"), IncludeTrailingPathDelimiter(start) + "logs/app.elf");
    EXPECT_EQ(AbsolutePath("./L"), IncludeTrailingPathDelimiter(start) + "L");
    EXPECT_EQ(AbsolutePath("."), start);
    EXPECT_EQ(AbsolutePath("/var/log/app.elf"), "/var/log/app.elf");
    EXPECT_EQ(AbsolutePath(""), "");
    const std::string folder = dir.path().string();
    // chdir runs in a forked child so the test process keeps its folder; return codes 2 and 3 tell
    // a failed chdir and a moved start folder apart from a ForceFolders failure (1).
    EXPECT_EQ(hj::test::runInChild([&] {
                  if (::chdir(folder.c_str()) != 0) {
                      return 2;
                  }
                  if (AbsolutePath("L") != IncludeTrailingPathDelimiter(StartFolder()) + "L") {
                      return 3; // the start folder stays where it was
                  }
                  return ForceFolders("L", 0700) && ForceFolders("ab/c", 0700) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(DirectoryExists(dir.file("L")));
    EXPECT_TRUE(DirectoryExists(dir.file("ab/c")));
    // The root already exists, so making it must succeed.
    EXPECT_TRUE(ForceFolders("/"));
}

TEST(TrapCore, GuardedCall) {
    // With no hook, a std::exception from the body comes back as TrapError, its text quoting the
    // section and the original message.
    setInternalErrorHook(nullptr);
    try {
        GuardedCall([] { throw std::runtime_error("boom"); }, "Unit.Init");
        FAIL() << "no exception";
    } catch (const TrapError& e) {
        EXPECT_STREQ(e.what(), "Critical error at: \"Unit.Init\"\r\nError: \"boom\".");
    }
    // TrapAbort passes through unchanged, and a body that returns throws nothing.
    EXPECT_THROW(GuardedCall([] { throw TrapAbort(); }, "Unit.Init"), TrapAbort);
    EXPECT_NO_THROW(GuardedCall([] {}, "Unit.Init"));

    static std::string seen;
    // The hook gets the section plus the provider's address as 16 hex digits, and GuardedCall then
    // throws TrapAbort; seen is static so the captureless lambda can write it.
    setInternalErrorHook([](const std::string& section) { seen = section; });
    setExceptionAddressProvider([]() -> std::uintptr_t { return 0xABC; });
    EXPECT_THROW(GuardedCall([] { throw 7; }, "Unit.Done"), TrapAbort);
    EXPECT_EQ(seen, "Unit.Done (Address: 0000000000000ABC)");
    setInternalErrorHook(nullptr);
    setExceptionAddressProvider(nullptr);
}

TEST(TrapSupport, ChecksAndTexts) {
    // From the cases, 6000 and 6050 are accepted and 5999, 6100 and 6101 are not.
    EXPECT_TRUE(IsCompatibleDataVersion(6050));
    EXPECT_TRUE(IsCompatibleDataVersion(6000));
    EXPECT_FALSE(IsCompatibleDataVersion(6100));
    EXPECT_FALSE(IsCompatibleDataVersion(6101));
    EXPECT_FALSE(IsCompatibleDataVersion(5999));
    EXPECT_TRUE(IsValidDataSignature(0x100FAB10u));
    EXPECT_TRUE(IsValidDataSignature(0x000FAB10u));
    EXPECT_FALSE(IsValidDataSignature(0x100FAB11u));

    EXPECT_TRUE(IsValidHandle(STDERR_FILENO));
    EXPECT_FALSE(IsValidHandle(-1));
    // A descriptor number far above those in use is rejected like -1.
    EXPECT_FALSE(IsValidHandle(987654));

    EXPECT_TRUE(IsThreadRunning(currentThreadId()));
    pid_t finished = 0;
    std::thread([&] { finished = currentThreadId(); }).join();
    // The kernel lets a joined thread go a moment after join returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every millisecond for up to five seconds, so a slow kernel does not fail the test.
    while (IsThreadRunning(finished) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(IsThreadRunning(finished));

    int local = 0;
    // The stack's top lies above any live local of the current thread.
    EXPECT_GT(GetStackTop(), reinterpret_cast<std::uintptr_t>(&local));
    EXPECT_EQ(CurrentProcessId(), ::getpid());
    EXPECT_FALSE(GetCommandLine().empty());

    ASSERT_TRUE(ReserveEmergencyMemory());
    EXPECT_TRUE(HasEmergencyMemory());
    ReleaseEmergencyMemory();
    EXPECT_FALSE(HasEmergencyMemory());
    // Releasing a second time, with nothing reserved, must do no harm.
    ReleaseEmergencyMemory();
}

TEST(LastError, RecordsAndClears) {
    setLibraryMessageBoxesAllowed(false);
    SetLastFaultTrapError(FaultTrapErrorCode::eeLogError, "cannot write");
    EXPECT_EQ(lastFaultTrapError().code, FaultTrapErrorCode::eeLogError);
    EXPECT_EQ(lastFaultTrapError().message, "cannot write");
    try {
        throw std::runtime_error("connection refused");
    } catch (...) {
        // Reads the exception being handled: a std::exception gives "[SMTP] " and its message,
        // anything else the general text naming the section.
        SetLastFaultTrapErrorFromException(FaultTrapErrorCode::eeEmailSMTPError, "SMTP");
    }
    EXPECT_EQ(lastFaultTrapError().message, "[SMTP] connection refused");
    try {
        throw 3;
    } catch (...) {
        SetLastFaultTrapErrorFromException(FaultTrapErrorCode::eeWebHTTPError, "HTTP");
    }
    EXPECT_EQ(lastFaultTrapError().message, "General 'HTTP' error.");
    EXPECT_STREQ(faultTrapErrorCodeName(FaultTrapErrorCode::eeWebTrakerError), "eeWebTrakerError");
    ClearLastFaultTrapError();
    EXPECT_EQ(lastFaultTrapError().code, FaultTrapErrorCode::eeNone);
    setLibraryMessageBoxesAllowed(true);
}

TEST(InternalError, ReportNamesTheFault) {
    // Zero after the first four bytes and 32 long, so every byte the dump reads after them is
    // known.
    static const unsigned char bytes[32] = {0x55, 0x48, 0x89, 0xE5};
    const auto address = reinterpret_cast<std::uintptr_t>(bytes);
    const std::string report =
        buildInternalErrorReport("TrapMain.Init", "bad thing", "std::logic_error", address);
    EXPECT_NE(report.find("Version   : 6.0.24\r\n"), std::string::npos);
    EXPECT_NE(report.find("Section   : TrapMain.Init\r\n"), std::string::npos);
    EXPECT_NE(report.find("Dump      : $55 $48 $89 $E5 $00 "), std::string::npos);
    EXPECT_NE(report.find("Message   : bad thing\r\n"), std::string::npos);
    EXPECT_NE(report.find("Address   : $" + formatAddress(address)), std::string::npos);
    EXPECT_NE(report.find("Call Stack: 00 $"), std::string::npos);
    // Outside a debugger the handler stays quiet and never throws.
    try {
        throw std::runtime_error("inside the layer");
    } catch (...) {
        // Called inside a catch, so there is a current exception for the handler to describe.
        EXPECT_NO_THROW(HandleInternalError("Test.Section"));
    }
    // The handling flag must be cleared again once the handler returns.
    EXPECT_FALSE(isHandlingInternalError());
}
