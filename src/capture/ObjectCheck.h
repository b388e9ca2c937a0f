#pragma once

#include "capture/MemoryProbe.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>

namespace hj::capture {

// Tests that a pointer is a live object of a polymorphic C++ class, on the Itanium C++
// ABI: the object's first word must point into a read-only mapping (a vtable), the word
// before that entry must lead to a class type_info (of __class_type_info,
// __si_class_type_info or __vmi_class_type_info) whose name is a printable mangled name.
// Ancestors are found through the type_info chain. Every read goes through safeRead, so
// no pointer value makes these fault.
//
// Classes are compared by name, without case, so that a class compiled into two modules
// (two type_info objects) still counts as one. Names are the qualified C++ names
// ("hj::capture::TrapAbort", "std::runtime_error").
//
// The class reference of an object is the type_info of its dynamic class.

// An object must also be live in the allocator's view: a pointer into a heap block that
// glibc's malloc holds as free (merged into the heap's top, or marked free by its
// neighbour) is rejected even when its bytes still look like an object; under
// AddressSanitizer, freed memory is recognised by its poisoning.
//
// Checks against a memory-map snapshot the caller owns. With a map loaded ahead, every
// method is async-signal-safe (no allocation, no locks). Names of template classes are
// not demangled here; they compare in their mangled form.
class ObjectChecker {
public:
    explicit ObjectChecker(const MemoryMap& map) : m_map(map) {}

    // `typeInfo` points at a valid class type_info.
    bool IsValidClass(const void* typeInfo) const;
    bool IsValidObject(const void* object) const;
    // The object's class reference, nullptr when it is no valid object.
    const std::type_info* classOf(const void* object) const;
    // Qualified name of a class type_info into `out` (plain names demangled, others left
    // mangled); false when the class is not valid.
    bool className(const void* typeInfo, char* out, std::size_t capacity) const;
    // The class or one of its ancestors is named `name`.
    bool isClassNamed(const void* typeInfo, std::string_view name) const;
    bool IsObjectOfClassName(const void* object, std::string_view name) const;

    // The allocator does not hold the block at `address` as free. True for memory that
    // no heap of malloc's holds (static data, stacks, other mappings).
    bool isLiveInAllocator(std::uintptr_t address) const;

private:
    enum class Kind { None, Plain, Single, Multiple };
    Kind kindOf(std::uintptr_t typeInfo) const;
    bool readName(std::uintptr_t typeInfo, char* out, std::size_t capacity) const;
    bool readable(std::uintptr_t address, std::size_t size) const;

    const MemoryMap& m_map;
};

// The same against a process-wide snapshot of the memory map (held in fixed storage,
// Published.h), read again when it does not know the address or the object's class.
// IsValidObject, classOfObject, the buffer form of GetClassNameSafe and
// IsObjectOfClassName take no lock and allocate nothing: a raise hook may use them, also
// when it re-enters on a nested failure (the nested call uses the snapshot as it is).
// They are not async-signal-safe only because a first use or a refresh reads
// /proc/self/maps; call PrepareCrashPath (CrashPath.h) ahead for that.
bool IsValidObject(const void* object);
const std::type_info* classOfObject(const void* object);
// Qualified class name of a valid object into `out` (template names left mangled); false
// and an empty text otherwise. Allocation-free.
bool GetClassNameSafe(const void* object, char* out, std::size_t capacity);
// Fully demangled class name of a valid object, else empty. Allocates.
std::string GetClassNameSafe(const void* object);
bool IsObjectOfClassName(const void* object, std::string_view name);
// Reads the memory map into the process-wide snapshot now; false when it could not
// (another refresh runs, or the file is unreadable).
bool refreshObjectCheckMap();
bool IsObjectOfClass(const void* object, const std::type_info& cls);
bool IsObjectOfAnyClass(const void* object, std::initializer_list<const std::type_info*> classes);
// A valid object whose class is not, and does not descend from, the silent abort class.
bool IsNotAbortException(const void* object);
// `type` (a thrown type, e.g. from the current exception) or an ancestor is named `name`.
bool IsTypeNamed(const std::type_info& type, std::string_view name);
// The demangled qualified name of a type.
std::string demangledTypeName(const std::type_info& type);

} // namespace hj::capture
