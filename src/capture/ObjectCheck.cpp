#include "capture/ObjectCheck.h"

#include "capture/Published.h"
#include "capture/Sanitizer.h"
#include "capture/TrapErrors.h"
#include "files/AsciiText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <unistd.h>

#if defined(HJ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace hj::capture {

namespace {

constexpr std::size_t kNameCapacity = 512;
constexpr std::size_t kMaxBases = 64;
constexpr std::size_t kMaxVisited = 256;
// The furthest a base subobject may lie from the start of its complete object.
constexpr std::intptr_t kMaxOffsetToTop = 1 << 20;

// glibc malloc's block layout on 64-bit systems: a block's size word stands just before
// the memory handed out, its low three bits are flags; blocks are 16-byte aligned and
// at least 32 bytes long. The heaps of the arenas other than the main one are mappings
// aligned to 64 MiB that start with a heap_info record (arena, previous heap, size in
// use, size made accessible). Under AddressSanitizer its allocator answers instead.
#if !defined(HJ_ASAN)
constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);
constexpr std::size_t kPreviousInUse = 1;
constexpr std::size_t kMapped = 2;
constexpr std::size_t kFlagBits = 7;
constexpr std::size_t kMinChunk = 32;
constexpr std::uintptr_t kArenaHeapAlignment = std::uintptr_t(64) << 20;
#endif

// Appends to a fixed buffer; remembers overflow.
struct Out {
    char* buf;
    std::size_t cap;
    std::size_t len = 0;
    bool ok = true;
    void put(std::string_view s) {
        if (len + s.size() + 1 > cap) {
            ok = false;
            return;
        }
        std::memcpy(buf + len, s.data(), s.size());
        len += s.size();
        buf[len] = '\0';
    }
};

// <source-name> ::= <length> <identifier>
bool sourceName(const char*& p, Out& out) {
    std::size_t n = 0;
    if (*p < '1' || *p > '9') {
        return false;
    }
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<std::size_t>(*p - '0');
        if (n > kNameCapacity) {
            return false;
        }
        ++p;
    }
    if (std::strlen(p) < n) {
        return false;
    }
    const std::string_view id(p, n);
    out.put(id.rfind("_GLOBAL__N", 0) == 0 ? std::string_view("(anonymous namespace)") : id);
    p += n;
    return true;
}

// Demangles the plain forms of class names (N...E of source names, St, a single source
// name) into `out`; false for anything else (templates, local classes ...).
bool demanglePlain(const char* mangled, char* buffer, std::size_t capacity) {
    Out out{buffer, capacity};
    if (capacity > 0) {
        buffer[0] = '\0';
    }
    const char* p = mangled;
    if (*p == '*') {
        ++p;
    }
    if (*p == 'N') {
        ++p;
        bool first = true;
        while (*p != 'E') {
            if (!first) {
                out.put("::");
            }
            if (first && p[0] == 'S' && p[1] == 't') {
                out.put("std");
                p += 2;
            } else if (!sourceName(p, out)) {
                return false;
            }
            first = false;
        }
        ++p;
        if (first) {
            return false;
        }
    } else {
        if (p[0] == 'S' && p[1] == 't') {
            out.put("std::");
            p += 2;
        }
        if (!sourceName(p, out)) {
            return false;
        }
    }
    return *p == '\0' && out.ok;
}

bool isPrintableName(const char* name, std::size_t length) {
    if (length == 0) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c <= 32 || c >= 127) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ObjectChecker::readable(std::uintptr_t address, std::size_t size) const {
    const MemoryMap::Region* r = m_map.find(address);
    return r != nullptr && r->readable && address + size <= r->end;
}

