/*
 * Tests LeakCatcher over a CountingAllocator base, which counts each allocation and each block's
 * releases before handing them to the system allocator. The fixture supplies each block's
 * allocation stack from g_nextStack through fixedStack, and collects reported faults into a Faults
 * record through recordFault. That handler is installed in SetUp, before any test body runs. A
 * separate fork test uses its own static catcher on the system allocator.
 */
#include "capture/LeakCatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace hj::capture;

namespace {

// The base under test: malloc, with every call counted.
class CountingAllocator final : public BlockAllocator {
public:
    void* allocate(std::size_t size, std::size_t alignment) noexcept override {
        ++allocations;
        return systemBlockAllocator().allocate(size, alignment);
    }
    // Counting per block, not only in total, lets a test prove that the base freed each block
    // exactly once.
    void release(void* block) noexcept override {
        ++releases[block];
        systemBlockAllocator().release(block);
    }
    int allocations = 0;
    std::map<void*, int> releases;
    int totalReleases() const {
        int n = 0;
        for (const auto& [p, c] : releases) {
            n += c;
        }
        return n;
    }
};

// Stacks chosen by the test: the next allocation gets g_nextStack.
std::vector<std::uintptr_t> g_nextStack;
// Copies at most capacity entries. With capacity 1 and g_nextStack {0x1000, 0x2000}, only 0x1000
// is written and 1 is returned. An empty g_nextStack gives a stack of no frames.
std::size_t fixedStack(std::uintptr_t* out, std::size_t capacity) {
    const std::size_t n = std::min(capacity, g_nextStack.size());
    std::copy_n(g_nextStack.begin(), n, out);
    return n;
}

// Entry i of seen and entry i of sizes describe the same fault, in the order the faults were
// reported.
struct Faults {
    std::vector<BlockFault> seen;
    std::vector<std::size_t> sizes;
};
void recordFault(const BlockFaultInfo& info, void* context) {
    auto* faults = static_cast<Faults*>(context);
    faults->seen.push_back(info.fault);
    faults->sizes.push_back(info.size);
}

class LeakCatcherTest : public ::testing::Test {
protected:
    void SetUp() override { catcher.setFaultHandler(&recordFault, &faults); }
    CountingAllocator base;
    // base is declared first, so it is built before the catcher that is given it and destroyed
    // after it.
    LeakCatcher catcher{base, &fixedStack};
    Faults faults;
};

} // namespace

