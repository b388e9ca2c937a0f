/*
 * Reads the process's own memory without faulting, and parses its memory map. safeRead tries
 * process_vm_readv on its own pid. Once the kernel refuses that call with ENOSYS or EPERM, it
 * switches for good to pipeRead, where write() reports EFAULT instead of taking a signal.
 * safeReadText and IsValidBlockAddr are built on safeRead and work page by page. MemoryMap::load
 * fills a fixed-capacity region table from a maps-format file, which find then binary-searches;
 * the table stays as loaded until the next load.
 */
#include "capture/MemoryProbe.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace hj::capture {

namespace {

// Once process_vm_readv is refused (seccomp, old kernel), every later read uses the pipe.
std::atomic<bool> g_pipeOnly{false};

// Page granularity used for chunking pipe writes, splitting text reads and probing blocks.
constexpr std::uintptr_t kPageSize = 4096;

// Reads through a pipe of its own: write() fails with EFAULT on an unreadable source.
bool pipeRead(const void* address, void* out, std::size_t size) {
    int fds[2];
    // Non-blocking, so a read or write that cannot proceed fails instead of hanging; the pipe is
    // created and closed on each call.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    bool ok = true;
    auto* src = static_cast<const char*>(address);
    auto* dst = static_cast<char*>(out);
    while (size > 0 && ok) {
        // At most one page per write, so each chunk fits in the pipe before it is drained.
        const std::size_t chunk = size < kPageSize ? size : kPageSize;
        const ssize_t written = ::write(fds[1], src, chunk);
        // A fault in the source shows as -1 with EFAULT; bytes already copied to out stay there,
        // but the call reports failure.
        if (written <= 0) {
            ok = false;
            break;
        }
        std::size_t got = 0;
        // Drain everything just written, so the pipe is empty for the next chunk.
        while (got < static_cast<std::size_t>(written)) {
            const ssize_t n = ::read(fds[0], dst + got, static_cast<std::size_t>(written) - got);
            if (n <= 0) {
                ok = false;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // Advance by what write accepted, which may be less than chunk.
        src += written;
        dst += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
}

// True when start + size wraps past the top of the address space, e.g. start 0xFFFFFFFFFFFFFFF0
// with size 0x20 gives 0x10.
bool rangeOverflows(const void* address, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    return start + size < start;
}

} // namespace

// Copies size bytes from address into out and is true only if all of them were read.
bool safeRead(const void* address, void* out, std::size_t size) {
    // Zero bytes succeed even for a null address.
    if (size == 0) {
        return true;
    }
    if (address == nullptr || rangeOverflows(address, size)) {
        return false;
    }
    if (!g_pipeOnly.load(std::memory_order_relaxed)) {
        iovec local{out, size};
        iovec remote{const_cast<void*>(address), size};
        // Reading from our own pid goes through the kernel's copy, which reports unreadable source
        // pages as an error instead of a signal.
        const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (n >= 0) {
            // A short count, where the range runs into an unreadable page, counts as failure.
            return static_cast<std::size_t>(n) == size;
        }
        // These errors concern this read, not whether the call is available, so the fallback is
        // not switched on.
        if (errno == EFAULT || errno == ESRCH) {
            return false;
        }
        // Only ENOSYS and EPERM mean the call itself is unavailable; any other error fails this
        // read without switching.
        if (errno != ENOSYS && errno != EPERM) {
            return false;
        }
        // Relaxed order suffices here: the flag guards no other data, and a thread that still sees
        // false only makes one more refused call.
        g_pipeOnly.store(true, std::memory_order_relaxed);
    }
    return pipeRead(address, out, size);
}

// Copies a NUL-terminated string of at most capacity - 1 characters into out and always leaves out
// terminated; length gets the characters copied. True only when the terminator was found.
bool safeReadText(const char* address, char* out, std::size_t capacity, std::size_t& length) {
    length = 0;
    if (capacity == 0) {
        return false;
    }
    out[0] = '\0';
    auto at = reinterpret_cast<std::uintptr_t>(address);
    while (length + 1 < capacity) {
        // Never read across a page boundary in one go: the text may end before an
        // unreadable page.
        std::size_t chunk = kPageSize - (at % kPageSize);
        // Example: at 0x1ff0, capacity 10 and length 0 give a chunk of 4096 - 4080 = 16 at first,
        // then cut to 9, leaving room for the terminator.
        if (chunk > capacity - 1 - length) {
            chunk = capacity - 1 - length;
        }
        // On a read error the text so far is kept and terminated at length; the bytes of the
        // failed chunk are dropped.
        if (!safeRead(reinterpret_cast<const void*>(at), out + length, chunk)) {
            out[length] = '\0';
            return false;
        }
        // The terminator may lie anywhere in the chunk; length then counts only the characters
        // before it.
        for (std::size_t i = 0; i < chunk; ++i) {
            if (out[length + i] == '\0') {
                length += i;
                return true;
            }
        }
        length += chunk;
        at += chunk;
    }
    // No terminator within capacity - 1 characters means truncated text, reported as false with
    // length capacity - 1.
    out[capacity - 1] = '\0';
    length = capacity - 1;
    return false;
}

// True when one probed byte of every page touched by [address, address + size) is readable; zero
// size is always valid.
bool IsValidBlockAddr(const void* address, std::size_t size) {
    if (size == 0) {
        return true;
    }
    if (address == nullptr || rangeOverflows(address, size)) {
        return false;
    }
    // One byte of every page tells whether the page is readable.
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t last = start + size - 1;
    std::uintptr_t page = start;
    while (true) {
        char byte;
        if (!safeRead(reinterpret_cast<const void*>(page), &byte, 1)) {
            return false;
        }
        // Next page boundary. For example, start 0x1ffe with size 4 gives last 0x2001. It probes
        // 0x1ffe, then 0x2000, and then next 0x3000 > last ends the walk with true.
        const std::uintptr_t next = (page / kPageSize + 1) * kPageSize;
        // next wraps to 0 after the last page of the address space, which also ends the walk.
        if (next == 0 || next > last) {
            return true;
        }
        page = next;
    }
}

// Regions past kCapacity are dropped, and only m_truncated records that the map is incomplete.
void MemoryMap::add(const Region& region) {
    if (m_count < kCapacity) {
        m_regions[m_count++] = region;
    } else {
        m_truncated = true;
    }
}

// Replaces the table with the regions parsed from path. It returns false if the file cannot be
// opened or a read fails; after a failed read, the regions parsed before the error are kept.
bool MemoryMap::load(const char* path) {
    m_count = 0;
    m_truncated = false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Each line: "start-end perms ...". A small state machine over the raw bytes, so
    // that lines of any length and reads of any size parse without a line buffer.
    enum class State { Start, End, Perms, Rest, Skip };
    // The state persists across read() calls, so a line split between two buffers parses the same
    // as one held in a single buffer.
    State state = State::Start;
    Region region;
    // permIndex counts the four permission characters, e.g. "r-xp" gives readable and executable;
    // the fourth is only counted.
    int permIndex = 0;
    bool valid = true;
    // After the permissions: offset, device, inode, then the path name (field 4).
    int field = 0;
    bool inField = false;
    // Only the first 8 path bytes are kept, enough to compare against "[heap]"; longer paths get
    // pathLength 9.
    char name[8] = {};
    int pathLength = 0;
    const auto finish = [&] {
        // A line is added only if it reached the fields after the permissions, parsed without
        // error, and spans at least one byte.
        if (valid && (state == State::Rest || state == State::Skip) && region.end > region.start) {
            // No path field marks an anonymous mapping.
            region.anonymous = pathLength == 0;
            region.heap = pathLength == 6 && std::memcmp(name, "[heap]", 6) == 0;
            add(region);
        }
        state = State::Start;
        region = Region{};
        permIndex = 0;
        valid = true;
        field = 0;
        inField = false;
        pathLength = 0;
    };
    char buffer[4096];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // Retry reads interrupted by a signal.
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                finish();
                continue;
            }
            switch (state) {
            case State::Start:
            case State::End: {
                // Start and end are built hex digit by hex digit, e.g. "7f00" gives 0x7f00.
                std::uintptr_t& value = state == State::Start ? region.start : region.end;
                int digit = -1;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                }
                if (digit >= 0) {
                    value = value * 16 + static_cast<std::uintptr_t>(digit);
                } else if (c == '-' && state == State::Start) {
                    state = State::End;
                } else if (c == ' ' && state == State::End) {
                    state = State::Perms;
                } else {
                    // Any other character makes the rest of the line ignored, and the line is not
                    // added.
                    valid = false;
                    state = State::Skip;
                }
                break;
            }
            case State::Perms:
                if (permIndex == 0) {
                    region.readable = c == 'r';
                } else if (permIndex == 1) {
                    region.writable = c == 'w';
                } else if (permIndex == 2) {
                    region.executable = c == 'x';
                }
                if (++permIndex == 4) {
                    state = State::Rest;
                }
                break;
            case State::Rest:
                // Spaces separate the fields; a run of spaces counts as one separator.
                if (c == ' ') {
                    inField = false;
                    break;
                }
                if (!inField) {
                    inField = true;
                    ++field;
                }
                // Example "/lib/x.so": the first 8 characters are stored, and the 9th sets
                // pathLength to 9, which matches neither "[heap]" nor an empty path.
                if (field == 4 && pathLength < static_cast<int>(sizeof name)) {
                    name[pathLength++] = c;
                } else if (field == 4) {
                    pathLength = static_cast<int>(sizeof name) + 1; // longer than any name we look for
                }
                break;
            case State::Skip:
                break;
            }
        }
    }
    finish(); // a last line without a line end
    ::close(fd);
    return ok;
}

// Binary search for the region whose half-open [start, end) contains address; null if there is
// none or nothing was loaded.
const MemoryMap::Region* MemoryMap::find(std::uintptr_t address) const {
    // The kernel lists regions in address order.
    std::size_t lo = 0;
    std::size_t hi = m_count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const Region& r = m_regions[mid];
        // Regions must be sorted and non-overlapping for this halving to find the right one.
        if (address < r.start) {
            hi = mid;
        } else if (address >= r.end) {
            lo = mid + 1;
        } else {
            return &r;
        }
    }
    return nullptr;
}

} // namespace hj::capture
