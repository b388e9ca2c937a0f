// The stack walk (unwind tables, a bad pc, raw-scan fallback, deep stacks) and the call-stack
// list.
#include "capture/CallStack.h"
#include "capture/ModuleList.h"
#include "capture/Sanitizer.h"
#include "capture/SourceInfo.h"
#include "support/Processes.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

using namespace hj::capture;
using hj::test::runInChild;

namespace {

volatile int g_keep;
RawStack g_walked;

__attribute__((noinline)) void walkLevel3() {
    walkStackHere(g_walked);
    g_keep = 0;
}
__attribute__((noinline)) void walkLevel2() {
    walkLevel3();
    g_keep = 0;
}
__attribute__((noinline)) void walkLevel1() {
    walkLevel2();
    g_keep = 0;
}

__attribute__((noinline)) std::uintptr_t returnAddressHere() {
    return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

__attribute__((noinline)) std::uintptr_t callSiteReturnAddress() {
    const std::uintptr_t address = returnAddressHere();
    g_keep = 0;
    return address;
}

} // namespace

TEST(StackWalk, NamesEachCallerFromTheUnwindTables) {
    DebugInfoRegistry::instance().loadModule(mainModuleHandle());
    walkLevel1();
    ASSERT_GE(g_walked.count, 3u);
    const StackList list = symbolizeStack(g_walked, {});
    std::vector<std::string> names;
    for (const StackEntry& e : list.entries()) {
        names.push_back(e.procedureName);
    }
    ASSERT_GE(names.size(), 3u);
    EXPECT_NE(names[0].find("walkLevel3"), std::string::npos) << formatStackText(list);
    EXPECT_NE(names[1].find("walkLevel2"), std::string::npos);
    EXPECT_NE(names[2].find("walkLevel1"), std::string::npos);
    EXPECT_GT(list.entries()[0].line, 0);
    EXPECT_NE(list.entries()[0].fileName.find("StackWalkTest.cpp"), std::string::npos);
}

TEST(StackWalk, RawScanTakesOnlyWordsThatFollowACall) {
    const std::uintptr_t afterCall = callSiteReturnAddress();
    // Inside the first instruction of a routine, and a data word: no call before either.
    const auto insideCode = reinterpret_cast<std::uintptr_t>(&callSiteReturnAddress) + 1;
    const auto data = reinterpret_cast<std::uintptr_t>(&g_keep);
    EXPECT_TRUE(followsCallInstruction(afterCall));
    EXPECT_FALSE(followsCallInstruction(insideCode));
    EXPECT_FALSE(followsCallInstruction(data));
    EXPECT_FALSE(followsCallInstruction(0));

    std::vector<std::uintptr_t> fake = {0, insideCode, 12345, afterCall, data};
    RawStack raw;
    scanStack(reinterpret_cast<std::uintptr_t>(fake.data()),
              reinterpret_cast<std::uintptr_t>(fake.data() + fake.size()), raw);
    ASSERT_EQ(raw.count, 1u);
    EXPECT_EQ(raw.addresses[0], afterCall);
}

TEST(StackWalk, RawScanStopsAfterItsLimit) {
    const std::uintptr_t afterCall = callSiteReturnAddress();
    const std::size_t words = 2 * kMaxStackScanBytes / sizeof(std::uintptr_t);
    std::vector<std::uintptr_t> stack(words, 0);
    stack[(kMaxStackScanBytes / 2) / sizeof(std::uintptr_t)] = afterCall;
    stack[(kMaxStackScanBytes + 4096) / sizeof(std::uintptr_t)] = afterCall;
    RawStack raw;
    scanStack(reinterpret_cast<std::uintptr_t>(stack.data()),
              reinterpret_cast<std::uintptr_t>(stack.data() + words), raw);
    EXPECT_EQ(raw.count, 1u);
}

TEST(StackWalk, ListsHoldAtMost1024Entries) {
    auto raw = std::make_unique<RawStack>();
    for (std::size_t i = 0; i < kMaxStackEntries; ++i) {
        ASSERT_TRUE(raw->push(i + 1));
    }
    EXPECT_FALSE(raw->push(1));
    StackList list;
    for (std::size_t i = 0; i < kMaxStackEntries; ++i) {
        ASSERT_TRUE(list.add({}));
    }
    EXPECT_FALSE(list.add({}));
    EXPECT_EQ(list.size(), kMaxStackEntries);
}

TEST(StackWalk, CleanUpBlanksRepeatedAddresses) {
    StackList list;
    const auto named = [](std::uintptr_t address, const char* procedure) {
        StackEntry e;
        e.kind = LocationKind::Line;
        e.address = address;
        e.procedureName = procedure;
        e.lineOffset = 3;
        return e;
    };
    list.add(named(0x10, "fault"));
    list.add(named(0x20, "caller"));
    list.add(named(0x20, "caller")); // the same frame seen twice
    list.add(named(0x30, "outer"));
    cleanStackList(list, 0);
    EXPECT_EQ(list.entries()[0].kind, LocationKind::Line);
    EXPECT_EQ(list.entries()[1].kind, LocationKind::Address);
    EXPECT_EQ(list.entries()[2].kind, LocationKind::Line);
    EXPECT_EQ(list.entries()[3].kind, LocationKind::Line);
}

TEST(StackWalk, KindsFollowTheCallStackOptions) {
    const auto bit = [](LocationKind k) { return 1u << static_cast<unsigned>(k); };
    EXPECT_EQ(GetCallStackThreadKinds(0), bit(LocationKind::Line));
    EXPECT_EQ(GetCallStackThreadKinds(0x03),
              bit(LocationKind::Line) | bit(LocationKind::Procedure) | bit(LocationKind::Split));
}

// --- walks from a fault's registers ---

namespace {

RawStack g_faultStack;
sigjmp_buf g_back;

void walkAtFault(int, siginfo_t*, void* context) {
    walkStackFromContext(*static_cast<const ucontext_t*>(context), 0, g_faultStack);
    siglongjmp(g_back, 1);
}

// Runs `fault` with a SIGSEGV handler that walks the interrupted stack into g_faultStack,
// on an alternate stack as the capture layer's handlers run. True when it faulted.
__attribute__((noinline)) bool walkFault(void (*fault)()) {
    static std::uint8_t altStack[64 * 1024];
    stack_t alt{};
    alt.ss_sp = altStack;
    alt.ss_size = sizeof altStack;
    ::sigaltstack(&alt, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &walkAtFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
    if (sigsetjmp(g_back, 1) == 0) {
        fault();
        return false;
    }
    return true;
}

using Routine = void (*)();
volatile int g_after = 0;

// clang's function-type check (UBSan) reads a signature word before the callee, which
// would fault in the caller before the call is made.
#if defined(__clang__)
#define HJ_PLAIN_CALLS __attribute__((no_sanitize("function")))
#else
#define HJ_PLAIN_CALLS
#endif

__attribute__((noinline)) HJ_PLAIN_CALLS void wildCaller() {
    Routine volatile wild = reinterpret_cast<Routine>(0x12345678);
    wild();
    g_after = 1;
}

__attribute__((noinline)) HJ_PLAIN_CALLS void nullCaller() {
    Routine volatile none = nullptr;
    none();
    g_after = 1;
}

__attribute__((noinline)) void overwriteOwnReturn() {
    // Volatile: a store above the own frame is otherwise dropped as dead.
    void* volatile* frame = static_cast<void* volatile*>(__builtin_frame_address(0));
    frame[1] = reinterpret_cast<void*>(std::uintptr_t{0xdead});
}

__attribute__((noinline)) void smashCaller() {
    overwriteOwnReturn();
    g_after = 1;
}

// The procedures the named entries of a walked stack show, in order.
std::vector<std::string> namedProcedures(const StackList& list) {
    std::vector<std::string> names;
    for (const StackEntry& e : list.entries()) {
        if (e.kind >= LocationKind::Procedure && !e.stale) {
            names.push_back(e.procedureName);
        }
    }
    return names;
}

struct BadPcCase {
    const char* name;
    Routine fault;
    std::uintptr_t pc;      // entry 0
    const char* firstNamed; // the innermost frame that can be known
};

class WalkFromBadPc : public ::testing::TestWithParam<BadPcCase> {};

} // namespace

// A call or a return to an address that is no code: the walk neither faults nor stops at
// the bad pc; entry 0 is that address and the callers follow from the stack.
TEST_P(WalkFromBadPc, EntryZeroIsTheAddressAndTheCallersFollow) {
    const BadPcCase& c = GetParam();
    DebugInfoRegistry::instance().loadModule(mainModuleHandle());
    EXPECT_EQ(runInChild([&] {
                  if (!walkFault(c.fault)) {
                      return 1;
                  }
                  const StackList list = symbolizeStack(g_faultStack, {});
                  const std::vector<std::string> names = namedProcedures(list);
                  std::fprintf(stderr, "%s", formatStackText(list).c_str());
                  if (g_faultStack.count < 2 || g_faultStack.addresses[0] != c.pc || list.entries().empty() ||
                      list.entries()[0].address != c.pc) {
                      return 2;
                  }
                  if (names.empty() || names[0].find(c.firstNamed) == std::string::npos) {
                      return 3;
                  }
                  // And on down to this test.
                  const bool reachesTest = std::any_of(names.begin(), names.end(), [](const std::string& n) {
                      return n.find("TestBody") != std::string::npos;
                  });
                  return reachesTest ? 0 : 4;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Faults, WalkFromBadPc,
                         ::testing::Values(BadPcCase{"wildcall", &wildCaller, 0x12345678, "wildCaller"},
                                           BadPcCase{"nullcall", &nullCaller, 0, "nullCaller"},
                                           // The smashed routine's caller is gone with its
                                           // return address: its caller is the last frame known.
                                           BadPcCase{"smash", &smashCaller, 0xdead, "walkFault"}),
                         [](const ::testing::TestParamInfo<BadPcCase>& info) { return info.param.name; });

// Any register contents: a stack pointer that points nowhere, at the last word before an
// unmapped page or at words that only look like return addresses; the walk ends without
// a fault and keeps entry 0.
TEST(StackWalk, AnyStackPointerEndsTheWalkSafely) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* block = static_cast<std::uintptr_t*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    ASSERT_EQ(::munmap(reinterpret_cast<char*>(block) + page, page), 0);
    const std::uintptr_t afterCall = callSiteReturnAddress();
    const std::size_t words = page / sizeof(std::uintptr_t);
    for (std::size_t i = 0; i < words; ++i) {
        block[i] = i % 3 == 0 ? afterCall : 0x4141414141414141ull;
    }
    const auto pageEnd = reinterpret_cast<std::uintptr_t>(block) + page;
    const auto code = reinterpret_cast<std::uintptr_t>(&callSiteReturnAddress);
    struct Case {
        std::uintptr_t pc, sp, bp;
    } cases[] = {
        {0x12345678, 0x10, 0x20},                                        // nothing mapped
        {code, 0x10, 0x20},                                              // code, stack nowhere
        {0x12345678, pageEnd - 8, pageEnd - 8},                          // last word, then a hole
        {code, pageEnd - 8, 0},                                          //
        {0, reinterpret_cast<std::uintptr_t>(block), pageEnd - 16},      // look-alike words
        {code, reinterpret_cast<std::uintptr_t>(block), 0x7fffffffffff}, //
        {0x12345678, ~std::uintptr_t(0) - 7, ~std::uintptr_t(0) - 7},    // the end of the address space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runInChild([&] {
                      ucontext_t context;
                      ::getcontext(&context);
                      context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(c.pc);
                      context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(c.sp);
                      context.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(c.bp);
                      auto raw = std::make_unique<RawStack>();
                      walkStackFromContext(context, pageEnd, *raw);
                      return raw->count >= 1 && raw->addresses[0] == c.pc ? 0 : 1;
                  }),
                  0)
            << std::hex << c.pc << " " << c.sp;
    }
    ::munmap(block, page);
}

// --- deep stacks ---

namespace {

volatile int g_depth;

// Walks the caller's stack from the registers here.
__attribute__((noinline)) void walkFromHere(RawStack& out) {
    ucontext_t context;
    ::getcontext(&context);
    walkStackFromContext(context, 0, out);
}

// A frame of its own at every level (the array keeps the compiler from turning the
// recursion into a loop); the deepest walks the stack.
__attribute__((noinline)) int recurse(int depth, RawStack& out) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
        walkFromHere(out);
        return frame[0];
    }
    return recurse(depth - 1, out) + frame[0];
}

