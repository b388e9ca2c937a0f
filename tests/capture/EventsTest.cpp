#include "capture/Events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>

using namespace hj::capture;

namespace {

TrapEventHandler appending(const char* name) {
    return [name](const ExceptionInfo&, TrapEventArgs& args) { args.list.emplace_back(name); };
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::snprintf(record.message, sizeof record.message, "%s", "demo");
        setCurrentExceptionRecord(&record);
    }
    void TearDown() override {
        for (int id : ids) {
            unregisterEventHandlers(id);
        }
        setGlobalEventHandler(TrapEvent::CustomDataRequest, {});
        setCurrentExceptionRecord(nullptr);
    }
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
    EXPECT_EQ(args.list, (std::vector<std::string>{"mine", "peer saw 1 line(s) of demo", "ours"}));

    TrapEventArgs flag;
    flag.flag = false;
    EXPECT_TRUE(CallEvent(TrapEvent::ExceptionNotify, flag));
    EXPECT_TRUE(flag.flag);
    dlclose(peer);
}