ObjectChecker::Kind ObjectChecker::kindOf(std::uintptr_t typeInfo) const {
    // type_info objects start with their own vtable pointer; the type_info of that
    // vtable's class tells which kind of class type_info this is.
    std::uintptr_t vptr = 0;
    if (typeInfo % alignof(void*) != 0 || !readable(typeInfo, 16) ||
        !safeReadValue(reinterpret_cast<const void*>(typeInfo), vptr) || vptr % alignof(void*) != 0 ||
        !readable(vptr - sizeof(void*), sizeof(void*))) {
        return Kind::None;
    }
    std::uintptr_t metaInfo = 0;
    if (!safeReadValue(reinterpret_cast<const void*>(vptr - sizeof(void*)), metaInfo) ||
        metaInfo % alignof(void*) != 0 || !readable(metaInfo, 16)) {
        return Kind::None;
    }
    std::uintptr_t namePtr = 0;
    char name[64];
    std::size_t length = 0;
    if (!safeReadValue(reinterpret_cast<const void*>(metaInfo + sizeof(void*)), namePtr) ||
        !readable(namePtr, 1) ||
        !safeReadText(reinterpret_cast<const char*>(namePtr), name, sizeof name, length)) {
        return Kind::None;
    }
    const std::string_view n(name, length);
    if (n == "N10__cxxabiv117__class_type_infoE") {
        return Kind::Plain;
    }
    if (n == "N10__cxxabiv120__si_class_type_infoE") {
        return Kind::Single;
    }
    if (n == "N10__cxxabiv121__vmi_class_type_infoE") {
        return Kind::Multiple;
    }
    return Kind::None;
}

bool ObjectChecker::readName(std::uintptr_t typeInfo, char* out, std::size_t capacity) const {
    std::uintptr_t namePtr = 0;
    std::size_t length = 0;
    return safeReadValue(reinterpret_cast<const void*>(typeInfo + sizeof(void*)), namePtr) &&
           readable(namePtr, 1) &&
           safeReadText(reinterpret_cast<const char*>(namePtr), out, capacity, length) &&
           isPrintableName(out, length);
}

bool ObjectChecker::IsValidClass(const void* typeInfo) const {
    const auto ti = reinterpret_cast<std::uintptr_t>(typeInfo);
    char name[kNameCapacity];
    return ti != 0 && kindOf(ti) != Kind::None && readName(ti, name, sizeof name);
}

const std::type_info* ObjectChecker::classOf(const void* object) const {
    const auto at = reinterpret_cast<std::uintptr_t>(object);
    if (at == 0 || at % alignof(void*) != 0) {
        return nullptr;
    }
    std::uintptr_t vptr = 0;
    if (!safeReadValue(object, vptr) || vptr % alignof(void*) != 0) {
        return nullptr;
    }
    // A vtable lies in read-only data: a pointer into writable memory (heap, stack, a
    // text) or code is no object.
    const MemoryMap::Region* region = m_map.find(vptr - 2 * sizeof(void*));
    if (region == nullptr || !region->readable || region->writable || vptr + sizeof(void*) > region->end) {
        return nullptr;
    }
    std::intptr_t header[2] = {}; // offset to top, type_info
    if (!safeRead(reinterpret_cast<const void*>(vptr - 2 * sizeof(void*)), header, sizeof header)) {
        return nullptr;
    }
    if (header[0] > 0 || header[0] < -kMaxOffsetToTop ||
        header[0] % static_cast<std::intptr_t>(alignof(void*))) {
        return nullptr;
    }
    const auto ti = static_cast<std::uintptr_t>(header[1]);
    if (!IsValidClass(reinterpret_cast<const void*>(ti))) {
        return nullptr;
    }
    // A freed block keeps its old bytes (and so its class) when malloc merges it into
    // free space without writing into it: ask the allocator too.
    if (!isLiveInAllocator(at)) {
        return nullptr;
    }
    return reinterpret_cast<const std::type_info*>(ti);
}