__attribute__((noinline)) int pong(int depth, RawStack& out);
__attribute__((noinline)) int ping(int depth, RawStack& out) {
    volatile char frame[32];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
        walkFromHere(out);
        return frame[0];
    }
    return pong(depth - 1, out) + frame[0];
}
__attribute__((noinline)) int pong(int depth, RawStack& out) {
    volatile char frame[32];
    frame[0] = static_cast<char>(depth);
    return ping(depth - 1, out) + frame[0];
}

std::size_t countNamed(const StackList& list, const std::string& name) {
    return static_cast<std::size_t>(
        std::count_if(list.entries().begin(), list.entries().end(),
                      [&](const StackEntry& e) { return e.procedureName.find(name) != std::string::npos; }));
}

const StackEntry* onlyGap(const StackList& list) {
    const StackEntry* gap = nullptr;
    for (const StackEntry& e : list.entries()) {
        if (e.isGap()) {
            if (gap != nullptr) {
                return nullptr;
            }
            gap = &e;
        }
    }
    return gap;
}

} // namespace

// A recursion deeper than the list: its top frames, one row counting the repetitions,
// and its bottom frames down to the code that started it; nothing is lost from the count.
TEST(StackWalk, DeepRecursionKeepsTopAndBottomAndCountsTheRest) {
    DebugInfoRegistry::instance().loadModule(mainModuleHandle());
    constexpr int kDepth = 3000;
    auto raw = std::make_unique<RawStack>();
    g_depth = recurse(kDepth, *raw);
    ASSERT_EQ(raw->count, kMaxStackEntries);
    EXPECT_GT(raw->omitted, 0u);
    const StackList list = symbolizeStack(*raw, {});
    const StackEntry* gap = onlyGap(list);
    ASSERT_NE(gap, nullptr) << formatStackText(list);
    EXPECT_EQ(gap->repeatRows, 1u);
    EXPECT_EQ(countNamed(list, "recurse") + gap->repeats, std::size_t(kDepth + 1)) << formatStackText(list);
    // The bottom part reaches the test that started the recursion.
    const auto at = std::find_if(list.entries().begin(), list.entries().end(), [](const StackEntry& e) {
        return e.procedureName.find("TestBody") != std::string::npos;
    });
    ASSERT_NE(at, list.entries().end()) << formatStackText(list);
    EXPECT_GT(at - list.entries().begin(), gap - list.entries().data());
    EXPECT_EQ(gapText(gap->repeats, gap->repeatRows),
              "<the frame above repeats " + std::to_string(gap->repeats) + " more times>");
}