TEST_F(LeakCatcherTest, BlocksAreAlignedAndOneBytePastTheEndIsAnOverrun) {
    for (std::size_t alignment : {16u, 64u, 4096u}) {
        char* p = static_cast<char*>(catcher.allocate(24, alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
        std::memset(p, 0xAB, 24); // the whole block is the user's
        catcher.release(p);
    }
    EXPECT_TRUE(faults.seen.empty());
    EXPECT_EQ(LeakCatcher::headerSize() % 16, 0u);

    char* p = static_cast<char*>(catcher.allocate(10));
    // Writes the byte just past the 10 requested. The release finds it, reports Overrun with the
    // requested size, and still takes the block off the live list.
    p[10] = 'x';
    catcher.release(p);
    ASSERT_EQ(faults.seen.size(), 1u);
    EXPECT_EQ(faults.seen[0], BlockFault::Overrun);
    EXPECT_EQ(faults.sizes[0], 10u);
    EXPECT_EQ(catcher.liveCount(), 0u);
}

TEST_F(LeakCatcherTest, ASecondReleaseIsReportedAndTheBaseFreesTheBlockOnce) {
    void* a = catcher.allocate(32);
    void* b = catcher.allocate(32);
    void* c = catcher.allocate(32);
    catcher.release(b);
    catcher.release(b);
    ASSERT_EQ(faults.seen.size(), 1u);
    EXPECT_EQ(faults.seen[0], BlockFault::MultiFree);
    // The list stayed whole: the neighbours are still there and leave cleanly.
    EXPECT_EQ(catcher.liveCount(), 2u);
    catcher.release(a);
    catcher.release(c);
    EXPECT_EQ(catcher.liveCount(), 0u);
    EXPECT_TRUE(catcher.groupLeaks().empty());
    // Flushing first lets every block the catcher has released reach the base before its counts
    // are read, so b must show up there once.
    catcher.flushQuarantine();
    EXPECT_EQ(base.totalReleases(), 3);
    for (const auto& [block, count] : base.releases) {
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(faults.seen.size(), 1u);
}

TEST_F(LeakCatcherTest, AForeignBlockPassesToTheBaseUnread) {
    void* foreign = std::calloc(1, 40);
    EXPECT_FALSE(catcher.owns(foreign));
    catcher.release(foreign);
    EXPECT_EQ(base.releases[foreign], 1);
    EXPECT_TRUE(faults.seen.empty());
    // A pointer at the very start of a mapping: only the 8 bytes before it may be read,
    // and a 16-aligned pointer just after a page boundary must not crash the check.
    // (A misaligned pointer is not ours without reading anything.)
    char* buffer = static_cast<char*>(std::aligned_alloc(4096, 8192));
    std::memset(buffer, 0, 8192);
    EXPECT_FALSE(catcher.owns(buffer + 4096 + 16));
    EXPECT_FALSE(catcher.owns(buffer + 4096 + 3));
    std::free(buffer);
}

TEST_F(LeakCatcherTest, LiveBlocksAreGroupedByAllocationStack) {
    g_nextStack = {0x1000, 0x2000};
    std::vector<void*> first = {catcher.allocate(10), catcher.allocate(20), catcher.allocate(30)};
    g_nextStack = {0x1000, 0x3000};
    void* other = catcher.allocate(100);
    g_nextStack.clear();
    // Releasing the 20-byte block leaves the 10- and 30-byte blocks under {0x1000, 0x2000}: count
    // 2, total 40.
    catcher.release(first[1]);

    const auto groups = catcher.groupLeaks();
    ASSERT_EQ(groups.size(), 2u);
    // The 100-byte group comes first, although it holds fewer blocks than the 40-byte one.
    EXPECT_EQ(groups[0].stack, (std::vector<std::uintptr_t>{0x1000, 0x3000}));
    EXPECT_EQ(groups[0].count, 1u);
    EXPECT_EQ(groups[0].totalSize, 100u);
    EXPECT_EQ(groups[1].stack, (std::vector<std::uintptr_t>{0x1000, 0x2000}));
    EXPECT_EQ(groups[1].count, 2u);
    EXPECT_EQ(groups[1].totalSize, 40u);
    catcher.release(first[0]);
    catcher.release(first[2]);
    catcher.release(other);
}

TEST_F(LeakCatcherTest, LeaksAfterTheFirst1025AreLeftOut) {
    std::vector<void*> blocks;
    for (int i = 0; i < 1026; ++i) {
        // Indices 0 to 1024 share stack {0x1000}. Only the last block, index 1025, has {0xBAD},
        // and its group is absent because it falls past the first 1025.
        g_nextStack = {static_cast<std::uintptr_t>(i == 1025 ? 0xBAD : 0x1000)};
        blocks.push_back(catcher.allocate(8));
    }
    g_nextStack.clear();
    const auto groups = catcher.groupLeaks();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 1025u);
    for (void* b : blocks) {
        catcher.release(b);
    }
}

TEST(LeakCatcherFork, AForkWhileTheLockIsHeldCannotDeadlockTheChild) {
    static LeakCatcher catcher(systemBlockAllocator()); // fork handlers outlive the test
    catcher.registerForkHandlers();
    // The test thread takes the list lock itself. The holder thread frees it after 100 ms, so fork
    // is called while the lock is still held.
    catcher.lockList();
    std::thread holder([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        catcher.unlockList();
    });
    const pid_t child = fork(); // waits for the holder to let go
    if (child == 0) {
        void* p = catcher.allocate(16);
        catcher.release(p);
        // _exit leaves the child without running exit handlers or test teardown. Status 0 means
        // the catcher worked in the child.
        _exit(catcher.liveCount() == 0 ? 0 : 1);
    }
    holder.join();
    int status = 0;
    pid_t done = 0;
    // A hang's bound, far above what the child takes on a busy machine.
    for (int i = 0; i < 6000 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (done == 0) {
        // A hung child is killed and reaped, so the assertion below reports the hang instead of
        // the test waiting forever.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_EQ(done, child) << "the child hung on the catcher's lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
