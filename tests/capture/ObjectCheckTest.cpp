/*
 * Tests that ObjectChecker, built over a loaded MemoryMap, and the free functions such as
 * IsValidObject give the same verdicts. Both must tell live polymorphic objects from null,
 * unmapped, misaligned, literal, code and vtable pointers, and from freed heap blocks. Classes
 * match by demangled name, so objects from the two builds of the probe library match the same
 * names despite distinct type_info. A map is loaded after the memory it describes has changed and
 * before a checker is built on it. DecisionCache is tested for its ten-entry limit and its keys.
 */
#include "capture/ObjectCheck.h"
#include "capture/DecisionCache.h"
#include "capture/Sanitizer.h"
#include "capture/TrapErrors.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

using namespace hj::capture;

// These come from the two builds of the probe library, suffixes a and b, and each build frees what
// it made.
extern "C" void* hjprobe_make_a();
extern "C" void* hjprobe_make_b();
extern "C" void hjprobe_free_a(void*);
extern "C" void hjprobe_free_b(void*);

namespace {

struct Shape {
    virtual ~Shape() = default;
    int sides = 0;
};
struct Square : Shape {
    int edge = 2;
};
// Has no vtable pointer: its first word holds the value 1.
struct NotPolymorphic {
    long a = 1;
    long b = 2;
};
class LocalError : public std::runtime_error {
public:
    LocalError() : std::runtime_error("local") {}
};

// More than 1 KB: malloc gives such a block back to the heap's top (or to a free
// neighbour) without writing into it, so its old bytes still look like an object.
struct Large {
    // The virtual destructor gives a live Large a vtable pointer, so it passes as an object until
    // it is freed.
    virtual ~Large() = default;
    char bytes[40000] = {};
};

int codeMarker(int x) {
    return x * 3 + 1;
}

// Maps a page and unmaps it at once, returning an address that held a mapping but no longer does.
void* unmappedPage() {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* p = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::munmap(p, static_cast<std::size_t>(page));
    return p;
}

} // namespace

TEST(ObjectCheck, TellsObjectsFromOtherPointers) {
    static MemoryMap map;
    auto square = std::make_unique<Square>();
    NotPolymorphic plain;
    static const char literal[] = "not an object, just a text literal";
    void* const hole = unmappedPage();
    // Loaded after the page was unmapped, so the snapshot already shows the hole.
    ASSERT_TRUE(map.load());
    const ObjectChecker checker(map);

    const struct {
        const char* what;
        const void* pointer;
        bool valid;
    } cases[] = {
        {"null", nullptr, false},
        {"unmapped page", hole, false},
        {"misaligned", reinterpret_cast<const char*>(square.get()) + 1, false},
        {"string literal", literal, false},
        {"code", reinterpret_cast<const void*>(&codeMarker), false},
        {"object without vtable", &plain, false},
        {"the vtable itself", *reinterpret_cast<void* const*>(square.get()), false},
        {"live object", square.get(), true},
    };
    for (const auto& c : cases) {
        // For every case, the checker and the free function must reach the same verdict.
        EXPECT_EQ(checker.IsValidObject(c.pointer), c.valid) << c.what;
        EXPECT_EQ(IsValidObject(c.pointer), c.valid) << c.what;
    }
    EXPECT_EQ(checker.classOf(square.get()), &typeid(Square));
    char name[128];
    ASSERT_TRUE(checker.className(&typeid(Square), name, sizeof name));
    EXPECT_STREQ(name, "(anonymous namespace)::Square");
    EXPECT_TRUE(checker.IsObjectOfClassName(square.get(), "(anonymous namespace)::Shape"));
    EXPECT_FALSE(checker.IsObjectOfClassName(square.get(), "std::exception"));
}