bool ObjectChecker::isLiveInAllocator(std::uintptr_t address) const {
#if defined(HJ_ASAN)
    return __asan_address_is_poisoned(reinterpret_cast<const void*>(address)) == 0;
#else
    const MemoryMap::Region* region = m_map.find(address);
    if (region == nullptr) {
        return false;
    }
    // Where the heap's top block ends: the end of the break area, or the part of an
    // arena heap in use.
    std::uintptr_t heapEnd = 0;
    if (region->heap) {
        // The break itself: the snapshot's end of the area may be older than the heap.
        heapEnd = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    } else if (region->anonymous && region->writable && region->start % kArenaHeapAlignment == 0) {
        std::size_t info[4] = {}; // arena, previous heap, size, accessible size
        if (!safeRead(reinterpret_cast<const void*>(region->start), info, sizeof info) || info[2] == 0 ||
            info[2] > region->end - region->start || info[3] < info[2] || info[2] % 4096 != 0) {
            return true; // no arena heap
        }
        heapEnd = region->start + info[2];
    } else {
        return true; // memory malloc's heaps do not hold
    }
    // Only a pointer to the start of a block can be judged; anything else (a member of a
    // larger block, a pointer past a header of another kind) is left to the other checks.
    std::size_t sizeWord = 0;
    if (address % 16 != 0 || address < region->start + kChunkHeader ||
        !safeReadValue(reinterpret_cast<const void*>(address - sizeof(std::size_t)), sizeWord) ||
        (sizeWord & kMapped) != 0) {
        return true;
    }
    const std::uintptr_t chunk = address - kChunkHeader;
    const std::size_t size = sizeWord & ~kFlagBits;
    if (size < kMinChunk || size % 16 != 0 || chunk + size > heapEnd || chunk + size < chunk) {
        return true;
    }
    if (chunk + size == heapEnd) {
        return false; // the heap's top block: free space, whatever its bytes still say
    }
    // A block in use has the "previous in use" flag set in the size word of the block
    // after it.
    std::size_t nextSizeWord = 0;
    if (!safeReadValue(reinterpret_cast<const void*>(chunk + size + sizeof(std::size_t)), nextSizeWord)) {
        return true;
    }
    return (nextSizeWord & kPreviousInUse) != 0;
#endif
}

bool ObjectChecker::IsValidObject(const void* object) const {
    return classOf(object) != nullptr;
}

bool ObjectChecker::className(const void* typeInfo, char* out, std::size_t capacity) const {
    char mangled[kNameCapacity];
    const auto ti = reinterpret_cast<std::uintptr_t>(typeInfo);
    if (capacity == 0 || !IsValidClass(typeInfo) || !readName(ti, mangled, sizeof mangled)) {
        return false;
    }
    if (demanglePlain(mangled, out, capacity)) {
        return true;
    }
    Out o{out, capacity};
    o.put(mangled[0] == '*' ? mangled + 1 : mangled);
    return o.ok;
}

bool ObjectChecker::isClassNamed(const void* typeInfo, std::string_view name) const {
    // Depth-first over the class and its bases, with a fixed stack.
    std::uintptr_t stack[kMaxBases];
    std::size_t top = 0;
    std::size_t visited = 0;
    stack[top++] = reinterpret_cast<std::uintptr_t>(typeInfo);
    while (top > 0 && visited < kMaxVisited) {
        const std::uintptr_t ti = stack[--top];
        ++visited;
        const Kind kind = kindOf(ti);
        char mangled[kNameCapacity];
        if (kind == Kind::None || !readName(ti, mangled, sizeof mangled)) {
            continue;
        }
        char plain[kNameCapacity];
        const char* bare = mangled[0] == '*' ? mangled + 1 : mangled;
        if ((demanglePlain(mangled, plain, sizeof plain) && files::equalsNoCase(plain, name)) ||
            files::equalsNoCase(bare, name)) {
            return true;
        }
        if (kind == Kind::Single) {
            std::uintptr_t base = 0;
            if (safeReadValue(reinterpret_cast<const void*>(ti + 2 * sizeof(void*)), base) &&
                top < kMaxBases) {
                stack[top++] = base;
            }
        } else if (kind == Kind::Multiple) {
            std::uint32_t counts[2] = {}; // flags, base count
            if (!safeRead(reinterpret_cast<const void*>(ti + 2 * sizeof(void*)), counts, sizeof counts)) {
                continue;
            }
            const std::uint32_t bases = counts[1] < kMaxBases ? counts[1] : kMaxBases;
            const std::uintptr_t first = ti + 2 * sizeof(void*) + sizeof counts;
            for (std::uint32_t i = 0; i < bases && top < kMaxBases; ++i) {
                std::uintptr_t base = 0;
                if (safeReadValue(reinterpret_cast<const void*>(first + i * 2 * sizeof(void*)), base)) {
                    stack[top++] = base;
                }
            }
        }
    }
    return false;
}

