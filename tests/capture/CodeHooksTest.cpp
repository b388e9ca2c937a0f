// Code hooks: GOT and in-place hooks on a test shared library, in-place hooks on code in
// an mmap'd buffer whose first bytes hold a short Jcc, a call and a RIP-relative load,
// and vtable slots; unhooking puts every byte back.
#include "capture/CodeHooks.h"
#include "capture/ModuleList.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <vector>

extern "C" {
int hooktarget_add(int a, int b);
long hooktarget_parse(const char* text);
}

using namespace hj::capture;

namespace {

using IntFn = int (*)(int);
using AddFn = int (*)(int, int);

AddFn g_addOriginal = nullptr;
int addReplacement(int a, int b) {
    return g_addOriginal(a, b) + 100;
}

long strtolReplacement(const char*, char**, int) {
    return 41;
}

IntFn g_bufferOriginal = nullptr;
int bufferReplacement(int x) {
    return g_bufferOriginal(x) + 1000;
}

// Executable buffer holding hand-made routines (System V: argument in edi, result in eax).
struct CodeBuffer {
    CodeBuffer() {
        memory = static_cast<std::uint8_t*>(
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~CodeBuffer() { ::munmap(memory, 4096); }
    void put(std::size_t at, std::vector<std::uint8_t> bytes) {
        std::memcpy(memory + at, bytes.data(), bytes.size());
    }
    IntFn fn(std::size_t at) const { return reinterpret_cast<IntFn>(memory + at); }
    std::uint8_t* memory;
};

struct BufferCase {
    const char* name;
    std::vector<std::uint8_t> code; // at offset 0
    std::vector<std::uint8_t> extra;
    std::size_t extraAt;
    int argument;
    int expected;
};

} // namespace

TEST(CodeHooks, ProcedureHooksRelocateTheMovedInstructions) {
    const BufferCase cases[] = {
        // test edi,edi; je +7 (to 0x0B, outside the moved bytes); nop; mov eax,1; ret;
        // 0x0B: mov eax,2; ret
        {"short Jcc first",
         {0x85, 0xFF, 0x74, 0x07, 0x90, 0xB8, 0x01, 0, 0, 0, 0xC3, 0xB8, 0x02, 0, 0, 0, 0xC3},
         {},
         0,
         0,
         2},
        {"short Jcc not taken",
         {0x85, 0xFF, 0x74, 0x07, 0x90, 0xB8, 0x01, 0, 0, 0, 0xC3, 0xB8, 0x02, 0, 0, 0, 0xC3},
         {},
         0,
         5,
         1},
        // call 0x20; add eax,1; ret; 0x20: mov eax,41; ret
        {"call first", {0xE8, 0x1B, 0, 0, 0, 0x83, 0xC0, 0x01, 0xC3}, {0xB8, 41, 0, 0, 0, 0xC3}, 0x20, 0, 42},
        // mov eax,[rip+0x3A] (the word at 0x40); ret
        {"RIP-relative load first", {0x8B, 0x05, 0x3A, 0, 0, 0, 0xC3}, {7, 0, 0, 0}, 0x40, 0, 7},
    };
    for (const BufferCase& c : cases) {
        CodeBuffer buffer;
        buffer.put(0, c.code);
        if (!c.extra.empty()) {
            buffer.put(c.extraAt, c.extra);
        }
        std::vector<std::uint8_t> before(buffer.memory, buffer.memory + 64);
        ASSERT_EQ(buffer.fn(0)(c.argument), c.expected) << c.name;
        void* trampoline = HookProcedure(buffer.memory, reinterpret_cast<const void*>(&bufferReplacement));
        ASSERT_NE(trampoline, nullptr) << c.name << ": " << hookError();
        EXPECT_EQ(HookProcedure(buffer.memory, reinterpret_cast<const void*>(&bufferReplacement)), trampoline)
            << "hooking twice gives the same trampoline";
        g_bufferOriginal = reinterpret_cast<IntFn>(trampoline);
        EXPECT_EQ(g_bufferOriginal(c.argument), c.expected) << c.name << ": the trampoline runs the original";
        EXPECT_EQ(buffer.fn(0)(c.argument), c.expected + 1000) << c.name;
        ASSERT_TRUE(UnhookProcedure(buffer.memory)) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.memory, buffer.memory + 64), before) << c.name;
        EXPECT_EQ(buffer.fn(0)(c.argument), c.expected) << c.name;
    }
}

TEST(CodeHooks, ProcedureHookOnASharedLibrary) {
    auto* target = reinterpret_cast<void*>(&hooktarget_add);
    std::uint8_t before[16];
    std::memcpy(before, target, sizeof before);
    void* trampoline = HookProcedure(target, reinterpret_cast<const void*>(&addReplacement));
    ASSERT_NE(trampoline, nullptr) << hookError();
    g_addOriginal = reinterpret_cast<AddFn>(trampoline);
    EXPECT_EQ(hooktarget_add(2, 3), 105);
    restoreAllHooks();
    EXPECT_EQ(hooktarget_add(2, 3), 5);
    EXPECT_EQ(std::memcmp(before, target, sizeof before), 0);
}

TEST(CodeHooks, ImportHookPatchesTheLibrarysGot) {
    const ModuleHandle library = FindModuleOfAddress(reinterpret_cast<const void*>(&hooktarget_parse));
    ASSERT_NE(library, 0u);
    ASSERT_EQ(hooktarget_parse("5"), 6);
    void* previous = HookImport(library, "strtol", reinterpret_cast<const void*>(&strtolReplacement));
    ASSERT_NE(previous, nullptr) << hookError();
    EXPECT_EQ(previous, reinterpret_cast<void*>(&std::strtol));
    EXPECT_EQ(hooktarget_parse("5"), 42);
    EXPECT_EQ(std::strtol("5", nullptr, 10), 5) << "other modules keep the real routine";
    EXPECT_TRUE(UnhookImport(library, "strtol"));
    EXPECT_EQ(hooktarget_parse("5"), 6);
    EXPECT_EQ(HookImport(library, "no_such_routine", reinterpret_cast<const void*>(&strtolReplacement)),
              nullptr);
}

// Outside an anonymous namespace and called without inter-procedural knowledge, so that
// the compiler cannot bind the call to the one override it sees.
namespace hjhooktest {

struct Shape {
    virtual ~Shape() = default;
    virtual int sides() const;
};

int Shape::sides() const {
    return 3;
}

int squareSides(const Shape*) {
    return 4;
}

// The call must stay a call through the table: no inlining, no devirtualising across calls
// (clang has no such pass behind noinline, nor the attribute).
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
int sidesOf(const Shape& shape) {
    return shape.sides();
}

} // namespace hjhooktest

using hjhooktest::Shape;
using hjhooktest::sidesOf;
using hjhooktest::squareSides;

TEST(CodeHooks, VirtualMethodSlot) {
    Shape shape;
    void** vtable = *reinterpret_cast<void***>(&shape);
    const std::size_t slot = 2; // after the two destructor slots
    void* original = vtable[slot];
    EXPECT_EQ(HookVirtualMethod(vtable, slot, reinterpret_cast<const void*>(&squareSides)), original);
    EXPECT_EQ(sidesOf(shape), 4);
    // Already in place: the recorded previous value, not the replacement.
    EXPECT_EQ(HookVirtualMethod(vtable, slot, reinterpret_cast<const void*>(&squareSides)), original);
    restoreAllHooks();
    EXPECT_EQ(vtable[slot], original);
    EXPECT_EQ(sidesOf(shape), 3);
    EXPECT_EQ(hookCount(), 0u);
}