TEST(ObjectCheck, FreedLargeObjectIsNoObject) {
#if !defined(HJ_ASAN)
    static MemoryMap map;
    // Keep blocks until one is cut from the heap's top: the top then shrinks by its size.
    std::vector<std::unique_ptr<Large>> held;
    Large* atTop = nullptr;
    // keepcost is the size of the heap's top chunk, so a block cut from it shrinks keepcost by its
    // size plus chunk overhead. If sizeof(Large) were 40008, a drop between 40008 and 40071 would
    // mark that block. Blocks served from elsewhere are kept alive in held.
    for (int i = 0; i < 64 && atTop == nullptr; ++i) {
        const long before = static_cast<long>(::mallinfo2().keepcost);
        auto block = std::make_unique<Large>();
        const long taken = before - static_cast<long>(::mallinfo2().keepcost);
        if (taken >= static_cast<long>(sizeof(Large)) && taken < static_cast<long>(sizeof(Large)) + 64) {
            atTop = block.release();
        } else {
            held.push_back(std::move(block));
        }
    }
    ASSERT_NE(atTop, nullptr);
    ASSERT_TRUE(map.load());
    EXPECT_TRUE(ObjectChecker(map).IsValidObject(atTop));
    EXPECT_TRUE(IsValidObject(atTop));

    // A freed block in the middle: its neighbour after it says it is free.
    Large* middle = held.size() >= 2 ? held[held.size() - 2].release() : nullptr;
    const void* freedMiddle = middle;
    delete middle;

    const long topBefore = static_cast<long>(::mallinfo2().keepcost);
    const void* freed = atTop;
    delete atTop;
    // keepcost growing by at least the block's size shows that the freed block merged back into
    // the top chunk.
    ASSERT_GE(static_cast<long>(::mallinfo2().keepcost) - topBefore, static_cast<long>(sizeof(Large)))
        << "the block went back into the heap's top";
    // Reloaded because the frees changed the heap. The checker is built on the new snapshot.
    ASSERT_TRUE(map.load());
    const ObjectChecker checker(map);
    EXPECT_FALSE(checker.isLiveInAllocator(reinterpret_cast<std::uintptr_t>(freed)));
    EXPECT_FALSE(checker.IsValidObject(freed)) << "a freed block at the heap's top";
    EXPECT_FALSE(IsValidObject(freed));
    EXPECT_EQ(GetClassNameSafe(freed), "");
    if (freedMiddle != nullptr) {
        EXPECT_FALSE(IsValidObject(freedMiddle)) << "a freed block between live ones";
    }
    // Freeing two blocks must not make the blocks still held look invalid.
    for (const auto& live : held) {
        if (live) {
            EXPECT_TRUE(IsValidObject(live.get()));
        }
    }
#else
    auto* large = new Large;
    EXPECT_TRUE(IsValidObject(large));
    const void* freed = large;
    delete large;
    EXPECT_FALSE(IsValidObject(freed)) << "freed memory is poisoned";
#endif
    // Objects no heap holds are not judged by the allocator.
    static Square staticObject;
    Square stackObject;
    EXPECT_TRUE(IsValidObject(&staticObject));
    EXPECT_TRUE(IsValidObject(&stackObject));
}

TEST(ObjectCheck, ComparesClassesByNameAcrossModules) {
    void* a = hjprobe_make_a();
    void* b = hjprobe_make_b();
    const std::type_info* classA = classOfObject(a);
    const std::type_info* classB = classOfObject(b);
    ASSERT_NE(classA, nullptr);
    ASSERT_NE(classB, nullptr);
    // Each build of the probe library has its own type_info for hjprobe::Sample, yet the names
    // below match for both.
    EXPECT_NE(classA, classB) << "each module has its own class reference";
    EXPECT_EQ(GetClassNameSafe(a), "hjprobe::Sample");
    EXPECT_EQ(GetClassNameSafe(b), "hjprobe::Sample");
    // The factories return a pointer to the Base part. Marker, Sample's second base, must still be
    // found from it.
    for (void* object : {a, b}) {
        EXPECT_TRUE(IsObjectOfClassName(object, "hjprobe::Sample"));
        EXPECT_TRUE(IsObjectOfClassName(object, "HJPROBE::sample")) << "names compare without case";
        EXPECT_TRUE(IsObjectOfClassName(object, "hjprobe::Base"));
        EXPECT_TRUE(IsObjectOfClassName(object, "hjprobe::Marker"))
            << "second base of a multiple inheritance";
        EXPECT_FALSE(IsObjectOfClassName(object, "hjprobe::Other"));
    }
    hjprobe_free_a(a);
    hjprobe_free_b(b);
}