bool ObjectChecker::IsObjectOfClassName(const void* object, std::string_view name) const {
    const std::type_info* cls = classOf(object);
    return cls != nullptr && isClassNamed(cls, name);
}

namespace {

// The process-wide snapshot of the convenience functions.
constinit Published<MemoryMap> g_maps;

bool loadMap(MemoryMap& map) {
    return map.load();
}

// The snapshot lacks the mapping of the address or of the class data it leads to (a
// library loaded since it was read).
bool snapshotMisses(const MemoryMap& map, const void* probe) {
    char byte;
    if (probe == nullptr) {
        return false;
    }
    if (map.find(probe) == nullptr) {
        return safeRead(probe, &byte, 1);
    }
    const void* vptr = nullptr;
    return safeReadValue(probe, vptr) && vptr != nullptr && map.find(vptr) == nullptr &&
           safeRead(vptr, &byte, 1);
}

// Runs f on a checker over the snapshot; `none` when there is no snapshot. The snapshot
// is read (again) only outside nested calls, and never waits for anyone.
template <class R, class F> R withChecker(const void* probe, R none, F&& f) {
    const ReentryGuard guard;
    if (!guard.nested()) {
        bool stale = g_maps.empty();
        if (!stale) {
            const Published<MemoryMap>::Reader reader(g_maps);
            stale = reader.get() == nullptr || snapshotMisses(*reader.get(), probe);
        }
        if (stale) {
            g_maps.update(loadMap);
        }
    }
    const Published<MemoryMap>::Reader reader(g_maps);
    if (reader.get() == nullptr) {
        return none;
    }
    const ObjectChecker checker(*reader.get());
    return f(checker);
}

std::string demangleFull(const char* mangled) {
    if (mangled[0] == '*') {
        ++mangled;
    }
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) {
        std::free(text);
        return mangled;
    }
    std::string result(text);
    std::free(text);
    return result;
}

} // namespace

bool refreshObjectCheckMap() {
    return g_maps.update(loadMap);
}

bool IsValidObject(const void* object) {
    return withChecker(object, false, [&](const ObjectChecker& c) { return c.IsValidObject(object); });
}

const std::type_info* classOfObject(const void* object) {
    return withChecker(object, static_cast<const std::type_info*>(nullptr),
                       [&](const ObjectChecker& c) { return c.classOf(object); });
}

bool GetClassNameSafe(const void* object, char* out, std::size_t capacity) {
    if (capacity > 0) {
        out[0] = '\0';
    }
    return withChecker(object, false, [&](const ObjectChecker& c) {
        const std::type_info* cls = c.classOf(object);
        return cls != nullptr && c.className(cls, out, capacity);
    });
}

std::string GetClassNameSafe(const void* object) {
    const std::type_info* cls = classOfObject(object);
    return cls ? demangleFull(cls->name()) : std::string();
}

bool IsTypeNamed(const std::type_info& type, std::string_view name) {
    const bool plain =
        withChecker(&type, false, [&](const ObjectChecker& c) { return c.isClassNamed(&type, name); });
    if (plain) {
        return true;
    }
    // Template classes: compare the full demangled names of the chain's own class.
    return name.find('<') != std::string_view::npos && files::equalsNoCase(demangleFull(type.name()), name);
}

bool IsObjectOfClassName(const void* object, std::string_view name) {
    const std::type_info* cls = classOfObject(object);
    return cls != nullptr && IsTypeNamed(*cls, name);
}

bool IsObjectOfClass(const void* object, const std::type_info& cls) {
    return IsObjectOfClassName(object, demangledTypeName(cls));
}

bool IsObjectOfAnyClass(const void* object, std::initializer_list<const std::type_info*> classes) {
    for (const std::type_info* cls : classes) {
        if (cls != nullptr && IsObjectOfClass(object, *cls)) {
            return true;
        }
    }
    return false;
}

bool IsNotAbortException(const void* object) {
    return IsValidObject(object) && !IsObjectOfClassName(object, kAbortClassName);
}

std::string demangledTypeName(const std::type_info& type) {
    return demangleFull(type.name());
}

} // namespace hj::capture
