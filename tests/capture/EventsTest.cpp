/*
 * Checks how event handlers are registered and run: sets run newest first, then the single global
 * handler, and each only for its own event. The fixture makes a record with message "demo" the
 * current exception record, so handlers and the cross-module calls can read it. TearDown
 * unregisters each set added through add, clears the global handler and resets the record. Two
 * helper libraries are loaded with RTLD_LOCAL: a peer holding its own copy of the events, and a
 * finder that looks up the program's exports by name.
 */
#include "capture/Events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>

using namespace hj::capture;

namespace {

// The name pointer is captured, not copied, so callers pass string literals that outlive the
// handler.
TrapEventHandler appending(const char* name) {
    return [name](const ExceptionInfo&, TrapEventArgs& args) { args.list.emplace_back(name); };
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::snprintf(record.message, sizeof record.message, "%s", "demo");
        // The peer's handler reads the current record's message, and the cross-module calls check
        // its address, so a record must be current before any test runs.
        setCurrentExceptionRecord(&record);
    }
    void TearDown() override {
        for (int id : ids) {
            unregisterEventHandlers(id);
        }
        // An empty handler clears the global one, so the next test starts without it.
        setGlobalEventHandler(TrapEvent::CustomDataRequest, {});
        setCurrentExceptionRecord(nullptr);
    }
    // Only the given event's slot is filled and the other slots stay empty. The id is kept for
    // TearDown and also returned.
    int add(TrapEvent event, TrapEventHandler handler) {
        TrapEventHandlers set;
        set[static_cast<std::size_t>(event)] = std::move(handler);
        ids.push_back(registerEventHandlers(std::move(set)));
        return ids.back();
    }
    ExceptionInfo record;
    std::vector<int> ids;
};

} // namespace

TEST_F(EventsTest, HandlersRunLastRegisteredFirstThenTheGlobalOne) {
    add(TrapEvent::CustomDataRequest, appending("first"));
    add(TrapEvent::CustomDataRequest, appending("second"));
    add(TrapEvent::AttachedFilesRequest, appending("other event"));
    setGlobalEventHandler(TrapEvent::CustomDataRequest, appending("global"));
    TrapEventArgs args;
    DoEvent(TrapEvent::CustomDataRequest, args);
    // The AttachedFilesRequest handler is absent from the result because it was registered for
    // another event.
    EXPECT_EQ(args.list, (std::vector<std::string>{"second", "first", "global"}));
}

TEST_F(EventsTest, AnEventNobodyHandlesLeavesItsFlag) {
    for (bool flag : {false, true}) {
        TrapEventArgs args;
        args.flag = flag;
        RaiseEvent(TrapEvent::CustomButtonClick, args);
        EXPECT_EQ(args.flag, flag);
    }
}

TEST_F(EventsTest, AnotherModulesExportRunsOnACopyAndTheResultsAreCopiedBack) {
    // RTLD_LOCAL keeps the peer's symbols, including its copy of the events, out of the process's
    // global scope.
    void* peer = dlopen(HJ_EVENTS_PEER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(peer, nullptr) << dlerror();
    const auto codeAddress = reinterpret_cast<const void* (*)()>(dlsym(peer, "peerCodeAddress"));
    ASSERT_NE(codeAddress, nullptr);

    // The exception lies in this program: no other module is asked.
    record.address = reinterpret_cast<std::uintptr_t>(reinterpret_cast<const void*>(&appending));
    TrapEventArgs args;
    args.list = {"mine"};
    EXPECT_FALSE(CallEvent(TrapEvent::CustomDataRequest, args));
    EXPECT_EQ(args.list, std::vector<std::string>{"mine"});

    // In the peer: its handler sees our list and its line comes back; then ours run.
    record.address = reinterpret_cast<std::uintptr_t>(codeAddress());
    add(TrapEvent::CustomDataRequest, appending("ours"));
    RaiseEvent(TrapEvent::CustomDataRequest, args);
    // The peer counted 1 line ("mine") and read "demo" from the record, so it ran on the list
    // before ours. Its added line was then copied back.
    EXPECT_EQ(args.list, (std::vector<std::string>{"mine", "peer saw 1 line(s) of demo", "ours"}));

    TrapEventArgs flag;
    flag.flag = false;
    // The address still lies in the peer, so CallEvent returns true and the peer's handler flips
    // the flag from false to true.
    EXPECT_TRUE(CallEvent(TrapEvent::ExceptionNotify, flag));
    EXPECT_TRUE(flag.flag);
    dlclose(peer);
}

// Another module finds this program's exports by name in the process (the program is
// linked as the real one is) and, through them, runs this program's handlers.
TEST_F(EventsTest, AnotherModuleFindsTheProgramsExportsByName) {
    void* finder = dlopen(HJ_EVENTS_FINDER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(finder, nullptr) << dlerror();
    const auto find = reinterpret_cast<void* (*)(const char*)>(dlsym(finder, "findProgramExport"));
    ASSERT_NE(find, nullptr);
    Dl_info program{};
    // The base of the module that holds appending identifies the program itself.
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&appending), &program), 0);
    std::vector<std::string> names = {"FaultTrap_DataVersion", "FaultTrap_PasswordRequestEvent"};
    for (std::size_t i = 0; i < kTrapEventCount; ++i) {
        names.emplace_back(eventExportName(static_cast<TrapEvent>(i)));
    }
    for (const std::string& name : names) {
        void* found = find(name.c_str());
        Dl_info owner{};
        ASSERT_NE(found, nullptr) << name;
        ASSERT_NE(dladdr(found, &owner), 0) << name;
        // Each name must resolve into the program, even though the finder searches only by name.
        EXPECT_EQ(owner.dli_fbase, program.dli_fbase) << name << " lies in " << owner.dli_fname;
    }

    add(TrapEvent::CustomDataRequest, appending("the program's handler"));
    using ListExport = void (*)(const ExceptionInfo*, std::vector<std::string>*);
    const auto customData = reinterpret_cast<ListExport>(find("FaultTrap_CustomDataRequestEventEx"));
    ASSERT_NE(customData, nullptr);
    std::vector<std::string> list = {"from the other module"};
    customData(&record, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"from the other module", "the program's handler"}));
    dlclose(finder);
}