TEST(ObjectCheck, StandardAndAbortClasses) {
    auto error = std::make_unique<LocalError>();
    EXPECT_TRUE(IsObjectOfClassName(error.get(), "std::runtime_error"));
    EXPECT_TRUE(IsObjectOfClassName(error.get(), "std::exception"));
    EXPECT_TRUE(IsObjectOfClass(error.get(), typeid(std::exception)));
    EXPECT_TRUE(IsObjectOfAnyClass(error.get(), {&typeid(std::logic_error), &typeid(std::runtime_error)}));
    EXPECT_FALSE(IsObjectOfAnyClass(error.get(), {&typeid(std::logic_error)}));
    // IsNotAbortException is true for an ordinary exception object, and false for a TrapAbort and
    // for null.
    EXPECT_TRUE(IsNotAbortException(error.get()));

    auto abort = std::make_unique<TrapAbort>();
    EXPECT_FALSE(IsNotAbortException(abort.get()));
    EXPECT_FALSE(IsNotAbortException(nullptr));
    EXPECT_TRUE(IsTypeNamed(typeid(TrapAbort), kAbortClassName));
    EXPECT_TRUE(IsTypeNamed(typeid(std::out_of_range), "std::logic_error"));
    // Names compare in the demangler's full spelling, including default template arguments and the
    // space before the closing >.
    EXPECT_EQ(demangledTypeName(typeid(std::vector<int>)), "std::vector<int, std::allocator<int> >");
    EXPECT_TRUE(IsTypeNamed(typeid(std::vector<int>), "std::vector<int, std::allocator<int> >"));
}

// The cache keys each decision by class, an address and a frame value, and holds ten; the eleventh
// evicts the first inserted. Addresses 0x1001 to 0x100A carry values 1 to 10 in the decision's
// second field, read back as value.
TEST(DecisionCache, EleventhDecisionDropsTheFirst) {
    DecisionCache cache;
    const std::type_info* cls = &typeid(std::runtime_error);
    for (std::uintptr_t i = 1; i <= 10; ++i) {
        cache.CacheExceptionAction(cls, 0x1000 + i, 0x2000,
                                   ExceptionDecision{1, static_cast<std::int32_t>(i), 2, 3});
    }
    ExceptionDecision found;
    ASSERT_TRUE(cache.FindCachedExceptionAction(cls, 0x1001, 0x2000, found));
    EXPECT_EQ(found, (ExceptionDecision{1, 1, 2, 3}));
    EXPECT_FALSE(cache.FindCachedExceptionAction(cls, 0x1001, 0x2001, found)) << "frame differs";
    EXPECT_FALSE(cache.FindCachedExceptionAction(&typeid(std::logic_error), 0x1001, 0x2000, found));

    // 0x1011 is just a new address. After it is added, the count stays 10, 0x1001 is gone and
    // 0x1002 remains.
    cache.CacheExceptionAction(cls, 0x1011, 0x2000, ExceptionDecision{0, 11, 0, 0});
    EXPECT_EQ(cache.count(), 10u);
    EXPECT_FALSE(cache.FindCachedExceptionAction(cls, 0x1001, 0x2000, found)) << "the first was dropped";
    ASSERT_TRUE(cache.FindCachedExceptionAction(cls, 0x1002, 0x2000, found));
    EXPECT_EQ(found.value, 2);
    ASSERT_TRUE(cache.FindCachedExceptionAction(cls, 0x1011, 0x2000, found));
    EXPECT_EQ(found.value, 11);

    // Keyed by an object: its class; nothing valid counts as "no object".
    auto error = std::make_unique<std::runtime_error>("x");
    cache.CacheExceptionAction(static_cast<const void*>(error.get()), 0x3000, 0,
                               ExceptionDecision{1, 5, 0, 0});
    // A decision stored under the object is found under the object's class.
    ASSERT_TRUE(cache.FindCachedExceptionAction(classOfObject(error.get()), 0x3000, 0, found));
    EXPECT_EQ(found.value, 5);
}
