// The stack walk (unwind tables, raw-scan fallback) and the call-stack list.
#include "capture/CallStack.h"
#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace hj::capture;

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
