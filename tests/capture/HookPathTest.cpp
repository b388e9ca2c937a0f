// What a raise hook may use of the capture layer: object checks, the decision cache and
// the per-module options. A hook runs inside the program's failing code, so these must
// neither allocate nor wait for a lock the same thread (or a stopped one) holds: a
// failed allocation inside the hook's work throws std::bad_alloc, which leads straight
// back into the hook on the same thread.
//
// This program replaces malloc (AllocationSwitch.cpp) and operator new; it is not built
// for the sanitizer run, whose allocator cannot be replaced.
#include "AllocationSwitch.h"
#include "capture/CrashPath.h"
#include "capture/DecisionCache.h"
#include "capture/ModuleOptionsList.h"
#include "capture/ObjectCheck.h"
#include "support/Processes.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <stdexcept>

using namespace hj::capture;
using hj::test::runInChild;

namespace {

// While set, operator new acts out a failed allocation inside the hook's work: the
// bad_alloc about to be thrown reaches the raise hook first (nested, same thread).
std::atomic<bool> g_newFailsThroughHook{false};
std::atomic<int> g_nestedHooks{0};
ModuleOptionsList* g_list = nullptr;

struct HookResult {
    bool valid = false;
    bool cached = false;
    TrapModuleOptions* options = nullptr;
    char className[128] = {};
};

int codeInThisProgram() {
    return 7;
}

HookResult raiseHook(const void* object, std::uintptr_t address) {
    HookResult r;
    try {
        r.valid = IsValidObject(object);
        GetClassNameSafe(object, r.className, sizeof r.className);
        ExceptionDecision decision;
        r.cached = DecisionCache::instance().FindCachedExceptionAction(object, address, 0, decision);
        if (!r.cached) {
            DecisionCache::instance().CacheExceptionAction(object, address, 0, ExceptionDecision{1, 2, 3, 4});
        }
        r.options = g_list->GetModuleOptionsByAddress(reinterpret_cast<const void*>(address));
    } catch (const std::bad_alloc&) {
    }
    return r;
}

} // namespace

// The library's operator delete frees with free(), so only new is replaced.
void* operator new(std::size_t size) {
    if (g_newFailsThroughHook.load()) {
        ++g_nestedHooks;
        static const std::bad_alloc nested;
        raiseHook(&nested, reinterpret_cast<std::uintptr_t>(&codeInThisProgram));
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

TEST(HookPath, NestedAllocationFailureDoesNotDeadlock) {
    // Nothing prepared: the first use of each helper happens inside the hook.
    EXPECT_EQ(runInChild([] {
                  ModuleOptionsList list;
                  g_list = &list;
                  const auto error = std::make_unique<std::runtime_error>("failure");
                  g_newFailsThroughHook = true;
                  const HookResult r =
                      raiseHook(error.get(), reinterpret_cast<std::uintptr_t>(&codeInThisProgram));
                  g_newFailsThroughHook = false;
                  if (!r.valid || std::string(r.className) != "std::runtime_error") {
                      return 2;
                  }
                  return 0;
              }),
              0);
}

TEST(HookPath, PreparedHookAllocatesNothing) {
    ASSERT_TRUE(PrepareCrashPath());
    ModuleOptionsList list;
    list.LoadAllModulesOptions();
    g_list = &list;
    const auto error = std::make_unique<std::runtime_error>("failure");
    const auto address = reinterpret_cast<std::uintptr_t>(&codeInThisProgram);

    hj::test::countAllocations(true);
    hj::test::failAllocations(true);
    const HookResult first = raiseHook(error.get(), address);
    const HookResult again = raiseHook(error.get(), address);
    hj::test::failAllocations(false);
    const long allocations = hj::test::allocationCount();
    hj::test::countAllocations(false);

    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(first.valid);
    EXPECT_STREQ(first.className, "std::runtime_error");
    EXPECT_FALSE(first.cached);
    EXPECT_TRUE(again.cached);
    EXPECT_NE(first.options, nullptr);
    EXPECT_EQ(first.options, list.GetModuleOptionsByHandle(mainModuleHandle()));
}
