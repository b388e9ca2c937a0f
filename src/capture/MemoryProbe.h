#pragma once

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// Reads of arbitrary addresses that never fault. The kernel copies the bytes
// (process_vm_readv on this process; a pipe write where that call is refused), so an
// unmapped or unreadable address gives false instead of a signal.
// Thread safety: reentrant. Signal safety: async-signal-safe (system calls only, no
// allocation, no locks).

// Copies `size` bytes from `address` into `out`; false when any of them is unreadable
// (then `out` holds an unspecified part of the bytes).
bool safeRead(const void* address, void* out, std::size_t size);

template <class T> bool safeReadValue(const void* address, T& out) {
    return safeRead(address, &out, sizeof(T));
}

// Reads a NUL-terminated text of at most `capacity - 1` bytes into `out` (always
// terminated when capacity > 0). False when a byte before the terminator is unreadable
// or no terminator comes within the capacity. `length` receives the text's length.
bool safeReadText(const char* address, char* out, std::size_t capacity, std::size_t& length);

// True when every page of the range is mapped and readable. An empty range is true.
bool IsValidBlockAddr(const void* address, std::size_t size);

// A snapshot of this process's memory mappings (/proc/self/maps), held in fixed storage.
// load() opens, reads and parses the file with system calls and a stack buffer only, so a
// fault handler may refresh an object it owns; the object itself is large (allocate it
// ahead, not on a signal stack). Not thread-safe: one object per user.
class MemoryMap {
public:
    struct Region {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0; // one past the last byte
        bool readable = false;
        bool writable = false;
        bool executable = false;
        bool anonymous = false; // no file behind it
        bool heap = false;      // the program's break area ("[heap]")
    };
    static constexpr std::size_t kCapacity = 8192;

    constexpr MemoryMap() = default;

    // False when the file cannot be read. A map with more than kCapacity regions keeps
    // the first kCapacity (truncated() tells).
    bool load(const char* path = "/proc/self/maps");

    // Region holding `address`, or nullptr.
    const Region* find(std::uintptr_t address) const;
    const Region* find(const void* address) const { return find(reinterpret_cast<std::uintptr_t>(address)); }

    std::size_t count() const { return m_count; }
    bool truncated() const { return m_truncated; }

private:
    void add(const Region& region);

    Region m_regions[kCapacity];
    std::size_t m_count = 0;
    bool m_truncated = false;
};

} // namespace hj::capture