TEST(StackWalk, RepeatedPairsFoldIntoOneRow) {
    DebugInfoRegistry::instance().loadModule(mainModuleHandle());
    constexpr int kDepth = 200;
    auto raw = std::make_unique<RawStack>();
    g_depth = ping(kDepth, *raw);
    EXPECT_EQ(raw->omitted, 0u);
    const StackList list = symbolizeStack(*raw, {});
    const StackEntry* gap = onlyGap(list);
    ASSERT_NE(gap, nullptr) << formatStackText(list);
    EXPECT_EQ(gap->repeatRows, 2u);
    EXPECT_EQ(countNamed(list, "ping") + countNamed(list, "pong") + 2 * gap->repeats,
              std::size_t(kDepth + 1));
}

// The folding rule over made-up addresses: where the gap goes and what it counts.
TEST(StackWalk, FoldingFindsTheRepeatedSequence) {
    struct Case {
        const char* name;
        std::vector<std::uintptr_t> top, bottom; // bottom empty: nothing left out
        std::size_t omitted;
        std::size_t shownBefore; // rows before the gap (none: -1)
        std::uint64_t repeats;
        std::uint32_t rows;
    };
    std::vector<std::uintptr_t> ones(500, 0x100);
    std::vector<std::uintptr_t> triples;
    for (int i = 0; i < 170; ++i) {
        triples.insert(triples.end(), {0x200, 0x300, 0x400});
    }
    std::vector<std::uintptr_t> middle(20, 0x500);
    middle.insert(middle.end(), 200, 0x600);
    middle.insert(middle.end(), {0x700, 0x800});
    std::vector<std::uintptr_t> distinct;
    for (std::uintptr_t i = 1; i <= 512; ++i) {
        distinct.push_back(i * 16);
    }
    const auto cat = [](std::initializer_list<std::vector<std::uintptr_t>> parts) {
        std::vector<std::uintptr_t> out;
        for (const auto& p : parts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    const Case cases[] = {
        // 1 + 511 (top) + 5000 left out + 500 + 2 (bottom): 1 exact + 1 shown + repeats + 1 shown
        {"period 1", cat({{0x99}, std::vector<std::uintptr_t>(511, 0x100)}), cat({ones, {0x10, 0x20}}), 5000,
         2, 511 + 5000 + 500 - 2, 1},
        {"period 3", cat({{0x99, 0x98}, triples}), cat({triples, {0x10}}), 3000, 2 + 3,
         (510 - 3 + 3000 + 510 - 3) / 3, 3},
        {"middle", middle, {}, 0, 21, 198, 1},
        {"short", std::vector<std::uintptr_t>(10, 0x900), {}, 0, std::size_t(-1), 0, 0},
        {"nothing repeats", distinct, distinct, 700, 512, 700, 0},
    };
    for (const Case& c : cases) {
        auto raw = std::make_unique<RawStack>();
        for (std::uintptr_t a : c.top) {
            raw->push(a);
        }
        if (c.omitted != 0) {
            raw->omitted = c.omitted;
            raw->omittedAt = raw->count;
            for (std::uintptr_t a : c.bottom) {
                raw->push(a);
            }
        }
        const StackList list = symbolizeStack(*raw, {});
        const auto gap = std::find_if(list.entries().begin(), list.entries().end(),
                                      [](const StackEntry& e) { return e.isGap(); });
        if (c.shownBefore == std::size_t(-1)) {
            EXPECT_EQ(gap, list.entries().end()) << c.name;
            continue;
        }
        ASSERT_NE(gap, list.entries().end()) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(gap - list.entries().begin()), c.shownBefore) << c.name;
        EXPECT_EQ(gap->repeats, c.repeats) << c.name;
        EXPECT_EQ(gap->repeatRows, c.rows) << c.name;
    }
}
